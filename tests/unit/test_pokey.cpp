// POKEY's register page through the bus, its controllers those of the test host: the pots,
// the keypad latch with IRQEN/IRQST and the interrupt it requests, the break key of the
// lower fire buttons, SKSTAT, the diagnostic lines, page repeats and the sound writes that
// reach the model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/cpu/cpu6502.h"
#include "core/machine.h"
#include "harness.h"
#include "core/bus/memory.h"
#include "core/chips/pokey.h"
#include "core/chips/pokeysnd.h"
#include "core/random.h"
#include "host/host.h"  // sound_on
#include "test_host.h"

namespace {
constexpr uint16_t POT0 = 0xE800;
constexpr uint16_t KBCODE = 0xE809, IRQEN = 0xE80E, IRQST = 0xE80E, SKSTAT = 0xE80F;

class PokeyTest : public testing::Test {
protected:
    void SetUp() override { harness::fresh_machine(); }
    void TearDown() override { machine_power_on(); }
    TestHost test_host;
};

// An IRQ while an NMI is in service is deferred into cpu.irq_pending, which shows the request
// without running a handler.
void inside_nmi() {
    cpu.nmi_busy = 1;
    cpu.irq_pending = 0;
}

// POT0-POT3 read the host's positions at every read, in every repeat of the page; the four
// pots of the controllers the console does not read give $80.
TEST_F(PokeyTest, PotsReadTheHostsPositions) {
    const uint8_t positions[4] = {20, 227, 1, 121};
    for (int i = 0; i < 4; ++i) test_controllers.pot[i] = positions[i];
    for (uint16_t page : {0xE800, 0xE8F0}) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(get6502memory(page + i), positions[i]) << i;
        for (int i = 4; i < 8; ++i) EXPECT_EQ(get6502memory(page + i), 0x80) << i;
    }
    test_controllers.pot[0] = 120;
    EXPECT_EQ(get6502memory(POT0), 120);
}

TEST_F(PokeyTest, KeypadLatchWithTheInterruptEnabledThenDisabled) {
    inside_nmi();
    put6502memory(IRQEN, 0x40);
    EXPECT_EQ(cpu.irq_pending, 0);  // enabling with no key waiting requests nothing
    EXPECT_EQ(get6502memory(IRQST), 0xFF);

    keypad_latch(10);  // the keypad code of host key 5
    EXPECT_EQ(pokey.kbcode, 10);
    EXPECT_EQ(gameImage[KBCODE], 0x14);
    EXPECT_EQ(get6502memory(KBCODE), 0x14);
    EXPECT_EQ(get6502memory(IRQST), 0xBF);
    EXPECT_EQ(get6502memory(SKSTAT), 0x00);
    EXPECT_EQ(cpu.irq_pending, 1);

    cpu.irq_pending = 0;
    put6502memory(IRQEN, 0x00);
    EXPECT_EQ(get6502memory(IRQST), 0xFF);
    EXPECT_EQ(pokey.irqen, 0x00);
    EXPECT_EQ(cpu.irq_pending, 0);
}

TEST_F(PokeyTest, EnablingDeliversAKeyAlreadyWaiting) {
    inside_nmi();
    put6502memory(IRQEN, 0xC0);  // nothing waiting: only pokey.irqen changes
    EXPECT_EQ(pokey.irqen, 0xC0);
    EXPECT_EQ(pokey.irqst, 0xFF);
    EXPECT_EQ(cpu.irq_pending, 0);
    EXPECT_EQ(pokey.kbcode, 0);

    put6502memory(IRQEN, 0x00);
    test_controllers.waiting_key = 10;  // the keypad's 5
    put6502memory(IRQEN, 0x40);
    EXPECT_EQ(test_controllers.waiting_key, -1);
    EXPECT_EQ(pokey.kbcode, 10);
    EXPECT_EQ(gameImage[KBCODE], 0x14);
    EXPECT_EQ(pokey.irqst, 0xBF);
    EXPECT_EQ(cpu.irq_pending, 1);
}

TEST_F(PokeyTest, KeyWithoutKeypadMeaning) {
    gameImage[KBCODE] = 0x14;
    inside_nmi();
    put6502memory(IRQEN, 0xC0);
    keypad_latch(0);
    EXPECT_EQ(get6502memory(SKSTAT), 0x04);
    EXPECT_EQ(get6502memory(KBCODE), 0x14);  // the last keypad key stays
    EXPECT_EQ(pokey.irqst, 0xFF);
    EXPECT_EQ(cpu.irq_pending, 1);  // still an interrupt while a source is enabled

    cpu.irq_pending = 0;
    put6502memory(IRQEN, 0x00);
    keypad_latch(7);
    EXPECT_EQ(cpu.irq_pending, 0);  // latched and pending, but not requested
    EXPECT_EQ(pokey.irqst, 0xBF);
}

TEST_F(PokeyTest, DisablingOneSourceWithdrawsOnlyItsRequest) {
    pokey.irqst = 0x3F;  // break and keyboard pending
    put6502memory(IRQEN, 0x40);
    EXPECT_EQ(pokey.irqst, 0xBF);
    put6502memory(IRQEN, 0x80);
    EXPECT_EQ(pokey.irqst, 0xFF);
}

