// The renderers' cost: one pf_line_render of a mode 2 text line and of a mode 14 bitmap
// line, and whole frames of a full-screen mode 2 display (24 lines of 40 characters) with
// four players and four missiles, processor and beam clock included.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include "core/chips/antic.h"
#include "core/machine.h"
#include "core/bus/cartridge.h"
#include "core/cpu/cpu6502.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "core/video/playfield.h"
#include "core/chips/beam.h"

namespace {
constexpr uint16_t PROGRAM = 0x2000;
constexpr uint16_t DISPLAY_LIST = 0x0800;
constexpr uint16_t SCREEN = 0x3000;
constexpr uint16_t CHARSET = 0x5000;
constexpr uint8_t PMBASE_PAGE = 0x10;

void poke_word(uint16_t address, uint16_t value) {
    gameImage[address] = value & 0xFF;
    gameImage[address + 1] = value >> 8;
}

// A machine whose processor spins in a JMP to itself while the beam draws the display.
void build_machine(uint8_t mode) {
    initimage();
    poke_word(0xFFFC, PROGRAM);
    gameImage[PROGRAM] = 0x4C;  // JMP PROGRAM
    poke_word(PROGRAM + 1, PROGRAM);
    machine_reset();

    uint16_t dl = DISPLAY_LIST;
    for (int i = 0; i < 3; ++i) gameImage[dl++] = 0x70;
    gameImage[dl++] = static_cast<uint8_t>(0x40 | mode);
    poke_word(dl, SCREEN);
    dl += 2;
    for (int i = 1; i < 24; ++i) gameImage[dl++] = mode;
    gameImage[dl++] = 0x41;
    poke_word(dl, DISPLAY_LIST);
    poke_word(0xD402, DISPLAY_LIST);

    for (int i = 0; i < 40 * 24; ++i) gameImage[SCREEN + i] = static_cast<uint8_t>(i * 7);
    for (int i = 0; i < 1024; ++i) gameImage[CHARSET + i] = static_cast<uint8_t>(i * 13 + (i >> 3));
    gameImage[0xD409] = CHARSET >> 8;
    for (uint16_t reg = 0xC016; reg <= 0xC01A; ++reg) gameImage[reg] = static_cast<uint8_t>(reg * 0x22);

    // Four players and the missiles over the whole height, from single-line memory.
    const uint16_t pm = PMBASE_PAGE << 8;
    for (int i = 0; i < 0x500; ++i) gameImage[pm + 0x300 + i] = static_cast<uint8_t>(0x81 | i);
    for (int p = 0; p < 4; ++p) {
        gameImage[0xC000 + p] = static_cast<uint8_t>(60 + 30 * p);  // HPOSP
        gameImage[0xC004 + p] = static_cast<uint8_t>(70 + 30 * p);  // HPOSM
        gameImage[0xC008 + p] = static_cast<uint8_t>(p);            // SIZEP
        gameImage[0xC012 + p] = static_cast<uint8_t>(0x1A + 0x20 * p);
    }
    gameImage[0xD407] = PMBASE_PAGE;
    gameImage[0xC01D] = 0x03;  // GRACTL: players and missiles from memory
    gameImage[0xD400] = 0x3E;  // single line, players, missiles, normal width

    beam.dladdr = DISPLAY_LIST;
}

void one_mode_line(benchmark::State &state, uint8_t mode) {
    build_machine(mode);
    for (auto _ : state) {
        beam.dladdr = DISPLAY_LIST + 3;
        beam.scanline = 100;
        pf_line_render();
        benchmark::ClobberMemory();
    }
}

void BM_ModeLine2(benchmark::State &state) { one_mode_line(state, 0x02); }
void BM_ModeLine14(benchmark::State &state) { one_mode_line(state, 0x0E); }

void BM_FullScreenMode2WithPlayers(benchmark::State &state) {
    build_machine(0x02);
    exec6502(CYCLES_PER_FRAME);  // past the first wrap, so every frame is the same
    const int before = frame.load();
    for (auto _ : state) exec6502(CYCLES_PER_FRAME);
    state.counters["frames/s"] = benchmark::Counter(frame.load() - before, benchmark::Counter::kIsRate);
}
}  // namespace

BENCHMARK(BM_ModeLine2);
BENCHMARK(BM_ModeLine14);
BENCHMARK(BM_FullScreenMode2WithPlayers)->Unit(benchmark::kMicrosecond);
