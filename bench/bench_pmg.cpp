// The player/missile renderer's cost: one pm_line_render of an eight-row mode line over a
// text line's colours, with four players of $5A on every row (sizes 1, 2, 1 and 4) and
// four missiles, the players spread over the row as in the busy-frames cartridge; and the
// same with the players' bytes all zero, as that cartridge's single-line players are.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/machine.h"
#include "core/video/playfield.h"
#include "core/video/pmg.h"

namespace {
constexpr uint16_t PM_BASE = 0x2000;

void build_line(uint8_t player_bytes) {
    initimage();
    // Single-line data: missiles at +$300, players at +$400 to +$7FF.
    std::memset(gameImage + PM_BASE + 0x300, 0x5A, 0x100);
    std::memset(gameImage + PM_BASE + 0x400, player_bytes, 0x400);
    const uint8_t colours[4] = {0x1C, 0x46, 0x86, 0xC8};
    for (int i = 0; i < 4; ++i) {
        gameImage[0xC000 + i] = static_cast<uint8_t>(200 - 40 * i);  // HPOSP
        gameImage[0xC004 + i] = static_cast<uint8_t>(200 - 40 * i);  // HPOSM
        gameImage[0xC008 + i] = static_cast<uint8_t>(i);             // SIZEP
        gameImage[0xC012 + i] = colours[i];                          // COLPM
    }
    gameImage[0xD407] = PM_BASE >> 8;  // PMBASE
    gameImage[0xC01D] = 0x03;          // GRACTL: players and missiles from memory
    gameImage[0xD400] = 0x3E;          // DMACTL: single line, players, missiles
    const uint8_t colours_latched[5] = {0x6B, 0x00, 0x28, 0x94, 0x00};  // COLBK, COLPF0-3
    std::memcpy(playfield.pfcol, colours_latched, sizeof colours_latched);
    // Text of COLPF2 with COLPF1-luminance strokes, over the background at the sides.
    for (int y = 0; y < PICTURE_HEIGHT; ++y)
        for (int x = 0; x < PICTURE_WIDTH; ++x)
            gfxdest->line[y][x] = x < 32 || x >= 352 ? 0x6B : (x * 7 + y * 3) % 5 ? 0x94 : 0x98;
}

void one_line(benchmark::State &state, uint8_t player_bytes) {
    build_line(player_bytes);
    for (auto _ : state) {
        pm_line_render(48, 8);
        benchmark::ClobberMemory();
    }
}

void BM_PmLineFourPlayersAndMissiles(benchmark::State &state) { one_line(state, 0x5A); }
void BM_PmLineMissilesOnly(benchmark::State &state) { one_line(state, 0x00); }
}  // namespace

BENCHMARK(BM_PmLineFourPlayersAndMissiles);
BENCHMARK(BM_PmLineMissilesOnly);
