// Runs one machine set-up through the three forms of the run loop and compares what each
// left behind (see fast_path_diff.h).
#include "fast_path_diff.h"

#include <allegro.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/chips/antic.h"
#include "core/chips/antic_dma.h"
#include "core/chips/beam.h"
#include "core/chips/gtia.h"
#include "core/chips/pokey.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/nmos6502.h"
#include "core/machine.h"
#include "core/random.h"
#include "core/registers.h"
#include "core/video/playfield.h"
#include "core/video/pmg.h"

int64_t fast_path_idle_cycles_skipped = 0;

namespace {
constexpr size_t HEADER_BYTES = 16;
constexpr int SOUND_SAMPLES_PER_FRAME = 355;
constexpr uint16_t NMI_ROUTINE = 0x3F00;
constexpr uint16_t IRQ_ROUTINE = 0x3F10;

struct Field {
    std::string name;
    std::vector<uint8_t> bytes;
};
using Record = std::vector<Field>;

Record *recording = nullptr;
const FastPathCase *running = nullptr;
int frames_seen = 0;
uint64_t run_start = 0;  // the beam's clock never goes back, so it is compared from the run's start

template <typename... T>
std::vector<uint8_t> bytes_of(const T &...values) {
    std::vector<uint8_t> out;
    (out.insert(out.end(), reinterpret_cast<const uint8_t *>(&values),
                reinterpret_cast<const uint8_t *>(&values) + sizeof values),
     ...);
    return out;
}

void record_frame() {
    ++frames_seen;
    // Requests from outside the processor at the vertical blank, the same in every run: the
    // accurate profile takes them between instructions, as the IRQ line and I allow.
    if (running->raise_irqs) {
        if (frames_seen % 2) irq6502();
        else break_key_press();
    }
    std::vector<uint8_t> picture;
    picture.reserve(PICTURE_WIDTH * PICTURE_HEIGHT);
    for (int y = 0; y < PICTURE_HEIGHT; ++y) picture.insert(picture.end(), gfxdest->line[y], gfxdest->line[y] + PICTURE_WIDTH);
    recording->push_back({"picture of frame " + std::to_string(frames_seen), std::move(picture)});
    std::vector<uint8_t> sound(SOUND_SAMPLES_PER_FRAME);
    Pokey_process(sound.data(), SOUND_SAMPLES_PER_FRAME);
    recording->push_back({"sound of frame " + std::to_string(frames_seen), std::move(sound)});
    // The fused loop settles its clocks in batches: at the vertical blank they stand as the
    // tables leave them, the instruction under way not yet in the total.
    recording->push_back({"clocks at frame " + std::to_string(frames_seen),
                          bytes_of(cpu.clockticks, cpu.timer_ticks, cpu.total_ticks, beam.tickstoHSYNC, beam.tickstilldraw, beam_cycles() - run_start)});
}

void record_state(Record &r, size_t budget) {
    const std::string after = " after budget " + std::to_string(budget);
    r.push_back({"memory" + after, std::vector<uint8_t>(memory5200, memory5200 + sizeof memory5200)});
    r.push_back({"registers" + after, bytes_of(cpu.a, cpu.x, cpu.y, cpu.s, cpu.p, cpu.pc)});
    r.push_back({"cycles" + after, bytes_of(cpu.clockticks, cpu.timer_ticks, cpu.total_ticks)});
    r.push_back({"interrupts" + after, bytes_of(cpu.nmi_busy, cpu.irq_busy, cpu.irq_pending)});
    r.push_back({"scratch" + after, bytes_of(opcode, savepc, value, sum, saveflags, help)});
    r.push_back({"beam" + after, bytes_of(beam_cycles() - run_start, beam.tickstoHSYNC, beam.vcount, beam.scanline, beam.tickstilldraw, beam.next_dli, beam.dladdr, beam.tickstoVBI,
                                          beam.vscroll, beam.scrolltrig, antic)});
    r.push_back({"chips" + after, bytes_of(pokey.irqen, pokey.irqst, pokey.kbcode, gtia.trig, playfield.scanaddr, playfield.dli, playfield.pfcol)});
    r.push_back({"collisions" + after, bytes_of(pmg.M2PF, pmg.P2PF, pmg.M2PL, pmg.P2PL, pmg.pcol)});
    r.push_back({"processor" + after, bytes_of(nmos6502.halted, nmos6502.nmi_requested, nmos6502.last_poll)});
    const AnticDma &a = antic_dma;
    std::array<uint8_t, CYCLES_PER_LINE> cycles{};
    std::copy(a.cpu_cycle_at, a.cpu_cycle_at + a.cpu_cycles, cycles.begin());
    r.push_back({"accurate beam" + after, bytes_of(a.cpu_cycles, cycles, a.event_cycle, a.nmi_cycle, a.nmi_kind,
                                                   a.instruction, a.rows, a.row, a.waiting_for_vblank, a.wsync_next_line)});
    // The times from the run's start, as the beam's clock never goes back.
    const PokeyCounters &p = pokey_counters;
    uint64_t times[6];
    for (int k = 0; k < 4; ++k) times[k] = p.next_underflow[k] - run_start;
    times[4] = p.potgo_time - run_start, times[5] = p.poly_origin - run_start;
    r.push_back({"POKEY counters" + after, bytes_of(times, p.audctl, p.audf, p.skctl, p.unwired_accesses)});
    const int next_random = random_next();
    r.push_back({"random generator" + after, bytes_of(next_random)});
}

Record run_one_way(const FastPathCase &c, bool fused, bool idle_skip) {
    Record r;
    recording = &r;
    running = &c;
    frames_seen = 0;
    random_seed(5200);
    cpu.profile = c.profile;
    initimage();
    initmapper();
    std::memcpy(memory5200, c.image.data(), sizeof memory5200);
    picture_fill(0);
    machine_reset();
    // Scratch of one instruction, which no reset clears; the runs compare it too.
    opcode = value = 0;
    savepc = help = 0;
    sum = saveflags = 0;
    // What the renderers latched in an earlier run, which a reset leaves.
    playfield.dli = 0;
    std::memset(playfield.pfcol, 0, sizeof playfield.pfcol);
    std::memset(pmg.pcol, 0, sizeof pmg.pcol);
    Pokey_sound_init(POKEY_CLOCK_HZ, 21280, 1);
    cpu.a = c.a;
    cpu.x = c.x;
    cpu.y = c.y;
    cpu.s = c.s;
    cpu.p = c.p | FLAG_G;
    cpu.pc = c.pc;
    antic.nmi[0] = c.nmien;
    gameImage[NMIEN] = c.nmien;
    beam.dladdr = c.display_list;
    pokey.irqen = c.irqen;
    run_start = beam_cycles();

    const HostSeam saved_host = host;
    host.vertical_blank = record_frame;
    cpu_fused_dispatch = fused;
    cpu_idle_skip = idle_skip;
    for (size_t i = 0; i < c.budgets.size(); ++i) {
        exec6502(c.budgets[i]);
        record_state(r, i);
    }
    cpu_fused_dispatch = true;
    cpu_idle_skip = true;
    host = saved_host;
    recording = nullptr;
    running = nullptr;
    cpu.profile = MachineProfile::standard;
    initmapper();
    return r;
}

std::string compare(const Record &expected, const Record &got, const char *way) {
    const size_t n = std::min(expected.size(), got.size());
    for (size_t i = 0; i < n; ++i) {
        if (expected[i].name != got[i].name)
            return std::string(way) + ": " + got[i].name + " where the tables gave " + expected[i].name;
        if (expected[i].bytes != got[i].bytes) {
            size_t at = 0;
            while (expected[i].bytes[at] == got[i].bytes[at]) ++at;
            char text[96];
            std::snprintf(text, sizeof text, " differs at byte %zu: %02X, the tables gave %02X", at, got[i].bytes[at],
                          expected[i].bytes[at]);
            return std::string(way) + ": " + got[i].name + text;
        }
    }
    if (expected.size() != got.size()) return std::string(way) + ": a different number of frames";
    return "";
}

void put(std::vector<uint8_t> &image, uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) image[at++] = b;
}
}  // namespace

