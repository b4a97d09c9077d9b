// POKEY's register page through the bus: pots from each controller, the keypad latch with
// IRQEN/IRQST and the interrupt it requests, the break key of the lower fire buttons,
// SKSTAT, the diagnostic lines, page repeats and the sound writes that reach the model.
#include <gtest/gtest.h>

#include <allegro.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/cpu/cpu6502.h"
#include "core/machine.h"
#include "harness.h"
#include "host/input.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "core/chips/pokey.h"
#include "core/chips/pokeysnd.h"
#include "core/random.h"

namespace {
constexpr uint16_t POT0 = 0xE800, POT1 = 0xE801, POT2 = 0xE802, POT3 = 0xE803;
constexpr uint16_t KBCODE = 0xE809, IRQEN = 0xE80E, IRQST = 0xE80E, SKSTAT = 0xE80F;

class PokeyTest : public testing::Test {
protected:
    void SetUp() override {
        harness::fresh_machine();
        irqen = 0;
        irqst = 0xFF;
        kbcode = 0;
        whichcon = 0;
        mdx = mdy = 0;
        clear_keybuf();
        for (int k : keys_used) key[k] = 0;
        joy[0].stick[0].axis[0].pos = joy[0].stick[0].axis[1].pos = 0;
        release_buttons();
    }
    void TearDown() override {
        nmi_busy = irq_pending = 0;
        irqen = 0;
        irqst = 0xFF;
        kbcode = 0;
        whichcon = 0;
        clear_keybuf();
        for (int k : keys_used) key[k] = 0;
        release_buttons();
    }
    static void release_buttons() {
        mouse_b = 0;
        joy[0].button[0].b = joy[0].button[1].b = 0;
        break_key_held = false;
    }
    static constexpr int keys_used[] = {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_S, KEY_D, KEY_E, KEY_X,
                                        KEY_ALT, KEY_ALTGR, KEY_A, KEY_SPACE};
};

// An IRQ while an NMI is in service is deferred into irq_pending, which shows the request
// without running a handler.
void inside_nmi() {
    nmi_busy = 1;
    irq_pending = 0;
}

TEST_F(PokeyTest, KeyboardPots) {
    struct Case {
        std::vector<int> held;
        uint8_t pot0, pot1, pot2, pot3;
    };
    const Case cases[] = {
        {{}, 120, 120, 120, 120},
        {{KEY_LEFT}, 20, 120, 120, 120},
        {{KEY_RIGHT, KEY_DOWN}, 220, 220, 120, 120},
        {{KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN}, 20, 20, 120, 120},  // the first key wins
        {{KEY_S, KEY_X}, 120, 120, 20, 220},
        {{KEY_S, KEY_D, KEY_E, KEY_X}, 120, 120, 20, 20},
        {{KEY_D, KEY_E}, 120, 120, 220, 20},
    };
    for (const Case &c : cases) {
        SetUp();
        for (int k : c.held) key[k] = 1;
        SCOPED_TRACE(c.held.size());
        EXPECT_EQ(get6502memory(POT0), c.pot0);
        EXPECT_EQ(get6502memory(POT1), c.pot1);
        EXPECT_EQ(get6502memory(POT2), c.pot2);
        EXPECT_EQ(get6502memory(POT3), c.pot3);
    }
}

TEST_F(PokeyTest, ControllerTwoReadsTheKeyboardWhateverTheController) {
    key[KEY_S] = 1;
    key[KEY_E] = 1;
    key[KEY_LEFT] = 1;
    whichcon = 2;
    EXPECT_EQ(get6502memory(POT0), 120);
    EXPECT_EQ(get6502memory(POT2), 20);
    EXPECT_EQ(get6502memory(POT3), 20);
}

TEST_F(PokeyTest, MouseAndJoystickPotsAreLimited) {
    struct Case {
        int whichcon, x, y;
        uint8_t pot0, pot1;
    };
    const Case cases[] = {
        {2, 0, 0, 120, 120},
        {2, 300, -240, 227, 1},  // 150 + 120 limited; -120 + 120 = 0 reads as 1
        {2, -3, 3, 119, 121},    // halved toward zero
        {2, 213, 214, 226, 227},
        {1, 128, -128, 227, 1},
        {1, 0, 107, 120, 227},
        {1, -119, -120, 1, 1},
    };
    for (const Case &c : cases) {
        SetUp();
        whichcon = c.whichcon;
        if (c.whichcon == 2) {
            mdx = c.x, mdy = c.y;
        } else {
            joy[0].stick[0].axis[0].pos = c.x;
            joy[0].stick[0].axis[1].pos = c.y;
        }
        SCOPED_TRACE(testing::Message() << "controller " << c.whichcon << " " << c.x << "," << c.y);
        EXPECT_EQ(get6502memory(POT0), c.pot0);
        EXPECT_EQ(get6502memory(POT1), c.pot1);
    }
}

TEST_F(PokeyTest, KeypadLatchWithTheInterruptEnabledThenDisabled) {
    inside_nmi();
    put6502memory(IRQEN, 0x40);
    EXPECT_EQ(irq_pending, 0);  // enabling with no key waiting requests nothing
    EXPECT_EQ(get6502memory(IRQST), 0xFF);

    keypad_latch(10);  // the keypad code of host key 5
    EXPECT_EQ(kbcode, 10);
    EXPECT_EQ(gameImage[KBCODE], 0x14);
    EXPECT_EQ(get6502memory(KBCODE), 0x14);
    EXPECT_EQ(get6502memory(IRQST), 0xBF);
    EXPECT_EQ(get6502memory(SKSTAT), 0x00);
    EXPECT_EQ(irq_pending, 1);

    irq_pending = 0;
    put6502memory(IRQEN, 0x00);
    EXPECT_EQ(get6502memory(IRQST), 0xFF);
    EXPECT_EQ(irqen, 0x00);
    EXPECT_EQ(irq_pending, 0);
}

// One host key waiting for the key poll, through Allegro's keyboard hooks.
int waiting_key = 0;
int hook_keypressed() { return waiting_key != 0; }
int hook_readkey() { return std::exchange(waiting_key, 0); }

TEST_F(PokeyTest, EnablingDeliversAKeyAlreadyWaiting) {
    install_keyboard_hooks(hook_keypressed, hook_readkey);
    inside_nmi();
    put6502memory(IRQEN, 0xC0);  // nothing waiting: only irqen changes
    EXPECT_EQ(irqen, 0xC0);
    EXPECT_EQ(irqst, 0xFF);
    EXPECT_EQ(irq_pending, 0);
    EXPECT_EQ(kbcode, 0);

    put6502memory(IRQEN, 0x00);
    waiting_key = (KEY_5 << 8) | '5';
    put6502memory(IRQEN, 0x40);
    EXPECT_EQ(waiting_key, 0);
    EXPECT_EQ(kbcode, 10);
    EXPECT_EQ(gameImage[KBCODE], 0x14);
    EXPECT_EQ(irqst, 0xBF);
    EXPECT_EQ(irq_pending, 1);
    remove_keyboard();
}

TEST_F(PokeyTest, KeyWithoutKeypadMeaning) {
    gameImage[KBCODE] = 0x14;
    inside_nmi();
    put6502memory(IRQEN, 0xC0);
    keypad_latch(0);
    EXPECT_EQ(get6502memory(SKSTAT), 0x04);
    EXPECT_EQ(get6502memory(KBCODE), 0x14);  // the last keypad key stays
    EXPECT_EQ(irqst, 0xFF);
    EXPECT_EQ(irq_pending, 1);  // still an interrupt while a source is enabled

    irq_pending = 0;
    put6502memory(IRQEN, 0x00);
    keypad_latch(7);
    EXPECT_EQ(irq_pending, 0);  // latched and pending, but not requested
    EXPECT_EQ(irqst, 0xBF);
}

TEST_F(PokeyTest, DisablingOneSourceWithdrawsOnlyItsRequest) {
    irqst = 0x3F;  // break and keyboard pending
    put6502memory(IRQEN, 0x40);
    EXPECT_EQ(irqst, 0xBF);
    put6502memory(IRQEN, 0x80);
    EXPECT_EQ(irqst, 0xFF);
}

// Each host input of a lower fire button presses the break key once when it goes down:
// holding it or letting it go asks for nothing more, and the request stays in IRQST until
// the handler acknowledges it through IRQEN.
TEST_F(PokeyTest, LowerFireButtonsPressTheBreakKeyOnce) {
    struct Input {
        const char *name;
        void (*set)(int down);
    };
    const Input inputs[] = {
        {"Alt", [](int down) { key[KEY_ALT] = down; }},
        {"AltGr", [](int down) { key[KEY_ALTGR] = down; }},
        {"right mouse button", [](int down) { mouse_b = down ? 2 : 0; }},
        {"joystick button 2", [](int down) { joy[0].button[1].b = down; }},
        {"A (controller 2)", [](int down) { key[KEY_A] = down; }},
    };
    for (const Input &input : inputs) {
        SetUp();
        SCOPED_TRACE(input.name);
        inside_nmi();
        put6502memory(IRQEN, 0x80);
        input.set(1);
        scan_lower_buttons();
        EXPECT_EQ(get6502memory(IRQST), 0x7F);
        EXPECT_EQ(irq_pending, 1);
        irq_pending = 0;
        scan_lower_buttons();
        input.set(0);
        scan_lower_buttons();
        EXPECT_EQ(irq_pending, 0);
        EXPECT_EQ(get6502memory(IRQST), 0x7F);
        put6502memory(IRQEN, 0x00);
        put6502memory(IRQEN, 0x80);
        EXPECT_EQ(get6502memory(IRQST), 0xFF);
    }
}

TEST_F(PokeyTest, BreakKeyWithoutItsInterruptAndTheUpperButtons) {
    inside_nmi();
    put6502memory(IRQEN, 0x40);  // keypad only
    key[KEY_ALT] = 1;
    scan_lower_buttons();
    EXPECT_EQ(irq_pending, 0);
    EXPECT_EQ(irqst, 0x7F);  // latched, not requested; the next IRQEN write withdraws it
    put6502memory(IRQEN, 0x40);
    EXPECT_EQ(irqst, 0xFF);

    SetUp();
    inside_nmi();
    put6502memory(IRQEN, 0xC0);
    key[KEY_SPACE] = 1;
    mouse_b = 1;
    joy[0].button[0].b = 1;
    scan_lower_buttons();
    EXPECT_EQ(irq_pending, 0);
    EXPECT_EQ(irqst, 0xFF);
}

TEST_F(PokeyTest, PageRepeatsAndIgnoredWrites) {
    std::srand(77);
    uint8_t expected = std::rand() & 0xFF;
    random_seed(77);
    EXPECT_EQ(get6502memory(0xE81A), expected);  // a RANDOM read

    put6502memory(0xE81E, 0xC0);  // IRQEN repeat: nothing
    EXPECT_EQ(irqen, 0);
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
