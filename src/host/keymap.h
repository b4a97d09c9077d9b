// The key map: which host keys press each console key and move each controller's stick and
// fire button, and the hot keys no binding may take. Implemented in keymap.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Everything a host key can be bound to, in the order the settings file lists them: the
// keypad, and each controller's stick, upper fire button and lower fire button.
enum class ConsoleInput : uint8_t {
    key_1, key_2, key_3, key_4, key_5, key_6, key_7, key_8, key_9, key_0,
    key_star, key_hash, key_start, key_pause, key_reset,
    c1_up, c1_down, c1_left, c1_right, c1_fire, c1_lower,
    c2_up, c2_down, c2_left, c2_right, c2_fire, c2_lower,
    count,
};
inline constexpr int CONSOLE_INPUTS = static_cast<int>(ConsoleInput::count);
inline constexpr int KEYS_PER_INPUT = 4;

// The setting's name in the settings file ("key.start", "c1.fire"), and the input of a
// name (false when there is none).
const char *console_input_setting(ConsoleInput input);
bool console_input_named(std::string_view setting, ConsoleInput &input);

// The table every player starts with: the digits and the numeric keypad's, Enter and F1
// for Start, F2 and Pause for Pause, F3 Reset, F5 and the numeric keypad's / for #, its *
// and F6 for *; the arrows, Space and
// either Alt (the lower button) for controller 1, S D E X, either Ctrl and A for controller 2.
void keymap_reset_to_defaults();

// Binds the blank-separated key names in `keys` to the input, in place of its keys.
// Refuses (false, the map unchanged, `error` saying why) an unknown name, more than
// KEYS_PER_INPUT keys, a hot key, or a key that already presses another console key.
bool keymap_bind(ConsoleInput input, std::string_view keys, std::string &error);

// The input's keys in the default table.
const char *keymap_default_keys(ConsoleInput input);

// The input's keys as the settings file writes them ("ENTER F1").
std::string keymap_keys_text(ConsoleInput input);

// The keypad code a host key press gives (Part of do_keys), 0 for none.
uint8_t keymap_keypad_code(int scancode);

// True while any key bound to the input is held.
bool keymap_held(ConsoleInput input);

// The hot key's action when the scancode is one ("switching the controller"), else nullptr.
const char *hot_key_action(int scancode);
