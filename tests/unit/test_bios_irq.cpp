// The project's BIOS (build/rom/kivbios.bin) dispatching POKEY's interrupt requests: each
// IRQST bit reaches its page-two vector with only A pushed and acknowledged in IRQEN, the
// keypad first when several wait, and an IRQ with no request returns at once. The machine
// raises only the keypad and break requests itself, so the others are set in pokey.irqst here.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/bus/memory.h"
#include "core/chips/pokey.h"
#include "core/cpu/cpu6502.h"
#include "harness.h"

namespace {
constexpr uint16_t MAIN_LOOP = 0x2000;     // JMP MAIN_LOOP
constexpr uint16_t HANDLERS = 0x2100;      // one INC count / PLA / RTI per vector, 6 bytes apart
constexpr uint16_t COUNTS = 0x2200;        // one counter per vector
constexpr uint16_t BIOS_BASE = 0xF800;
constexpr uint16_t POKMSK = 0x00;
constexpr int MAX_STEPS = 200;

struct Source {
    const char *name;
    uint8_t mask;     // the request's bit in IRQST and IRQEN
    uint16_t vector;  // where SYSIRQ sends it
};

constexpr Source sources[] = {
    {"keypad", 0x40, 0x0208}, {"break", 0x80, 0x020C},       {"serial in", 0x20, 0x0210},
    {"serial out", 0x10, 0x0212}, {"serial done", 0x08, 0x0214}, {"timer 1", 0x01, 0x0216},
    {"timer 2", 0x02, 0x0218}, {"timer 4", 0x04, 0x021A},
};

class BiosIrqTest : public testing::Test {
protected:
    void SetUp() override {
        harness::fresh_machine(MAIN_LOOP);
        std::ifstream in(KIV_BUILD_DIR "/rom/kivbios.bin", std::ios::binary);
        const std::vector<uint8_t> bios{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_EQ(bios.size(), 2048u);
        for (size_t i = 0; i < bios.size(); ++i) gameImage[BIOS_BASE + i] = bios[i];
        harness::poke(MAIN_LOOP, {0x4C, MAIN_LOOP & 0xFF, MAIN_LOOP >> 8});
        harness::poke(0x0200, {0x03, 0xFC});  // VIMIRQ: SYSIRQ
        for (int i = 0; i < 8; ++i) {
            const uint16_t handler = HANDLERS + 6 * i;
            const uint16_t count = COUNTS + i;
            harness::poke(handler, {0xEE, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8),
                                    0x68, 0x40});  // INC count, PLA, RTI
            harness::poke(sources[i].vector, {static_cast<uint8_t>(handler & 0xFF), static_cast<uint8_t>(handler >> 8)});
        }
        gameImage[POKMSK] = 0xFF;
        pokey.irqen = 0xFF;
        pokey.irqst = 0xFF;
        cpu.a = 0x5A;
    }
    void TearDown() override {
        pokey.irqen = 0;
        pokey.irqst = 0xFF;
        cpu.irq_busy = cpu.irq_pending = 0;
    }

    // Delivers one IRQ in the main loop. Returns the stack depth below the processor's
    // three bytes when the first handler started (-1 if none did); runs on until the
    // main loop is back.
    int take_irq() {
        const uint8_t s_before = cpu.s;
        irq6502();
        int depth = -1;
        for (int n = 0; n < MAX_STEPS; ++n) {
            harness::step();
            if (depth < 0 && cpu.pc >= HANDLERS && cpu.pc < HANDLERS + 6 * 8)
                depth = s_before - 3 - cpu.s;
            if (cpu.pc == MAIN_LOOP) break;
        }
        EXPECT_EQ(cpu.pc, MAIN_LOOP);
        EXPECT_EQ(cpu.s, s_before);
        EXPECT_EQ(cpu.a, 0x5A);
        return depth;
    }

    std::vector<uint8_t> counts() const {
        return {gameImage + COUNTS, gameImage + COUNTS + 8};
    }
};
}  // namespace

TEST_F(BiosIrqTest, EachRequestReachesItsVectorWithOnlyAPushed) {
    for (int i = 0; i < 8; ++i) {
        SetUp();
        SCOPED_TRACE(sources[i].name);
        pokey.irqst = static_cast<uint8_t>(~sources[i].mask);
        EXPECT_EQ(take_irq(), 1);
        std::vector<uint8_t> want(8, 0);
        want[i] = 1;
        EXPECT_EQ(counts(), want);
        EXPECT_EQ(pokey.irqen, 0xFF);  // acknowledged and enabled again from POKMSK
        // POKEY withdraws the keypad and break requests on the acknowledgement.
        if (sources[i].mask & 0xC0) {
            EXPECT_EQ(pokey.irqst, 0xFF);
        }
    }
}

TEST_F(BiosIrqTest, KeypadComesFirstThenBreakAndAnIrqWithoutRequestReturns) {
    pokey.irqst = 0x3F;  // keypad and break both waiting
    EXPECT_EQ(take_irq(), 1);
    EXPECT_EQ(counts(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pokey.irqst, 0x7F);
    EXPECT_EQ(take_irq(), 1);
    EXPECT_EQ(counts(), (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(take_irq(), -1);  // nothing waiting: no handler runs
    EXPECT_EQ(counts(), (std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0}));
}
