// Names of host keys as the input script and the settings file write them: Allegro 4.4's
// KEY_ names without the prefix ("F8", "LCONTROL", "PAD5"), matched without regard to case.
// Implemented in keynames.cpp.
#pragma once
#include <string_view>

struct KeyName {
    const char *name;
    int scancode;  // Allegro's KEY_ number
    int ascii;     // the character readkey gives with it, 0 for none
};

// The key of that name, or nullptr.
const KeyName *find_key(std::string_view name);

// The name of a scancode, or nullptr for a key without one.
const char *key_name(int scancode);
