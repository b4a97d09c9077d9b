// The machine's power-on: every part back at its declared values from whatever a run left,
// the choices made before a run (the profile, the seed) kept.
#include <gtest/gtest.h>

#include <array>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/chips/antic.h"
#include "core/chips/beam.h"
#include "core/chips/gtia.h"
#include "core/chips/pokey.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/nmos6502.h"
#include "core/machine.h"
#include "core/random.h"
#include "core/video/playfield.h"
#include "core/video/pmg.h"
#include "harness.h"

namespace {
// Each call draws four values and so moves the generator on; two calls give equal arrays only if
// the generator was put back to the same point in between.
std::array<int32_t, 4> next_randoms() {
    std::array<int32_t, 4> values{};
    for (int32_t &v : values) v = random_next();
    return values;
}

// What a game leaves behind in every part of the machine.
void dirty_every_part() {
    // A field added here needs a value other than its power-on one, or the test would pass even if
    // the reset skipped it.
    cpu.a = 0x11, cpu.pc = 0x4321, cpu.total_ticks = 999, cpu.nmi_busy = 1;
    nmos6502.halted = true;
    gameImage[0x1234] = 0x55;
    mapper[0x1234] = REGION_UNMAPPED;
    cartridge.board = CART_8K, cartridge.rom_size = 8192, cartridge.bank_4000 = 2;
    beam.line_cycles = 123456, beam.vcount = 100, beam.scanline = 77, beam.dladdr = 0x3000;
    antic.nmi[0] = 0xC0, antic.nmi[1] = 0x40;
    // Triggers come up released, which reads as 1, so the leftover value here is 0.
    gtia.trig[2] = 0;
    // IRQST is active low: 0x3F has bits 7 and 6 clear, the two interrupts that 0xC0 enables,
    // while the power-on value 0xFF has none pending.
    pokey.irqen = 0xC0, pokey.irqst = 0x3F, pokey.kbcode = 9, pokey.break_key_held = true;
    Update_pokey_sound(1, 0xAF, 0, 64);  // AUDC1: pure tone, full volume
    playfield.scanaddr = 0x2000, playfield.dli = 1, playfield.pfcol[3] = 0x28;
    pmg.P2PL[1] = 4, pmg.pcol[0] = 0x46;
    picture_row(10)[20] = 0x0F;
    // The draws are thrown away; they only take the generator past the seed's first values.
    next_randoms();
    end_run_requested = true;
}
}  // namespace

TEST(MachinePowerOn, EveryPartComesUpAsDeclaredWithProfileAndSeedKept) {
    // Running both profiles shows that the choice is kept, since a reset to one fixed profile
    // would fail the other pass.
    for (MachineProfile profile : {MachineProfile::standard, MachineProfile::accurate}) {
        SCOPED_TRACE(profile == MachineProfile::accurate ? "accurate" : "standard");
        cpu.profile = profile;
        // Seeding with 33 and drawing at once records the first four values of that seed, for
        // comparison after the power-on.
        random_seed(33);
        const auto seeded_randoms = next_randoms();
        harness::fresh_machine();
        dirty_every_part();

        machine_power_on();

        EXPECT_EQ(cpu.profile, profile);
        EXPECT_EQ(cpu.a, 0);
        EXPECT_EQ(cpu.pc, 0);
        EXPECT_EQ(cpu.total_ticks, 0);
        EXPECT_EQ(cpu.nmi_busy, 0);
        EXPECT_FALSE(nmos6502.halted);
        EXPECT_EQ(gameImage, memory5200);
        EXPECT_EQ(gameImage[0x1234], 0);
        EXPECT_EQ(mapper[0x1234], REGION_RAM);
        EXPECT_EQ(cartridge.board, CART_NONE);
        EXPECT_EQ(cartridge.rom_size, 0u);
        EXPECT_EQ(cartridge.bank_4000, 0);
        EXPECT_EQ(beam.line_cycles, 0u);
        // With `line_cycles` at 0, a whole line is still to run before HSYNC.
        EXPECT_EQ(beam.tickstoHSYNC, CYCLES_PER_LINE);
        EXPECT_EQ(beam.vcount, BEAM_FIRST_LINE);
        EXPECT_EQ(beam.scanline, 0);
        EXPECT_EQ(beam.dladdr, 0);
        EXPECT_EQ(antic.nmi[0], 0);
        EXPECT_EQ(antic.nmi[1], 0);
        EXPECT_EQ(gtia.trig[2], 1);
        EXPECT_EQ(pokey.irqen, 0);
        EXPECT_EQ(pokey.irqst, 0xFF);
        EXPECT_EQ(pokey.kbcode, 0);
        EXPECT_FALSE(pokey.break_key_held);
        EXPECT_EQ(pokey_sound_register(1), 0);
        EXPECT_FALSE(pokey_sound_timeline_running());
        EXPECT_EQ(playfield.scanaddr, 0);
        EXPECT_EQ(playfield.dli, 0);
        EXPECT_EQ(playfield.pfcol[3], 0);
        EXPECT_EQ(pmg.P2PL[1], 0);
        EXPECT_EQ(pmg.pcol[0], 0);
        EXPECT_EQ(picture_row(10)[20], 0);
        // Keeping the seed means restarting its sequence, not carrying on from where the run
        // stopped: the next four draws must be the first four of seed 33 again.
        EXPECT_EQ(next_randoms(), seeded_randoms);
        EXPECT_FALSE(end_run_requested);
    }
    // Power-on keeps the profile and seed, so the accurate profile and seed 33 would otherwise
    // carry over into later tests in the same process. Both are set before the last power-on,
    // which then starts from them.
    cpu.profile = MachineProfile::standard;
    random_seed(1);
    machine_power_on();
}
