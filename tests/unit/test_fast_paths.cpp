// The run loop's shortcuts against the plain table path: random images with planted wait
// loops run alike all three ways, and a change to the opcode tables made at run time is
// followed by a run that uses the shortcuts.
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

// The fused loop settles its clocks and gives its registers back before every chip write,
// and reads chips as they stand: a program that stalls on WSYNC, reads VCOUNT, writes POKEY
// (whose sound timeline takes the beam's cycle) and the background colour mid-line, with
// DLIs and a VBI that do the same, runs alike all ways.
TEST(FastPaths, ChipAccessesSeeTheClocksAsTheTablesLeaveThem) {
    std::mt19937 random(5200);
    for (int n = 0; n < 12; ++n) {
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
        testing::internal::CaptureStderr();
        const std::string difference = fast_path_difference(c);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(difference, "") << "case " << n;
    }
}

TEST(FastPaths, TablesChangedAtRunTimeAreFollowed) {
    harness::fresh_machine();
    harness::poke(0x2000, {0xA9, 0x42, 0x4C, 0x02, 0x20});  // LDA #$42, then JMP to itself
    instruction[0xA9] = instruction[0xA2];                  // LDA # now runs LDX's handler
    ticks[0x4C] = 7;
    totalticks = 0;
    exec6502(3 + 7 * 20);  // the changed LDA and twenty JMPs, by the changed counts
    const uint8_t x = x_reg, a = a_reg;
    const uint16_t pc = pc_reg;
    const int32_t total = totalticks;
    init6502();  // the tables as they were, for the tests that follow
    EXPECT_EQ(x, 0x42);
    EXPECT_EQ(a, 0x00);
    EXPECT_EQ(pc, 0x2002);
    EXPECT_EQ(total, 3 + 7 * 20);
}
}  // namespace
