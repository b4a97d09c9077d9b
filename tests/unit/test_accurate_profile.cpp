// The accurate profile in the running machine, beside the standard one where they differ:
// decimal score digits, POKEY at $EB00, chip registers seen by every access (ORA, the
// double write of a read-modify-write), unmapped reads counted instead of printed, the
// halting opcodes, real cycle counts in the run loop, and interrupts taken between
// instructions on the real part's polling rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/machine.h"
#include "core/chips/antic.h"
#include "core/chips/beam.h"
#include "core/chips/pokey.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/nmos6502.h"
#include "core/cpu/profile.h"
#include "harness.h"

namespace {
constexpr uint16_t ORIGIN = 0x2000;
constexpr uint16_t NMI_HANDLER = 0x5000;
constexpr uint16_t IRQ_HANDLER = 0x6000;
constexpr uint8_t NOP = 0xEA, RTI = 0x40, CLI = 0x58, SEI = 0x78;

void start_machine(MachineProfile profile) {
    cpu.profile = profile;
    testing::internal::CaptureStderr();
    harness::fresh_machine(ORIGIN);
    testing::internal::GetCapturedStderr();
    harness::poke(0xFFFA, {NMI_HANDLER & 0xFF, NMI_HANDLER >> 8});
    harness::poke(0xFFFE, {IRQ_HANDLER & 0xFF, IRQ_HANDLER >> 8});
    harness::poke(NMI_HANDLER, {RTI});
    harness::poke(IRQ_HANDLER, {RTI});
}

// Runs from the origin until the processor reaches `until`, one step at a time.
void run_to(uint16_t until, int limit = 1000) {
    while (cpu.pc != until && limit-- > 0) exec6502(1);
}

class AccurateProfile : public testing::Test {
protected:
    void SetUp() override { start_machine(MachineProfile::accurate); }
    void TearDown() override {
        cpu.profile = MachineProfile::standard;
        machine_power_on();
    }
};

// A six-digit score kept low byte first at $80-$82, points added from $83-$84 in decimal:
// the routine a game runs when something is hit.
constexpr uint8_t SCORE = 0x80, POINTS = 0x83;
constexpr uint16_t SCORE_DONE = ORIGIN + 21;
void poke_score_routine() {
    harness::poke(ORIGIN, {0xF8,              // SED
                           0x18,              // CLC
                           0xA5, 0x80,        // LDA score
                           0x65, 0x83,        // ADC points
                           0x85, 0x80,        // STA score
                           0xA5, 0x81,        // LDA score+1
                           0x65, 0x84,        // ADC points+1
                           0x85, 0x81,        // STA score+1
                           0xA5, 0x82,        // LDA score+2
                           0x69, 0x00,        // ADC #0
                           0x85, 0x82,        // STA score+2
                           0xD8});            // CLD
}

uint32_t score_digits() {
    return static_cast<uint32_t>(gameImage[SCORE + 2] << 16 | gameImage[SCORE + 1] << 8 | gameImage[SCORE]);
}

TEST(ProfileDifferences, DecimalScoreRoutineShowsTheRealDigitsOnlyInTheAccurateProfile) {
    struct Case { uint32_t score; uint16_t points; uint32_t standard, accurate; };
    // The standard model's decimal adjust misses a low digit that overflowed past 15 and
    // takes its carry from the high-digit step alone.
    const Case cases[] = {
        {0x000008, 0x0008, 0x000010, 0x000016},
        {0x000099, 0x0099, 0x000032, 0x000198},
        {0x001990, 0x0090, 0x001920, 0x002080},
        {0x009999, 0x0001, 0x010000, 0x010000},
    };
    std::printf("  score   + points  standard  accurate\n");
    for (const Case &c : cases) {
        uint32_t got[2];
        for (MachineProfile profile : {MachineProfile::standard, MachineProfile::accurate}) {
            start_machine(profile);
            poke_score_routine();
            harness::poke(SCORE, {static_cast<uint8_t>(c.score), static_cast<uint8_t>(c.score >> 8),
                                  static_cast<uint8_t>(c.score >> 16)});
            harness::poke(POINTS, {static_cast<uint8_t>(c.points), static_cast<uint8_t>(c.points >> 8)});
            run_to(SCORE_DONE);
            got[profile == MachineProfile::accurate] = score_digits();
        }
        std::printf("  %06X  + %04X    %06X    %06X\n", c.score, c.points, got[0], got[1]);
        EXPECT_EQ(got[0], c.standard) << std::hex << c.score << " + " << c.points;
        EXPECT_EQ(got[1], c.accurate) << std::hex << c.score << " + " << c.points;
    }
    cpu.profile = MachineProfile::standard;
    initmapper();
}

// A music player that writes POKEY at $EB00: heard in the accurate profile only.
TEST(ProfileDifferences, PokeyAnswersAtEB00OnlyInTheAccurateProfile) {
    for (MachineProfile profile : {MachineProfile::standard, MachineProfile::accurate}) {
        SCOPED_TRACE(profile == MachineProfile::accurate ? "accurate" : "standard");
        start_machine(profile);
        Pokey_sound_init(1787520, 21280, 1);
        harness::poke(ORIGIN, {0xA9, 0x1F,         // LDA #$1F: volume only, 15
                               0x8D, 0x01, 0xEB,   // STA $EB01 (AUDC1)
                               0xA9, 0x40,         // LDA #$40: keypad interrupt
                               0x8D, 0x0E, 0xEB}); // STA $EB0E (IRQEN)
        testing::internal::CaptureStderr();
        harness::step(4);
        testing::internal::GetCapturedStderr();
        uint8_t out[16];
        Pokey_process(out, 16);
        bool accurate = profile == MachineProfile::accurate;
        EXPECT_EQ(out[15], accurate ? 158 : 128);
        EXPECT_EQ(pokey.irqen, accurate ? 0x40 : 0x00);
        pokey.irqen = 0;
    }
    cpu.profile = MachineProfile::standard;
    initmapper();
}

// ORA and SBC read the register, not its shadow in the image.
TEST(ProfileDifferences, OraReadsTheChipRegisterOnlyInTheAccurateProfile) {
    for (MachineProfile profile : {MachineProfile::standard, MachineProfile::accurate}) {
        start_machine(profile);
        gameImage[0xD40B] = 0x00;  // the image byte under VCOUNT
        beam.vcount = 100;
        harness::poke(ORIGIN, {0xA9, 0x00, 0x0D, 0x0B, 0xD4});  // LDA #0, ORA VCOUNT
        harness::step(2);
        EXPECT_EQ(cpu.a, profile == MachineProfile::accurate ? 50 : 0);
    }
    cpu.profile = MachineProfile::standard;
    initmapper();
}

// INC on a chip register reads it, writes the old value back and then the new one, as the
// real part does: SERIN's address is SEROUT for a write, unwired on the console, whose
// summary counts all three accesses.
TEST_F(AccurateProfile, ReadModifyWriteOnAChipRegisterWritesTwice) {
    harness::poke(ORIGIN, {0xEE, 0x0D, 0xE8});  // INC $E80D
    testing::internal::CaptureStderr();
    exec6502(1);
    report_unmapped_reads();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "POKEY: 3 accesses of unwired registers, the first at E80D\n");
    EXPECT_EQ(cpu.clockticks, 6);
}