// Each controller's lower fire button presses the break key once when it goes down:
// holding it or letting it go asks for nothing more, and the request stays in IRQST until
// the handler acknowledges it through IRQEN.
TEST_F(PokeyTest, LowerFireButtonsPressTheBreakKeyOnce) {
    for (int controller = 0; controller < 4; ++controller) {
        SetUp();
        SCOPED_TRACE(controller);
        inside_nmi();
        put6502memory(IRQEN, 0x80);
        test_controllers.lower_button[controller] = true;
        scan_lower_buttons();
        EXPECT_EQ(get6502memory(IRQST), 0x7F);
        EXPECT_EQ(cpu.irq_pending, 1);
        cpu.irq_pending = 0;
        scan_lower_buttons();
        test_controllers.lower_button[controller] = false;
        scan_lower_buttons();
        EXPECT_EQ(cpu.irq_pending, 0);
        EXPECT_EQ(get6502memory(IRQST), 0x7F);
        put6502memory(IRQEN, 0x00);
        put6502memory(IRQEN, 0x80);
        EXPECT_EQ(get6502memory(IRQST), 0xFF);
    }
}

TEST_F(PokeyTest, BreakKeyWithoutItsInterruptAndTheUpperButtons) {
    inside_nmi();
    put6502memory(IRQEN, 0x40);  // keypad only
    test_controllers.lower_button[0] = true;
    scan_lower_buttons();
    EXPECT_EQ(cpu.irq_pending, 0);
    EXPECT_EQ(pokey.irqst, 0x7F);  // latched, not requested; the next IRQEN write withdraws it
    put6502memory(IRQEN, 0x40);
    EXPECT_EQ(pokey.irqst, 0xFF);

    SetUp();
    test_controllers.lower_button[0] = false;
    inside_nmi();
    put6502memory(IRQEN, 0xC0);
    for (bool &t : test_controllers.trigger) t = true;
    scan_lower_buttons();
    EXPECT_EQ(cpu.irq_pending, 0);
    EXPECT_EQ(pokey.irqst, 0xFF);
}

TEST_F(PokeyTest, PageRepeatsAndIgnoredWrites) {
    std::srand(77);
    uint8_t expected = std::rand() & 0xFF;
    random_seed(77);
    EXPECT_EQ(get6502memory(0xE81A), expected);  // a RANDOM read

    put6502memory(0xE81E, 0xC0);  // IRQEN repeat: nothing
    EXPECT_EQ(pokey.irqen, 0);
    put6502memory(0xE81F, 0x33);  // SKCTL repeat: nothing
    EXPECT_EQ(gameImage[0xE80F], 0);
    put6502memory(0xE80F, 0x33);
    EXPECT_EQ(gameImage[0xE80F], 0x33);
    EXPECT_EQ(get6502memory(0xE8F4), 0x80);  // POT4 repeat
    for (uint16_t pot = 0xE804; pot <= 0xE807; ++pot) EXPECT_EQ(get6502memory(pot), 0x80);
}

TEST_F(PokeyTest, DiagnosticLines) {
    struct Case {
        bool write;
        uint16_t address;
        uint8_t value;
        const char *line;
    };
    const Case cases[] = {
        {false, 0xE808, 0xFF, "POKEY read of ALLPOT\n"},
        {false, 0xE80B, 0xFF, "POKEY read of reg B\n"},
        {false, 0xE81C, 0xFF, "POKEY read of reg C\n"},
        {false, 0xE80D, 0xFF, "POKEY read of reg D\n"},
        {true, 0xE809, 0x0A, "STIMER write: A\n"},
        {true, 0xE80A, 0xFE, "POKEY write to reg A with byte FE\n"},
        {true, 0xE80B, 0x12, ""},  // POTGO
        {true, 0xE80C, 0x00, "POKEY write to reg C with byte 0\n"},
        {true, 0xE80D, 0x7F, "POKEY write to reg D with byte 7F\n"},
        {true, 0xE819, 0x0A, ""},  // writes above $E80F are ignored
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        if (c.write)
            put6502memory(c.address, c.value);
        else
            EXPECT_EQ(get6502memory(c.address), c.value) << std::hex << c.address;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << std::hex << c.address;
    }
}

TEST_F(PokeyTest, SoundWritesReachTheModelWithSoundOff) {
    ASSERT_EQ(sound_on, 0);
    Pokey_sound_init(1787520, 21280, 1);
    put6502memory(0xE811, 0x1F);  // a repeat: not forwarded
    uint8_t out[16];
    Pokey_process(out, 16);
    EXPECT_EQ(out[15], 128);
    put6502memory(0xE801, 0x1F);  // AUDC1, volume only at 15: AUDV 60
    Pokey_process(out, 16);
    EXPECT_EQ(out[15], 158);
    put6502memory(0xE808, 0x00);  // AUDCTL reaches it too and recomputes every channel
    put6502memory(0xE803, 0x14);
    Pokey_process(out, 16);
    EXPECT_EQ(out[15], 158 + 8);
}
}  // namespace