//   0 A   1 X   2 Y   3 S   4 P   5 NMIEN   6-7 display list   8 wait kind   9-10 wait address
//   11 the zero-page byte the wait reads   12 a value   13-15 budgets
// Wait kinds (8 mod 10): 0 LDA zp / CMP zp / BEQ back, 1 LDA #value / CMP zp / BNE back,
// 2 JMP to itself, 3 CMP zp / BEQ back with A as it comes, 4 none (the bytes as they are),
// 5 LDA zp / BEQ back, 6 BIT zp / BPL back, 7 LDA abs / BNE back, 8 BIT abs / BVC back,
// 9 CMP abs / BCC back (the absolute ones read the zero-page byte by its full address).
// The NMI routine counts the zero-page byte up and returns, so a VBI or DLI ends the wait.
FastPathCase fast_path_case_from_bytes(const uint8_t *data, size_t size) {
    uint8_t h[HEADER_BYTES] = {};
    std::memcpy(h, data, std::min(size, HEADER_BYTES));
    FastPathCase c;
    c.image.assign(65536, 0);
    if (size > HEADER_BYTES) {
        const uint8_t *bytes = data + HEADER_BYTES;
        const size_t n = size - HEADER_BYTES;
        for (size_t at = 0; at < c.image.size(); ++at) c.image[at] = bytes[at % n];
    }
    c.a = h[0];
    c.x = h[1];
    c.y = h[2];
    c.s = h[3];
    c.p = h[4];
    c.nmien = h[5];
    c.display_list = static_cast<uint16_t>(h[6] | h[7] << 8);
    const uint16_t wait = static_cast<uint16_t>(h[9] | h[10] << 8);
    const uint8_t zp = h[11];
    c.pc = wait;
    switch (h[8] % 10) {
    case 0: put(c.image, wait, {0xA5, zp, 0xC5, zp, 0xF0, 0xFC}); break;
    case 1: put(c.image, wait, {0xA9, h[12], 0xC5, zp, 0xD0, 0xFC}); break;
    case 2: put(c.image, wait, {0x4C, static_cast<uint8_t>(wait & 0xFF), static_cast<uint8_t>(wait >> 8)}); break;
    case 3: put(c.image, wait, {0xC5, zp, 0xF0, 0xFC}); break;
    case 5: put(c.image, wait, {0xA5, zp, 0xF0, 0xFC}); break;
    case 6: put(c.image, wait, {0x24, zp, 0x10, 0xFC}); break;
    case 7: put(c.image, wait, {0xAD, zp, 0x00, 0xD0, 0xFB}); break;
    case 8: put(c.image, wait, {0x2C, zp, 0x00, 0x50, 0xFB}); break;
    case 9: put(c.image, wait, {0xCD, zp, 0x00, 0x90, 0xFB}); break;
    default: break;
    }
    put(c.image, NMI_ROUTINE, {0xE6, zp, 0x40});  // INC zp, RTI
    put(c.image, IRQ_ROUTINE, {0x40});
    put(c.image, 0xFFFA, {NMI_ROUTINE & 0xFF, NMI_ROUTINE >> 8, 0, 0, IRQ_ROUTINE & 0xFF, IRQ_ROUTINE >> 8});
    c.budgets = {1, h[13] * 37 + 1, h[14] * 411 + 1, 2 * CYCLES_PER_FRAME, h[15] * 7 + 1, CYCLES_PER_FRAME / 2};
    return c;
}

std::string fast_path_difference(const FastPathCase &c) {
    const Record tables = run_one_way(c, false, false);
    if (c.profile == MachineProfile::accurate) {
        const int64_t skipped_before = idle_cycles_skipped;
        const Record fused = run_one_way(c, true, true);
        fast_path_idle_cycles_skipped = idle_cycles_skipped - skipped_before;
        return compare(tables, fused, "NMOS fused loop");
    }
    const Record fused = run_one_way(c, true, false);
    const int64_t skipped_before = idle_cycles_skipped;
    const Record skipping = run_one_way(c, true, true);
    fast_path_idle_cycles_skipped = idle_cycles_skipped - skipped_before;
    std::string difference = compare(tables, fused, "fused dispatch");
    if (difference.empty()) difference = compare(tables, skipping, "fused dispatch with idle skipping");
    return difference;
}
