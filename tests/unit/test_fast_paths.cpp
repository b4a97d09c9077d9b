// The run loop's shortcuts against the plain table path: random images with planted wait
// loops run alike all three ways, and a change to the opcode tables made at run time is
// followed by a run that uses the shortcuts. In the accurate profile the NMOS core's fused
// loop against its plain step loop, on random images with NMIs, IRQs and chip accesses.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/cpu/cpu6502.h"
#include "fast_path_diff.h"
#include "harness.h"

namespace {
TEST(FastPaths, RandomImagesRunAlikeThroughTablesFusedAndSkipping) {
    std::mt19937 random(21);
    int64_t skipped = 0;
    int cases_that_skipped = 0;
    for (int n = 0; n < 150; ++n) {
        std::vector<uint8_t> bytes(16 + random() % 700);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
        if (n % 2) bytes[5] = 0xC0;  // half the cases with the VBI and DLIs that end waits
        testing::internal::CaptureStderr();  // random images read unmapped addresses
        const std::string difference = fast_path_difference(fast_path_case_from_bytes(bytes.data(), bytes.size()));
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(difference, "") << "case " << n;
        skipped += fast_path_idle_cycles_skipped;
        cases_that_skipped += fast_path_idle_cycles_skipped > 0;
    }
    // The cases reach the skipping, or the comparison above would prove little.
    EXPECT_GT(cases_that_skipped, 30);
    EXPECT_GT(skipped, 1000000);
}

// The NMOS core halts on twelve opcodes, which random bytes meet within a few dozen
// instructions; most cases have them turned into NOPs so that the run goes on.
constexpr bool is_jam(uint8_t op) { return (op & 0x0F) == 0x02 && (op < 0x80 || op == 0x92 || op == 0xB2 || op == 0xD2 || op == 0xF2); }

TEST(FastPaths, AccurateProfileRandomImagesRunAlikeThroughStepsAndFusedLoop) {
    std::mt19937 random(6502);
    int64_t skipped = 0;
    int cases_that_skipped = 0;
    for (int n = 0; n < 150; ++n) {
        std::vector<uint8_t> bytes(16 + random() % 700);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
        if (n % 2) bytes[5] = 0xC0;  // half the cases with the VBI and DLIs
        FastPathCase c = fast_path_case_from_bytes(bytes.data(), bytes.size());
        c.profile = MachineProfile::accurate;
        if (n % 4 != 3)
            for (uint8_t &b : c.image)
                if (is_jam(b)) b = 0xEA;
        c.irqen = n % 3 ? 0xC0 : 0x00;
        c.raise_irqs = n % 5 != 0;
        // The IRQ routine takes the break request back (IRQEN written 0, then both enabled)
        // only every eighth time, so that POKEY's request, a level, enters it again and again.
        const std::vector<uint8_t> irq = {0x48, 0xE6, 0xF0, 0xA5, 0xF0, 0x29, 0x07, 0xD0, 0x0A, 0xA9, 0x00, 0x8D,
                                          0x0E, 0xE8, 0xA9, 0xC0, 0x8D, 0x0E, 0xE8, 0x68, 0x40};
        std::copy(irq.begin(), irq.end(), c.image.begin() + 0x3F10);
        testing::internal::CaptureStderr();  // random images read chip registers that have no read
        const std::string difference = fast_path_difference(c);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(difference, "") << "case " << n;
        skipped += fast_path_idle_cycles_skipped;
        cases_that_skipped += fast_path_idle_cycles_skipped > 0;
    }
    // The fused loop skips the planted waits' idle iterations in enough of the cases.
    EXPECT_GT(cases_that_skipped, 20);
    EXPECT_GT(skipped, 500000);
}

// The fused loops settle their clocks and give their registers back before every chip
// write, and read chips as they stand: a program that stalls on WSYNC, reads VCOUNT, writes
// POKEY (whose sound timeline takes the beam's cycle) and the background colour mid-line,
// with DLIs and a VBI that do the same, runs alike all ways in both profiles; in the
// accurate one with IRQs raised at the vertical blanks and taken between instructions.
TEST(FastPaths, ChipAccessesSeeTheClocksAsTheTablesLeaveThem) {
    std::mt19937 random(5200);
    for (int n = 0; n < 24; ++n) {
        std::vector<uint8_t> bytes(16 + 300);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
        bytes[5] = 0xC0;
        bytes[8] = 4;  // no wait loop planted
        bytes[9] = 0x00, bytes[10] = 0x30;
        FastPathCase c = fast_path_case_from_bytes(bytes.data(), bytes.size());
        const std::vector<uint8_t> program = {
            0xE6, 0x80,              // INC $80
            0xA5, 0x80,              // LDA $80
            0x8D, 0x0A, 0xD4,        // STA WSYNC
            0xAE, 0x0B, 0xD4,        // LDX VCOUNT
            0x9D, 0x00, 0x31,        // STA $3100,X
            0x8D, 0x00, 0xE8,        // STA AUDF1
            0x8E, 0x01, 0xE8,        // STX AUDC1
            0x8D, 0x1A, 0xC0,        // STA COLBK
            0x4C, 0x00, 0x30,        // JMP $3000
        };
        std::copy(program.begin(), program.end(), c.image.begin() + 0x3000);
        // The NMI routine stalls too: STA WSYNC, INC $80, RTI.
        const std::vector<uint8_t> nmi = {0x8D, 0x0A, 0xD4, 0xE6, 0x80, 0x40};
        std::copy(nmi.begin(), nmi.end(), c.image.begin() + 0x3F00);
        if (n % 2) {
            c.profile = MachineProfile::accurate;
            c.irqen = 0xC0;
            c.raise_irqs = true;
            // The IRQ routine stalls as well and takes the break request back.
            const std::vector<uint8_t> irq = {0x8D, 0x0A, 0xD4, 0xA9, 0x00, 0x8D, 0x0E, 0xE8, 0xA9, 0xC0, 0x8D, 0x0E, 0xE8, 0x40};
            std::copy(irq.begin(), irq.end(), c.image.begin() + 0x3F10);
        }
        testing::internal::CaptureStderr();
        const std::string difference = fast_path_difference(c);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(difference, "") << "case " << n;
    }
}

// The accurate beam's DMA halts the processor inside instructions, WSYNC gives up the rest
// of a line, chip registers are read at the cycle of the access (VCOUNT through a page
// crossing, RANDOM, ALLPOT during a pot scan), a read-modify-write writes GTIA twice and
// POKEY's timer 1 raises IRQs on its own clock: a program doing all of that over a display
// list of text, map and blank lines with a DLI, under each DMACTL width with and without
// players, runs alike through the step loop and the fused loop, the budgets ending
// mid-line and mid-step.
TEST(FastPaths, AccurateDmaWsyncTimersAndMidInstructionReadsRunAlike) {
    std::mt19937 random(114);
    const uint8_t dmactls[] = {0x22, 0x3E, 0x21, 0x2F, 0x00, 0x33};
    for (int n = 0; n < 18; ++n) {
        std::vector<uint8_t> bytes(16 + 500);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
        bytes[4] = 0x24;  // I set until the program's CLI
        bytes[5] = 0xC0;
        bytes[8] = 4;  // no wait loop planted
        bytes[9] = 0x00, bytes[10] = 0x30;
        FastPathCase c = fast_path_case_from_bytes(bytes.data(), bytes.size());
        c.profile = MachineProfile::accurate;
        c.irqen = 0x00;
        c.raise_irqs = false;
        const uint8_t timer = static_cast<uint8_t>(60 + 40 * (n % 3));
        const std::vector<uint8_t> program = {
            0xA9, dmactls[n % 6], 0x8D, 0x00, 0xD4,  // LDA #, STA DMACTL
            0xA9, 0x00, 0x8D, 0x02, 0xD4,            // the display list at $3200
            0xA9, 0x32, 0x8D, 0x03, 0xD4,
            0xA9, 0x40, 0x8D, 0x08, 0xE8,            // AUDCTL: channel 1 at 1.79 MHz
            0xA9, timer, 0x8D, 0x00, 0xE8,           // AUDF1
            0x8D, 0x09, 0xE8,                        // STIMER
            0xA9, 0xC1, 0x8D, 0x0E, 0xE8,            // IRQEN: timer 1, keypad, break
            0x8D, 0x0B, 0xE8,                        // POTGO
            0x58,                                    // CLI
            0xA2, 0x0C,                              // loop: LDX #$0C
            0xBD, 0xFF, 0xD3,                        // LDA $D3FF,X: VCOUNT, across a page
            0x99, 0x00, 0x31,                        // STA $3100,Y
            0xAD, 0x0A, 0xE8, 0x99, 0x00, 0x33,      // RANDOM to $3300,Y
            0xAD, 0x08, 0xE8, 0x99, 0x00, 0x34,      // ALLPOT to $3400,Y
            0xEE, 0x1A, 0xC0,                        // INC COLBK
            0x8D, 0x0A, 0xD4,                        // STA WSYNC
            0xC8,                                    // INY
            0x4C, 0x25, 0x30,                        // JMP loop
        };
        std::copy(program.begin(), program.end(), c.image.begin() + 0x3000);
        // Mode 2 with LMS, mode 2, mode 2 with a DLI, two mode F, mode F with LMS, mode 6,
        // eight blank lines, JVB.
        const std::vector<uint8_t> list = {0x42, 0x00, 0x20, 0x02, 0x82, 0x0F, 0x0F, 0x4F, 0x00, 0x21, 0x06, 0x70, 0x41, 0x00, 0x32};
        std::copy(list.begin(), list.end(), c.image.begin() + 0x3200);
        // The IRQ routine takes the timer's request back and waits for the line's end.
        const std::vector<uint8_t> irq = {0x48, 0xA9, 0x00, 0x8D, 0x0E, 0xE8, 0xA9, 0xC1, 0x8D, 0x0E, 0xE8, 0x8D, 0x0A, 0xD4, 0x68, 0x40};
        std::copy(irq.begin(), irq.end(), c.image.begin() + 0x3F10);
        testing::internal::CaptureStderr();
        const std::string difference = fast_path_difference(c);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(difference, "") << "case " << n;
    }
}

// Every wait the NMOS fused loop passes over, each as the only loop of a program that
// turns the screen on (text, map and blank lines, players, a DLI) and comes back to the
// wait whenever it ends: the VBI and DLI count the byte it reads up, IRQs come at the
// vertical blanks. Each runs alike through the step loop and the fused loop, and is
// skipped there; the byte is set where the wait holds before each entry.
TEST(FastPaths, AccurateProfileEveryWaitShapeIsSkippedAlike) {
    struct Wait {
        const char *what;
        uint8_t kind;   // fast_path_case_from_bytes's wait kind
        uint8_t value;  // the byte the wait reads, at the start
        uint8_t a;
    };
    const Wait waits[] = {
        {"LDA zp / CMP zp / BEQ", 0, 0x00, 0x00}, {"CMP zp / BEQ", 3, 0x12, 0x12},
        {"LDA #v / CMP zp / BNE", 1, 0x00, 0x00}, {"JMP to itself", 2, 0x00, 0x00},
        {"LDA zp / BEQ", 5, 0x00, 0x00},           {"BIT zp / BPL", 6, 0x00, 0x00},
        {"LDA abs / BNE", 7, 0x01, 0x00},          {"BIT abs / BVC", 8, 0x00, 0x00},
        {"CMP abs / BCC", 9, 0xF0, 0x10},
    };
    for (const Wait &w : waits)
        for (const uint16_t at : {0x3020, 0x30FC}) {  // the second's branch back crosses a page
            std::vector<uint8_t> bytes(16 + 64, 0xEA);
            bytes[0] = w.a;
            bytes[4] = 0x20;
            bytes[5] = 0xC0;
            bytes[8] = w.kind;
            bytes[9] = static_cast<uint8_t>(at & 0xFF), bytes[10] = static_cast<uint8_t>(at >> 8);
            bytes[11] = 0x40;  // the byte read
            bytes[12] = 0x00;
            bytes[13] = 0x35, bytes[14] = 0x9C, bytes[15] = 0x21;
            FastPathCase c = fast_path_case_from_bytes(bytes.data(), bytes.size());
            c.profile = MachineProfile::accurate;
            c.irqen = 0xC0;
            c.raise_irqs = true;
            c.image[0x40] = w.value;
            // DMACTL: normal width, players and missiles, the display list at $3200; then
            // the wait, and back to it when it ends.
            const std::vector<uint8_t> start = {0xA9, 0x3E, 0x8D, 0x00, 0xD4, 0xA9, 0x00, 0x8D, 0x02, 0xD4,
                                                0xA9, 0x32, 0x8D, 0x03, 0xD4, 0x4C, static_cast<uint8_t>(at & 0xFF),
                                                static_cast<uint8_t>(at >> 8)};
            std::copy(start.begin(), start.end(), c.image.begin() + 0x3000);
            const int length = w.kind == 2 ? 3 : w.kind <= 1 ? 6 : w.kind >= 7 ? 5 : 4;
            // LDA #value, STA $40, LDA #a, JMP wait: the wait holds again until the next NMI.
            const std::vector<uint8_t> again = {0xA9, w.value, 0x85, 0x40, 0xA9, w.a, 0x4C, static_cast<uint8_t>(at & 0xFF),
                                                static_cast<uint8_t>(at >> 8)};
            std::copy(again.begin(), again.end(), c.image.begin() + at + length);
            const std::vector<uint8_t> list = {0x42, 0x00, 0x20, 0x02, 0x82, 0x0F, 0x0F, 0x0A, 0x70, 0x41, 0x00, 0x32};
            std::copy(list.begin(), list.end(), c.image.begin() + 0x3200);
            const std::vector<uint8_t> irq = {0x48, 0xA9, 0x00, 0x8D, 0x0E, 0xE8, 0xA9, 0xC0, 0x8D, 0x0E, 0xE8, 0x68, 0x40};
            std::copy(irq.begin(), irq.end(), c.image.begin() + 0x3F10);
            c.pc = 0x3000;
            testing::internal::CaptureStderr();
            const std::string difference = fast_path_difference(c);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(difference, "") << w.what << " at " << at;
            EXPECT_GT(fast_path_idle_cycles_skipped, 10000) << w.what << " at " << at;
        }
}

// Two states the NMOS fused loop runs apart from its bodies: a halted processor, whose
// steps it counts a batch at a time, and an IRQ seen while I holds it back, when it asks
// for the interrupt check after every step. Each program runs alike both ways, with budgets
// that end mid-line and mid-step, the VBI and DLIs going on and IRQs raised at the vertical
// blanks (the IRQ routine takes the break request back).
TEST(FastPaths, AccurateProfileHaltedAndHeldBackIrqsRunAlike) {
    struct Program {
        const char *what;
        std::vector<uint8_t> code;  // at $3000
    };
    const Program programs[] = {
        {"halts after a few instructions", {0xA9, 0x01, 0x85, 0x80, 0xE6, 0x80, 0x02}},
        {"halts at once", {0x12}},
        // SEI, LDX #0, INX / BNE back, CLI, NOP, NOP, JMP $3000: the IRQ waits through
        // 256 loops, is taken after CLI, and waits again.
        {"IRQ held back by I, then let through", {0x78, 0xA2, 0x00, 0xE8, 0xD0, 0xFD, 0x58, 0xEA, 0xEA, 0x4C, 0x00, 0x30}},
    };
    const std::vector<uint8_t> irq = {0x48, 0xA9, 0x00, 0x8D, 0x0E, 0xE8, 0xA9, 0xC0, 0x8D, 0x0E, 0xE8, 0x68, 0x40};
    for (const Program &program : programs)
        for (const uint8_t budgets : {0x00, 0x35, 0xC9}) {
            std::vector<uint8_t> bytes(16 + 64, 0xEA);
            bytes[4] = 0x20;  // I clear
            bytes[5] = 0xC0;
            bytes[8] = 4;  // no wait loop planted
            bytes[9] = 0x00, bytes[10] = 0x30;
            bytes[13] = budgets, bytes[14] = static_cast<uint8_t>(budgets + 7), bytes[15] = static_cast<uint8_t>(budgets * 3);
            FastPathCase c = fast_path_case_from_bytes(bytes.data(), bytes.size());
            c.profile = MachineProfile::accurate;
            c.irqen = 0xC0;
            c.raise_irqs = true;
            std::copy(program.code.begin(), program.code.end(), c.image.begin() + 0x3000);
            std::copy(irq.begin(), irq.end(), c.image.begin() + 0x3F10);
            testing::internal::CaptureStderr();
            const std::string difference = fast_path_difference(c);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(difference, "") << program.what << ", budgets " << int{budgets};
        }
}

// An instruction whose bytes wrap past $FFFF (the fused loop compiles its bodies apart for
// it): each loop below runs an instruction from the top of memory into the zero page, alike
// all ways in both profiles, with the VBI and DLIs of the other cases going on.
TEST(FastPaths, InstructionsWrappingPastTheTopRunAlike) {
    struct Wrap {
        const char *what;
        uint16_t entry;
        std::vector<uint8_t> code;  // from the entry on, past $FFFF into $0000
    };
    const Wrap cases[] = {
        {"INC abs,X whose next pc wraps", 0xFFFD, {0xFE, 0x40, 0x00, 0xE8, 0x4C, 0xFD, 0xFF}},
        {"LDA abs,X whose operand wraps", 0xFFFE, {0xBD, 0x40, 0x00, 0xE8, 0x85, 0x41, 0x4C, 0xFE, 0xFF}},
        {"STA WSYNC whose next pc wraps", 0xFFFD, {0x8D, 0x0A, 0xD4, 0xE8, 0x4C, 0xFD, 0xFF}},
        {"LDA zp from $FFFF", 0xFFFF, {0xA5, 0x40, 0xC6, 0x40, 0x4C, 0xFF, 0xFF}},
        {"INY at $FFFF", 0xFFFF, {0xC8, 0x4C, 0xFF, 0xFF}},
        {"BNE at $FFFE", 0xFFFE, {0xD0, 0x02, 0xEA, 0xEA, 0xE8, 0x4C, 0xFE, 0xFF}},
        {"JMP to itself whose operand wraps", 0xFFFE, {0x4C, 0xFE, 0xFF}},
        {"CMP zp wait from $FFFF", 0xFFFF, {0xC5, 0x40, 0xF0, 0xFC, 0x4C, 0xFF, 0xFF}},
    };
    std::vector<uint8_t> bytes(16 + 64, 0xEA);
    bytes[4] = 0x20;  // binary mode
    bytes[5] = 0xC0;
    bytes[8] = 4;  // no wait loop planted
    for (const Wrap &w : cases)
        for (const MachineProfile profile : {MachineProfile::standard, MachineProfile::accurate}) {
            FastPathCase c = fast_path_case_from_bytes(bytes.data(), bytes.size());
            c.profile = profile;
            for (size_t i = 0; i < w.code.size(); ++i) c.image[static_cast<uint16_t>(w.entry + i)] = w.code[i];
            c.pc = w.entry;
            testing::internal::CaptureStderr();
            const std::string difference = fast_path_difference(c);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(difference, "") << w.what << (profile == MachineProfile::accurate ? " (accurate)" : "");
        }
}

TEST(FastPaths, TablesChangedAtRunTimeAreFollowed) {
    harness::fresh_machine();
    harness::poke(0x2000, {0xA9, 0x42, 0x4C, 0x02, 0x20});  // LDA #$42, then JMP to itself
    instruction[0xA9] = instruction[0xA2];                  // LDA # now runs LDX's handler
    ticks[0x4C] = 7;
    cpu.total_ticks = 0;
    exec6502(3 + 7 * 20);  // the changed LDA and twenty JMPs, by the changed counts
    const uint8_t x = cpu.x, a = cpu.a;
    const uint16_t pc = cpu.pc;
    const int32_t total = cpu.total_ticks;
    init6502();  // the tables as they were, for the tests that follow
    EXPECT_EQ(x, 0x42);
    EXPECT_EQ(a, 0x00);
    EXPECT_EQ(pc, 0x2002);
    EXPECT_EQ(total, 3 + 7 * 20);
}
}  // namespace
