// The run loop's shortcuts against the plain table path: random images with planted wait
// loops run alike all three ways, and a change to the opcode tables made at run time is
// followed by a run that uses the shortcuts.
#include <gtest/gtest.h>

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