TEST_F(AccurateProfile, UnmappedReadsGiveFFAndOneSummaryLine) {
    harness::poke(ORIGIN, {0xAD, 0x00, 0xD5, 0xAD, 0x01, 0xC1, 0x0D, 0x00, 0xE0});  // LDA $D500, LDA $C101, ORA $E000
    testing::internal::CaptureStderr();
    harness::step(3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cpu.a, 0xFF);
    testing::internal::CaptureStderr();
    report_unmapped_reads();
    report_unmapped_reads();  // nothing new since: no second line
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unmapped reads: 3, the first at D500\n");
}

TEST_F(AccurateProfile, RunLoopChargesRealCycleCounts) {
    struct Case { const char *what; uint16_t at; std::vector<uint8_t> code; uint8_t status; int32_t cycles; };
    const Case cases[] = {
        {"LDA immediate", ORIGIN, {0xA9, 0x01}, FLAG_G, 2},
        {"STA zero page", ORIGIN, {0x85, 0x80}, FLAG_G, 3},
        {"LDA absx within a page", ORIGIN, {0xBD, 0x00, 0x30}, FLAG_G, 4},
        {"LDA absx across a page", ORIGIN, {0xBD, 0xFF, 0x30}, FLAG_G, 5},
        {"STA absx within a page", ORIGIN, {0x9D, 0x00, 0x30}, FLAG_G, 5},
        {"BNE not taken", ORIGIN, {0xD0, 0x10}, FLAG_G | FLAG_Z, 2},
        {"BNE taken in its page", ORIGIN, {0xD0, 0x10}, FLAG_G, 3},
        {"BNE taken into another page", 0x20F0, {0xD0, 0x40}, FLAG_G, 4},
        {"decimal ADC immediate", ORIGIN, {0x69, 0x99}, FLAG_G | FLAG_D, 2},
        {"ASL absx", ORIGIN, {0x1E, 0x00, 0x30}, FLAG_G, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (size_t i = 0; i < c.code.size(); ++i) gameImage[c.at + i] = c.code[i];
        cpu.pc = c.at;
        cpu.x = 0x01;
        cpu.p = c.status;
        exec6502(1);
        EXPECT_EQ(cpu.clockticks, c.cycles);
        EXPECT_EQ(cpu.total_ticks, c.cycles);
    }
}

TEST_F(AccurateProfile, HaltingOpcodeStopsTheProcessorUntilReset) {
    antic.nmi[0] = 0x40;  // vertical-blank NMIs on: a halted processor takes none
    harness::poke(ORIGIN, {0x02, NOP});
    exec6502(CYCLES_PER_FRAME * 2);
    EXPECT_TRUE(nmos6502.halted);
    EXPECT_EQ(cpu.pc, ORIGIN);
    EXPECT_GE(cpu.total_ticks, CYCLES_PER_FRAME * 2);  // the beam clock went on
    EXPECT_EQ(cpu.nmi_busy, 0);
    testing::internal::CaptureStderr();
    reset6502();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(nmos6502.halted);
    gameImage[ORIGIN] = NOP;
    exec6502(1);
    EXPECT_EQ(cpu.pc, ORIGIN + 1);
}

TEST_F(AccurateProfile, IrqWaitsForTheIFlagAndCliLetsItInOneInstructionLate) {
    harness::poke(ORIGIN, {NOP, CLI, NOP, NOP});
    cpu.p |= FLAG_I;
    irq6502();
    exec6502(1);  // masked: the NOP runs
    EXPECT_EQ(cpu.pc, ORIGIN + 1);
    exec6502(1);  // CLI: its poll still saw I set
    EXPECT_EQ(cpu.pc, ORIGIN + 2);
    exec6502(1);  // the NOP after CLI runs first
    EXPECT_EQ(cpu.pc, ORIGIN + 3);
    exec6502(1);  // then the interrupt entry, a step of 7 cycles
    EXPECT_EQ(cpu.pc, IRQ_HANDLER);
    EXPECT_EQ(cpu.clockticks, 7);
    EXPECT_EQ(cpu.irq_busy, 1);
    EXPECT_EQ(gameImage[0x01FF], ORIGIN >> 8);
    EXPECT_EQ(gameImage[0x01FE], (ORIGIN + 3) & 0xFF);
    EXPECT_EQ(gameImage[0x01FD], FLAG_G);  // B clear in the pushed status, I was clear
    EXPECT_TRUE(cpu.p & FLAG_I);
}

// A request that comes during SEI was polled with I still clear: it is entered after SEI,
// and the status it pushes has I set.
TEST_F(AccurateProfile, IrqArrivingDuringSeiIsStillTaken) {
    harness::poke(ORIGIN, {SEI, NOP});
    exec6502(1);
    irq6502();
    exec6502(1);
    EXPECT_EQ(cpu.pc, IRQ_HANDLER);
    EXPECT_EQ(gameImage[0x01FD], FLAG_G | FLAG_I);
    exec6502(1);  // RTI brings I back set: the request was taken, nothing more comes
    exec6502(1);
    EXPECT_EQ(cpu.pc, ORIGIN + 2);
}

TEST_F(AccurateProfile, NmiGoesBeforeIrqAndPokeyHoldsItsLineUntilAcknowledged) {
    harness::poke(ORIGIN, {NOP, NOP, NOP});
    // IRQEN keypad on and IRQST's keypad bit low: the line is held.
    pokey.irqen = 0x40;
    pokey.irqst = 0xBF;
    nmi6502();
    exec6502(1);
    EXPECT_EQ(cpu.pc, NMI_HANDLER);
    EXPECT_EQ(cpu.nmi_busy, 1);
    exec6502(1);  // RTI restores I clear: the IRQ is polled at once
    exec6502(1);
    EXPECT_EQ(cpu.pc, IRQ_HANDLER);
    // The handler acknowledges by dropping the enable bit; after its RTI the program goes on.
    harness::poke(IRQ_HANDLER, {0xA9, 0x00, 0x8D, 0x0E, 0xE8, RTI});  // LDA #0, STA IRQEN, RTI
    harness::step(3);
    EXPECT_EQ(cpu.pc, ORIGIN);
    exec6502(1);
    EXPECT_EQ(cpu.pc, ORIGIN + 1);
}

// A taken branch that stays in its page polls before its last cycle's fix-up would, so a
// request arriving then waits for one more instruction.
TEST_F(AccurateProfile, TakenBranchInItsPageDelaysAnInterrupt) {
    harness::poke(ORIGIN, {0xD0, 0x00, NOP, NOP});  // BNE +0, taken (Z clear)
    exec6502(1);
    nmi6502();
    exec6502(1);  // the NOP at the target first
    EXPECT_EQ(cpu.pc, ORIGIN + 3);
    exec6502(1);
    EXPECT_EQ(cpu.pc, NMI_HANDLER);
}
}  // namespace
