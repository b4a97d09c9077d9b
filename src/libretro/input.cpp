// The front end's controllers turned into the console's. Each port's RetroPad is one
// controller: the d-pad and the left analogue stick its stick (POT2k, POT2k+1), B the upper
// fire button (TRIGk), A the lower one (POKEY's break key), Start and Select the Start and
// Pause keys, X, Y, L, R, L2 and R2 six keypad keys; the keyboard's digits, * and # (and the
// numeric keypad's) are the keypad. The state is read once a frame and held through it,
// as the chips ask for it at the moments they read it. Keys are presses: each goes into a
// small queue, and the key poll takes one at a time, as it takes a keyboard's.
#include "libretro/input.h"

#include <array>
#include <iterator>

#include "core/chips/pokey.h"
#include "core/machine.h"

namespace {
// The pot counts the BIOS reads: the centre, and the ends a full deflection reaches (the
// program's joystick gives the same for the same position).
constexpr int POT_CENTRE = 120;
constexpr int POT_MIN = 1;
constexpr int POT_MAX = 227;
constexpr int STICK_TRAVEL = 128;       // a full deflection, in pot counts from the centre
constexpr int ANALOG_FULL = 32768;

struct KeypadButton {
    unsigned id;
    uint8_t code;
    const char *description;
};

constexpr std::array<KeypadButton, 8> keypad_buttons = {{
    {RETRO_DEVICE_ID_JOYPAD_START, keypad::START, "Start"},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, keypad::PAUSE, "Pause"},
    {RETRO_DEVICE_ID_JOYPAD_Y, keypad::STAR, "Keypad *"},
    {RETRO_DEVICE_ID_JOYPAD_X, keypad::HASH, "Keypad #"},
    {RETRO_DEVICE_ID_JOYPAD_L, keypad::ONE, "Keypad 1"},
    {RETRO_DEVICE_ID_JOYPAD_R, keypad::TWO, "Keypad 2"},
    {RETRO_DEVICE_ID_JOYPAD_L2, keypad::THREE, "Keypad 3"},
    {RETRO_DEVICE_ID_JOYPAD_R2, keypad::FOUR, "Keypad 4"},
}};

struct Port {
    uint8_t pot[2] = {POT_CENTRE, POT_CENTRE};
    bool upper = false;
    bool lower = false;
    uint16_t buttons = 0;  // last frame's, for the presses
};

std::array<Port, LIBRETRO_PORTS> ports;
int dead_zone = 0;  // in the stick's pot counts

// The key queue: a key pressed between two polls waits here.
constexpr size_t KEY_QUEUE = 16;
std::array<uint8_t, KEY_QUEUE> key_queue;
size_t key_head = 0;
size_t key_count = 0;

bool take_key(uint8_t &code) {
    if (key_count == 0) return false;
    code = key_queue[key_head];
    key_head = (key_head + 1) % KEY_QUEUE;
    --key_count;
    return true;
}

void poll_keys() {
    uint8_t code;
    if (take_key(code)) keypad_latch(code);
}

bool trigger_held(int trigger) { return trigger < LIBRETRO_PORTS && ports[trigger].upper; }
bool lower_button_held(int controller) { return controller < LIBRETRO_PORTS && ports[controller].lower; }
uint8_t pot_position(int pot) {
    return pot < 2 * LIBRETRO_PORTS ? ports[pot / 2].pot[pot % 2] : uint8_t{228};  // nothing plugged in
}

int limit_pot(int value) { return value < POT_MIN ? POT_MIN : value > POT_MAX ? POT_MAX : value; }

// One axis: the d-pad at the stick's ends, else the analogue stick in proportion.
uint8_t axis_pot(bool low, bool high, int16_t analog) {
    int offset;
    if (low) offset = -STICK_TRAVEL;
    else if (high) offset = STICK_TRAVEL;
    else {
        const int scaled = analog * STICK_TRAVEL;
        offset = (scaled + (scaled < 0 ? -ANALOG_FULL / 2 : ANALOG_FULL / 2)) / ANALOG_FULL;
        if (offset >= -dead_zone && offset <= dead_zone) offset = 0;
    }
    return static_cast<uint8_t>(limit_pot(POT_CENTRE + offset));
}

uint16_t read_buttons(retro_input_state_t state, unsigned port) {
    uint16_t bits = 0;
    for (unsigned id = 0; id <= RETRO_DEVICE_ID_JOYPAD_R2; ++id)
        if (state(port, RETRO_DEVICE_JOYPAD, 0, id)) bits = static_cast<uint16_t>(bits | 1u << id);
    return bits;
}

bool held(uint16_t bits, unsigned id) { return bits >> id & 1; }

