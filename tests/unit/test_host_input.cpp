// The host's controllers as the chips see them: the keyboard, mouse and joystick turned
// into the triggers, lower fire buttons and pots of the host seam, for each controller
// choice (the chips' side is tested through a host of the tests' own, test_host.h).
#include <allegro.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "host/input.h"

namespace {
constexpr int KEYS_USED[] = {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, KEY_S, KEY_D, KEY_E, KEY_X,
                             KEY_ALT, KEY_ALTGR, KEY_A, KEY_SPACE};

class HostInputTest : public testing::Test {
protected:
    void SetUp() override { release_all(); }
    void TearDown() override { release_all(); }
    static void release_all() {
        for (int k : KEYS_USED) key[k] = 0;
        key_shifts = 0;
        mouse_b = 0;
        mdx = mdy = 0;
        joy[0].button[0].b = joy[0].button[1].b = 0;
        joy[0].stick[0].axis[0].pos = joy[0].stick[0].axis[1].pos = 0;
        whichcon = 0;
    }
};

// Controller 1's trigger is Space, the left mouse button or the first joystick button,
// whatever controller is chosen; controller 2's is Ctrl; the console's other two
// controllers are never plugged in.
TEST_F(HostInputTest, TriggersFromKeysMouseAndJoystick) {
    struct Source { const char *name; void (*press)(); };
    const Source sources[] = {
        {"space", [] { key[KEY_SPACE] = 1; }},
        {"mouse", [] { mouse_b = 1; }},
        {"joystick", [] { joy[0].button[0].b = 1; }},
    };
    for (int controller = 0; controller < 3; ++controller) {
        for (const Source &s : sources) {
            SCOPED_TRACE(std::string(s.name) + " with controller " + std::to_string(controller));
            whichcon = controller;
            s.press();
            EXPECT_TRUE(host_trigger_held(0));
            EXPECT_FALSE(host_trigger_held(1));
            release_all();
            EXPECT_FALSE(host_trigger_held(0));
        }
    }
    mouse_b = 2;  // the right button is no trigger
    EXPECT_FALSE(host_trigger_held(0));
    key_shifts = KB_CTRL_FLAG;
    EXPECT_TRUE(host_trigger_held(1));
    EXPECT_FALSE(host_trigger_held(0));
    key_shifts = KB_SHIFT_FLAG;
    EXPECT_FALSE(host_trigger_held(1));
    key[KEY_SPACE] = 1;
    key_shifts = KB_CTRL_FLAG;
    EXPECT_FALSE(host_trigger_held(2));
    EXPECT_FALSE(host_trigger_held(3));
}

TEST_F(HostInputTest, KeyboardPots) {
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
        release_all();
        for (int k : c.held) key[k] = 1;
        SCOPED_TRACE(c.held.size());
        EXPECT_EQ(host_pot_position(0), c.pot0);
        EXPECT_EQ(host_pot_position(1), c.pot1);
        EXPECT_EQ(host_pot_position(2), c.pot2);
        EXPECT_EQ(host_pot_position(3), c.pot3);
    }
}

TEST_F(HostInputTest, ControllerTwoReadsTheKeyboardWhateverTheController) {
    key[KEY_S] = 1;
    key[KEY_E] = 1;
    key[KEY_LEFT] = 1;
    whichcon = 2;
    EXPECT_EQ(host_pot_position(0), 120);
    EXPECT_EQ(host_pot_position(2), 20);
    EXPECT_EQ(host_pot_position(3), 20);
}

TEST_F(HostInputTest, MouseAndJoystickPotsAreLimited) {
    struct Case {
        int controller, x, y;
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
        release_all();
        whichcon = c.controller;
        if (c.controller == 2) {
            mdx = c.x, mdy = c.y;
        } else {
            joy[0].stick[0].axis[0].pos = c.x;
            joy[0].stick[0].axis[1].pos = c.y;
        }
        SCOPED_TRACE(testing::Message() << "controller " << c.controller << " " << c.x << "," << c.y);
        EXPECT_EQ(host_pot_position(0), c.pot0);
        EXPECT_EQ(host_pot_position(1), c.pot1);
    }
}

// Controller 1's lower fire button is either Alt, the right mouse button or joystick button
// 2; controller 2's is A. The upper buttons are none of them.
TEST_F(HostInputTest, LowerFireButtonsFromKeysMouseAndJoystick) {
    struct Input { const char *name; void (*set)(int down); int controller; };
    const Input inputs[] = {
        {"Alt", [](int down) { key[KEY_ALT] = down; }, 0},
        {"AltGr", [](int down) { key[KEY_ALTGR] = down; }, 0},
        {"right mouse button", [](int down) { mouse_b = down ? 2 : 0; }, 0},
        {"joystick button 2", [](int down) { joy[0].button[1].b = down; }, 0},
        {"A (controller 2)", [](int down) { key[KEY_A] = down; }, 1},
        {"Space", [](int down) { key[KEY_SPACE] = down; }, -1},
        {"left mouse button", [](int down) { mouse_b = down ? 1 : 0; }, -1},
        {"joystick button 1", [](int down) { joy[0].button[0].b = down; }, -1},
    };
    for (const Input &input : inputs) {
        SCOPED_TRACE(input.name);
        input.set(1);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(host_lower_button_held(c), c == input.controller) << c;
        input.set(0);
        for (int c = 0; c < 4; ++c) EXPECT_FALSE(host_lower_button_held(c)) << c;
    }
}
}  // namespace
