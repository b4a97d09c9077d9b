// GTIA's registers through the bus: the repeated page, collision and trigger reads (the
// triggers from the test host), the open reads, CONSOL's lines and HITCLR.
#include <gtest/gtest.h>

#include <string>

#include "core/bus/cartridge.h"
#include "core/machine.h"
#include "core/chips/gtia.h"
#include "test_host.h"
#include "core/bus/memory.h"
#include "core/video/pmg.h"

namespace {
class GtiaTest : public testing::Test {
protected:
    void SetUp() override {
        initimage();
        initmapper();
        initGTIA();
        clear_collision_regs();
    }
    TestHost test_host;
};

TEST_F(GtiaTest, PageRepeatsEightTimesForWritesAndReads) {
    put6502memory(0xC020, 0x24);
    EXPECT_EQ(gameImage[0xC000], 0x24);
    EXPECT_EQ(gameImage[0xC020], 0);
    put6502memory(0xC0FA, 0x94);
    EXPECT_EQ(gameImage[0xC01A], 0x94);

    for (int i = 0; i < 4; ++i) {
        pmg.M2PF[i] = 0x10 + i;
        pmg.P2PF[i] = 0x20 + i;
        pmg.M2PL[i] = 0x30 + i;
        pmg.P2PL[i] = 0x40 + i;
    }
    constexpr uint8_t expected[16] = {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23,
                                      0x30, 0x31, 0x32, 0x33, 0x40, 0x41, 0x42, 0x43};
    for (int repeat = 0; repeat < 8; ++repeat)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(get6502memory(0xC000 + 32 * repeat + i), expected[i]) << repeat << " " << i;
}

TEST_F(GtiaTest, UnusedReadsAreF) {
    for (uint16_t base : {0xC000, 0xC020, 0xC0E0})
        for (int i = 20; i <= 30; ++i) {
            // Planted straight in the image, past the bus, so a read that returned the stored byte
            // would give $77 instead of $0F.
            gameImage[0xC000 + i] = 0x77;
            EXPECT_EQ(get6502memory(base + i), 0x0F) << std::hex << base + i;
        }
}

// TRIG0 and TRIG1 read their controller's upper fire button from the host at every read
// (0 pressed, 1 released), in every repeat of the page; a pressed value set elsewhere lasts
// only until the next read.
TEST_F(GtiaTest, TriggersFollowTheHostOnEveryRead) {
    for (int held = 0; held < 2; ++held) {
        SCOPED_TRACE(held);
        test_controllers.trigger[held] = true;
        for (int n = 0; n < 2; ++n) {
            EXPECT_EQ(get6502memory(0xC010 + n), n == held ? 0 : 1) << n;
            EXPECT_EQ(get6502memory(0xC0F0 + n), n == held ? 0 : 1) << n;
        }
        test_controllers.trigger[held] = false;
        EXPECT_EQ(get6502memory(0xC010 + held), 1);
    }
    gtia.trig[0] = 0;
    EXPECT_EQ(get6502memory(0xC010), 1);
    EXPECT_EQ(gtia.trig[0], 1);
}

// TRIG2 and TRIG3 read their latches, released by the reset, whatever the host holds.
TEST_F(GtiaTest, Trig2And3ReadReleasedAfterReset) {
    gtia.trig[2] = gtia.trig[3] = 0;
    initGTIA();
    for (bool &t : test_controllers.trigger) t = true;
    EXPECT_EQ(get6502memory(0xC012), 1);
    EXPECT_EQ(get6502memory(0xC013), 1);
    EXPECT_EQ(get6502memory(0xC0F3), 1);
}

TEST_F(GtiaTest, ConsolReadIsReportedAndReadsNoSwitches) {
    gameImage[0xC01F] = 0x08;
    for (uint16_t address : {0xC01F, 0xC03F, 0xC0FF}) {
        testing::internal::CaptureStderr();
        uint8_t v = get6502memory(address);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "GTIA read of CONSOL\n");
        EXPECT_EQ(v, 0x0F);
    }
}

TEST_F(GtiaTest, ConsolReportsEachSpeakerBitChange) {
    struct Step { uint16_t address; uint8_t value; bool reported; };
    // The steps build on each other, since a report depends on bit 3 of the previous write: $08 to
    // $0F keeps it set and is silent, $0F to $00 clears it and is reported. The first step relies
    // on the bit being clear after SetUp.
    for (Step s : {Step{0xC01F, 0x08, true}, {0xC01F, 0x08, false}, {0xC01F, 0x0F, false},
                   {0xC03F, 0x00, true}, {0xC01F, 0x07, false}, {0xC0FF, 0xF8, true}}) {
        testing::internal::CaptureStderr();
        put6502memory(s.address, s.value);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  s.reported ? "CONSOL bit 3 switched (spkr)\n" : "")
            << int(s.value);
        EXPECT_EQ(gameImage[0xC01F], s.value);
    }
}

TEST_F(GtiaTest, HitclrClearsEveryLatchAndIsNotStored) {
    for (uint16_t address : {0xC01E, 0xC0DE}) {
        for (int i = 0; i < 4; ++i) pmg.M2PF[i] = pmg.P2PF[i] = pmg.M2PL[i] = pmg.P2PL[i] = 0xFF;
        put6502memory(address, 0x5C);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(get6502memory(0xC000 + i), 0) << i;
        EXPECT_EQ(gameImage[0xC01E], 0);
        EXPECT_EQ(gameImage[address], 0);
    }
}
}  // namespace
