// The key map from host keys to console inputs: the keypad keys that do_keys latches, and
// the stick directions and fire buttons that the pot and trigger reads ask about. The
// keypad side is kept as a table by scancode, so that a key press costs one look-up.
#include "host/keymap.h"

#include <allegro.h>

#include <array>
#include <cstring>

#include "host/keynames.h"

namespace {
struct InputInfo {
    const char *setting;
    uint8_t keypad_code;        // 0 for the stick and fire inputs
    const char *default_keys;
};

// In ConsoleInput order. The keypad codes are those the console's keypad scan reports.
constexpr std::array<InputInfo, CONSOLE_INPUTS> inputs = {{
    {"key.1", 15, "1 PAD1"}, {"key.2", 14, "2 PAD2"}, {"key.3", 13, "3 PAD3"}, {"key.4", 11, "4 PAD4"},
    {"key.5", 10, "5 PAD5"}, {"key.6", 9, "6 PAD6"},  {"key.7", 7, "7 PAD7"},  {"key.8", 6, "8 PAD8"},
    {"key.9", 5, "9 PAD9"},  {"key.0", 2, "0 PAD0"},
    {"key.star", 3, "ASTERISK F6"}, {"key.hash", 1, "F5 PADSLASH"}, {"key.start", 12, "ENTER F1"},
    {"key.pause", 8, "F2 PAUSE"},   {"key.reset", 4, "F3"},
    {"c1.up", 0, "UP"}, {"c1.down", 0, "DOWN"}, {"c1.left", 0, "LEFT"}, {"c1.right", 0, "RIGHT"},
    {"c1.fire", 0, "SPACE"}, {"c1.lower", 0, "ALT ALTGR"},
    {"c2.up", 0, "E"}, {"c2.down", 0, "X"}, {"c2.left", 0, "S"}, {"c2.right", 0, "D"},
    {"c2.fire", 0, "LCONTROL RCONTROL"}, {"c2.lower", 0, "A"},
}};

struct HotKey {
    int scancode;
    const char *action;
};

constexpr HotKey hot_keys[] = {
    {KEY_ESC, "ending the run"},      {KEY_F4, "ending the run"},
    {KEY_F7, "the sound visualiser"}, {KEY_F8, "switching the controller"},
    {KEY_F9, "fast-forward"},         {KEY_F12, "the screenshot"},
    {KEY_F10, "the state slots"},     {KEY_F11, "loading a state"},
    {KEY_BACKSPACE, "rewinding"},
};

struct Binding {
    std::array<int, KEYS_PER_INPUT> scancodes{};
    int count = 0;
};

std::array<Binding, CONSOLE_INPUTS> bindings;
std::array<uint8_t, KEY_MAX> keypad_code_by_scancode{};

const InputInfo &info(ConsoleInput input) { return inputs[static_cast<size_t>(input)]; }

void rebuild_keypad_table() {
    keypad_code_by_scancode.fill(0);
    for (int i = 0; i < CONSOLE_INPUTS; ++i) {
        if (!inputs[i].keypad_code) continue;
        for (int k = 0; k < bindings[i].count; ++k)
            keypad_code_by_scancode[bindings[i].scancodes[k]] = inputs[i].keypad_code;
    }
}

// The keypad input other than `input` that the scancode presses, or -1.
int keypad_input_using(int scancode, ConsoleInput input) {
    for (int i = 0; i < CONSOLE_INPUTS; ++i) {
        if (i == static_cast<int>(input) || !inputs[i].keypad_code) continue;
        for (int k = 0; k < bindings[i].count; ++k)
            if (bindings[i].scancodes[k] == scancode) return i;
    }
    return -1;
}
}  // namespace

const char *console_input_setting(ConsoleInput input) { return info(input).setting; }

bool console_input_named(std::string_view setting, ConsoleInput &input) {
    for (int i = 0; i < CONSOLE_INPUTS; ++i) {
        if (setting == inputs[i].setting) {
            input = static_cast<ConsoleInput>(i);
            return true;
        }
    }
    return false;
}

void keymap_reset_to_defaults() {
    for (Binding &b : bindings) b.count = 0;
    std::string unused;
    for (int i = 0; i < CONSOLE_INPUTS; ++i)
        keymap_bind(static_cast<ConsoleInput>(i), inputs[i].default_keys, unused);
}

bool keymap_bind(ConsoleInput input, std::string_view keys, std::string &error) {
    Binding wanted;
    size_t pos = 0;
    while (pos < keys.size()) {
        size_t start = keys.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) break;
        size_t end = keys.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = keys.size();
        std::string_view name = keys.substr(start, end - start);
        pos = end;
        const KeyName *k = find_key(name);
        if (!k) {
            error = "unknown key name " + std::string(name);
            return false;
        }
        if (const char *action = hot_key_action(k->scancode)) {
            error = std::string(k->name) + " is the hot key for " + action + ", so it cannot be bound to " +
                    info(input).setting;
            return false;
        }
        if (info(input).keypad_code) {
            int other = keypad_input_using(k->scancode, input);
            if (other >= 0) {
                error = std::string(k->name) + " is already bound to " + inputs[other].setting +
                        ", so it cannot be bound to " + info(input).setting;
                return false;
            }
        }
        if (wanted.count == KEYS_PER_INPUT) {
            error = "more than " + std::to_string(KEYS_PER_INPUT) + " keys for " + info(input).setting;
            return false;
        }
        wanted.scancodes[wanted.count++] = k->scancode;
    }
    bindings[static_cast<size_t>(input)] = wanted;
    rebuild_keypad_table();
    return true;
}

const char *keymap_default_keys(ConsoleInput input) { return info(input).default_keys; }

std::string keymap_keys_text(ConsoleInput input) {
    std::string text;
    const Binding &b = bindings[static_cast<size_t>(input)];
    for (int k = 0; k < b.count; ++k) {
        if (!text.empty()) text += ' ';
        text += key_name(b.scancodes[k]);
    }
    return text;
}

uint8_t keymap_keypad_code(int scancode) {
    return scancode > 0 && scancode < KEY_MAX ? keypad_code_by_scancode[scancode] : 0;
}

namespace {
// Allegro keeps the modifier keys in key_shifts as well as in key[], and a driver may set
// only the flag, which does not tell the left key from the right one.
int shift_flag_of(int scancode) {
    switch (scancode) {
    case KEY_LCONTROL:
    case KEY_RCONTROL:
        return KB_CTRL_FLAG;
    case KEY_LSHIFT:
    case KEY_RSHIFT:
        return KB_SHIFT_FLAG;
    case KEY_ALT:
        return KB_ALT_FLAG;
    default:
        return 0;
    }
}
}  // namespace

bool keymap_held(ConsoleInput input) {
    const Binding &b = bindings[static_cast<size_t>(input)];
    for (int k = 0; k < b.count; ++k) {
        int scancode = b.scancodes[k];
        if (key[scancode] || (key_shifts & shift_flag_of(scancode))) return true;
    }
    return false;
}

const char *hot_key_action(int scancode) {
    for (const HotKey &h : hot_keys)
        if (h.scancode == scancode) return h.action;
    return nullptr;
}

namespace {
// Every run starts from the default table; the settings file rebinds over it.
const bool defaults_bound = (keymap_reset_to_defaults(), true);
}  // namespace
