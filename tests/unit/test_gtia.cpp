// GTIA's registers through the bus: the repeated page, collision and trigger reads, the
// open reads, CONSOL's lines and HITCLR.
#include <allegro.h>
#include <gtest/gtest.h>

#include <string>

#include "core/bus/cartridge.h"
#include "core/machine.h"
#include "core/chips/gtia.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "core/video/pmg.h"

namespace {
// These are globals shared by the whole test program, so an input left pressed would leak into the
// next trigger read. Clearing key_shifts drops Ctrl and Shift together.
void release_all() {
    key[KEY_SPACE] = 0;
    key_shifts = 0;
    mouse_b = 0;
    joy[0].button[0].b = 0;
}

class GtiaTest : public testing::Test {
protected:
    void SetUp() override {
        initimage();
        initmapper();
        initGTIA();
        release_all();
        clear_collision_regs();
    }
    // whichcon needs its own reset because release_all leaves it alone and the trigger test ends
    // with it at 2.
    void TearDown() override {
        release_all();
        whichcon = 0;
    }
};

// Only the low five address bits pick the register: $C0FA has offset $1A, so its byte lands at
// $C01A, and $C020 itself stays 0.
TEST_F(GtiaTest, PageRepeatsEightTimesForWritesAndReads) {
    put6502memory(0xC020, 0x24);
    EXPECT_EQ(gameImage[0xC000], 0x24);
    EXPECT_EQ(gameImage[0xC020], 0);
    put6502memory(0xC0FA, 0x94);
    EXPECT_EQ(gameImage[0xC01A], 0x94);

    // The high digit names the array and the low digit the index, so a swapped array or element
    // shows up. In the last repeat, $C0E5 is offset 5 and must give P2PF[1], $21.
    for (int i = 0; i < 4; ++i) {
        M2PF[i] = 0x10 + i;
        P2PF[i] = 0x20 + i;
        M2PL[i] = 0x30 + i;
        P2PL[i] = 0x40 + i;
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

// TRIG0 follows Space, the left mouse button and the first joystick button whatever
// controller is selected; TRIG1 follows Ctrl. A pressed value set elsewhere lasts only until
// the next read.
TEST_F(GtiaTest, TriggersFollowTheHostInputOnEveryRead) {
    struct Source { const char *name; void (*press)(); };
    const Source sources[] = {
        {"space", [] { key[KEY_SPACE] = 1; }},
        {"mouse", [] { mouse_b = 1; }},
        {"joystick", [] { joy[0].button[0].b = 1; }},
    };
    for (int controller = 0; controller < 3; ++controller) {
        whichcon = controller;
        for (const Source &s : sources) {
            SCOPED_TRACE(std::string(s.name) + " with controller " + std::to_string(controller));
            // One source is down at a time, which proves that each pulls TRIG0 to 0 (pressed) by
            // itself while TRIG1 stays at 1.
            s.press();
            EXPECT_EQ(get6502memory(0xC010), 0);
            EXPECT_EQ(get6502memory(0xC030), 0);
            EXPECT_EQ(get6502memory(0xC011), 1);
            release_all();
            EXPECT_EQ(get6502memory(0xC010), 1);
        }
    }
    mouse_b = 2;  // the right button is no trigger
    EXPECT_EQ(get6502memory(0xC010), 1);
    key_shifts = KB_CTRL_FLAG;
    EXPECT_EQ(get6502memory(0xC011), 0);
    EXPECT_EQ(get6502memory(0xC010), 1);
    key_shifts = KB_SHIFT_FLAG;
    EXPECT_EQ(get6502memory(0xC011), 1);

    // The read works the trigger out afresh from the host input and also writes it back, so the
    // planted 0 is gone from trig[0] afterwards.
    trig[0] = 0;
    EXPECT_EQ(get6502memory(0xC010), 1);
    EXPECT_EQ(trig[0], 1);
}

TEST_F(GtiaTest, Trig2And3ReadReleasedAfterReset) {
    // Starting from 0 shows that initGTIA sets both to 1; Space and Ctrl are then held to show
    // that neither reaches these two triggers.
    trig[2] = trig[3] = 0;
    initGTIA();
    key[KEY_SPACE] = 1;
    key_shifts = KB_CTRL_FLAG;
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
        for (int i = 0; i < 4; ++i) M2PF[i] = P2PF[i] = M2PL[i] = P2PL[i] = 0xFF;
        put6502memory(address, 0x5C);
        for (int i = 0; i < 16; ++i) ASSERT_EQ(get6502memory(0xC000 + i), 0) << i;
        // The written $5C must reach neither the base register's byte nor, for $C0DE, the repeated
        // address.
        EXPECT_EQ(gameImage[0xC01E], 0);
        EXPECT_EQ(gameImage[address], 0);
    }
}
}  // namespace