// The keyboard's keys of the keypad: the digits, * and # (typed with Shift on 8 and 3 too),
// and the numeric keypad's digits, * and / (for #, which it lacks).
uint8_t keyboard_keypad_code(unsigned keycode, uint32_t character, uint16_t modifiers) {
    constexpr std::array<uint8_t, 10> digits = {keypad::ZERO, keypad::ONE,   keypad::TWO,  keypad::THREE,
                                                keypad::FOUR, keypad::FIVE,  keypad::SIX,  keypad::SEVEN,
                                                keypad::EIGHT, keypad::NINE};
    if (character == '*' || keycode == RETROK_ASTERISK || keycode == RETROK_KP_MULTIPLY) return keypad::STAR;
    if (character == '#' || keycode == RETROK_HASH || keycode == RETROK_KP_DIVIDE) return keypad::HASH;
    const bool shift = modifiers & RETROKMOD_SHIFT;
    if (shift && keycode == RETROK_8) return keypad::STAR;
    if (shift && keycode == RETROK_3) return keypad::HASH;
    if (keycode >= RETROK_0 && keycode <= RETROK_9 && (!shift || character == keycode)) return digits[keycode - RETROK_0];
    if (keycode >= RETROK_KP0 && keycode <= RETROK_KP9) return digits[keycode - RETROK_KP0];
    return 0;
}

void keyboard_event(bool down, unsigned keycode, uint32_t character, uint16_t modifiers) {
    if (!down) return;
    if (uint8_t code = keyboard_keypad_code(keycode, character, modifiers)) libretro_input_queue_key(code);
}

// What each input of a port does, as the front end shows it.
struct PadInput {
    unsigned device, index, id;
    const char *description;
};
constexpr PadInput pad_inputs[] = {
    {RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Stick left"},
    {RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Stick up"},
    {RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Stick down"},
    {RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Stick right"},
    {RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Fire (upper button)"},
    {RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Fire (lower button)"},
    {RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, "Stick X"},
    {RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, "Stick Y"},
};
constexpr size_t PORT_INPUTS = std::size(pad_inputs) + std::size(keypad_buttons);

constexpr auto descriptors = [] {
    std::array<retro_input_descriptor, LIBRETRO_PORTS * PORT_INPUTS + 1> d{};  // the last ends the list
    size_t n = 0;
    for (unsigned port = 0; port < LIBRETRO_PORTS; ++port) {
        for (const PadInput &i : pad_inputs) d[n++] = {port, i.device, i.index, i.id, i.description};
        for (const KeypadButton &b : keypad_buttons) d[n++] = {port, RETRO_DEVICE_JOYPAD, 0, b.id, b.description};
    }
    return d;
}();

constexpr retro_controller_description controller_types[] = {
    {"5200 controller", RETRO_DEVICE_JOYPAD},
};
constexpr retro_controller_info controller_info[] = {
    {controller_types, 1}, {controller_types, 1}, {nullptr, 0},
};
}  // namespace

void libretro_input_announce(retro_environment_t environment) {
    environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor *>(descriptors.data()));
    environment(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info *>(controller_info));
    retro_keyboard_callback keyboard{keyboard_event};
    environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
}

void libretro_input_install() {
    ports = {};
    key_head = key_count = 0;
    host.trigger_held = trigger_held;
    host.lower_button_held = lower_button_held;
    host.pot_position = pot_position;
    host.poll_keys = poll_keys;
}

void libretro_input_set_dead_zone(int percent) { dead_zone = percent * STICK_TRAVEL / 100; }

void libretro_input_queue_key(uint8_t code) {
    if (key_count == KEY_QUEUE) return;  // a burst beyond the queue is dropped, newest first
    key_queue[(key_head + key_count) % KEY_QUEUE] = code;
    ++key_count;
}

void libretro_input_read_frame(retro_input_poll_t poll, retro_input_state_t state, bool after_a_frame) {
    poll();
    for (unsigned p = 0; p < LIBRETRO_PORTS; ++p) {
        Port &port = ports[p];
        const uint16_t now = read_buttons(state, p);
        const int16_t x = state(p, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X);
        const int16_t y = state(p, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y);
        port.pot[0] = axis_pot(held(now, RETRO_DEVICE_ID_JOYPAD_LEFT), held(now, RETRO_DEVICE_ID_JOYPAD_RIGHT), x);
        port.pot[1] = axis_pot(held(now, RETRO_DEVICE_ID_JOYPAD_UP), held(now, RETRO_DEVICE_ID_JOYPAD_DOWN), y);
        port.upper = held(now, RETRO_DEVICE_ID_JOYPAD_B);
        port.lower = held(now, RETRO_DEVICE_ID_JOYPAD_A);
        for (const KeypadButton &b : keypad_buttons)
            if (held(now, b.id) && !held(port.buttons, b.id)) libretro_input_queue_key(b.code);
        port.buttons = now;
    }
    if (after_a_frame) {
        poll_keys();
        scan_lower_buttons();
    }
}
