// ANTIC's registers through the bus: open reads and their diagnostics, stored writes,
// VCOUNT over a frame, NMIEN/NMIST/NMIRES and the WSYNC stall.
#include <gtest/gtest.h>

#include <string>

#include "core/chips/antic.h"
#include "core/machine.h"
#include "core/cpu/cpu6502.h"
#include "harness.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "core/chips/beam.h"

namespace {
std::string stderr_of_read(uint16_t address, uint8_t &value) {
    testing::internal::CaptureStderr();
    value = get6502memory(address);
    return testing::internal::GetCapturedStderr();
}

class AnticTest : public testing::Test {
protected:
    void SetUp() override {
        harness::fresh_machine(0x2000);
        beam.scanline = 300;  // keeps the display list out of these tests
    }
};

TEST_F(AnticTest, ReadsOfWriteRegistersAreFFAndTwoAreReported) {
    struct Case { uint16_t address; const char *message; };
    for (Case c : {Case{0xD400, ""}, {0xD402, ""}, {0xD409, ""}, {0xD40A, ""}, {0xD40E, ""},
                   {0xD406, "ANTIC read of unused (reg 6)\n"}, {0xD416, "ANTIC read of unused (reg 6)\n"},
                   {0xD408, "ANTIC read of unused (reg 8)\n"}, {0xD4F8, "ANTIC read of unused (reg 8)\n"}}) {
        gameImage[c.address & 0xFF0F] = 0x5A;  // a stored shadow does not show through
        uint8_t v;
        EXPECT_EQ(stderr_of_read(c.address, v), c.message) << std::hex << c.address;
        EXPECT_EQ(v, 0xFF) << std::hex << c.address;
    }
}

TEST_F(AnticTest, PenRegistersReadZeroSilently) {
    for (uint16_t address : {0xD40C, 0xD40D, 0xD47C, 0xD4FD}) {
        uint8_t v;
        EXPECT_EQ(stderr_of_read(address, v), "");
        EXPECT_EQ(v, 0);
    }
}

TEST_F(AnticTest, DisplayRegistersAreStoredOnlyAtTheirBase) {
    for (int index = 0; index < 16; ++index) {
        if (index == 10) continue;  // WSYNC
        SCOPED_TRACE(index);
        uint16_t address = 0xD400 + index;
        gameImage[address] = 0;
        put6502memory(address, 0x3C);
        bool stored = index <= 5 || index == 7 || index == 9 || index == 14;
        EXPECT_EQ(gameImage[address], stored ? 0x3C : 0);
    }
    gameImage[0xD402] = 0x11;
    put6502memory(0xD412, 0x99);  // writes do not repeat across the page
    EXPECT_EQ(gameImage[0xD402], 0x11);
    EXPECT_EQ(gameImage[0xD412], 0);
}

TEST_F(AnticTest, NmienIsWriteOnly) {
    put6502memory(0xD40E, 0xC0);
    EXPECT_EQ(antic.nmi[0], 0xC0);
    EXPECT_EQ(gameImage[0xD40E], 0xC0);
    EXPECT_EQ(get6502memory(0xD40E), 0xFF);
}

TEST_F(AnticTest, NmistReadsVbiThenNmiresClearsIt) {
    antic.nmi[1] = gameImage[0xD40F] = 0x80;
    while (beam.vcount != 248) updateANTIC(2);
    EXPECT_EQ(get6502memory(0xD40F), 0x40);
    EXPECT_EQ(get6502memory(0xD41F), 0x40);
    put6502memory(0xD40F, 0xA5);
    EXPECT_EQ(antic.nmi[1], 0);
    EXPECT_EQ(gameImage[0xD40F], 0);
    EXPECT_EQ(get6502memory(0xD40F), 0);
}

// Half the line counter, truncated toward zero: $FF on line -2, 0 on -1, 0 and 1, then
// each value on two lines up to $81 on 258 and 259; the wrap brings $FF back.
TEST_F(AnticTest, VcountOverAFrame) {
    int seen[256] = {};
    EXPECT_EQ(get6502memory(0xD40B), 0xFF);
    for (int line = 0; line < 262; ++line) {
        ++seen[get6502memory(0xD40B)];
        EXPECT_EQ(get6502memory(0xD41B), get6502memory(0xD40B));
        int32_t from = beam.vcount;
        while (beam.vcount == from) updateANTIC(2);
    }
    EXPECT_EQ(get6502memory(0xD40B), 0xFF);
    EXPECT_EQ(seen[0xFF], 1);
    EXPECT_EQ(seen[0], 3);
    for (int v = 1; v <= 0x81; ++v) EXPECT_EQ(seen[v], 2) << v;
    EXPECT_EQ(seen[0x82], 0);
}

TEST_F(AnticTest, WsyncStopsWithTenOrFewerCyclesLeft) {
    struct Case { int32_t left; int32_t after; };
    for (Case c : {Case{50, 10}, {51, 7}, {11, 7}, {10, 10}, {8, 8}, {114, 10}}) {
        beam.tickstoHSYNC = c.left;
        int32_t line = beam.vcount;
        put6502memory(0xD40A, 0);
        EXPECT_EQ(beam.tickstoHSYNC, c.after) << c.left;
        EXPECT_EQ(beam.vcount, line);
    }
    beam.tickstoHSYNC = 50;
    put6502memory(0xD41A, 0);  // not a write register
    EXPECT_EQ(beam.tickstoHSYNC, 50);
}

// The stall moves the beam four cycles a step, and a mode line that falls due on the way is
// drawn on the step that makes it due: the countdowns after the stall show where.
TEST_F(AnticTest, WsyncDrawsAModeLineOnTheStepItFallsDue) {
    const auto stall = [](int32_t left, int32_t draw) {
        harness::fresh_machine();
        beam.tickstoHSYNC = left;
        beam.tickstilldraw = draw;
        put6502memory(0xD40A, 0);
    };
    stall(14, 0);  // one step, which draws: the countdown as the draw leaves it
    const int32_t after_draw = beam.tickstilldraw;
    ASSERT_GT(after_draw, 100000);
    for (int32_t left = 8; left <= 114; ++left) {
        for (int32_t draw = 0; draw <= 120; draw += 3) {
            int32_t h = left, d = draw;
            bool drawn = false;
            while (h > 10) {
                h -= 4, d -= 4;
                if (d < 0 && !drawn) drawn = true, d = after_draw;
            }
            stall(left, draw);
            ASSERT_EQ(beam.tickstoHSYNC, h) << left << " " << draw;
            ASSERT_EQ(beam.tickstilldraw, d) << left << " " << draw;
        }
    }
}

// STA WSYNC costs the processor its 4 table cycles however long the beam was held.
TEST_F(AnticTest, WsyncStallIsNotChargedToTheProcessor) {
    harness::poke(0x2000, {0x8D, 0x0A, 0xD4});
    beam.tickstoHSYNC = 100;
    exec6502(1);
    EXPECT_EQ(cpu.total_ticks, 4);
    EXPECT_EQ(cpu.timer_ticks, 1 - 4);
    EXPECT_EQ(beam.tickstoHSYNC, 8 - 4);
}
}  // namespace
