// The table of host key names shared by the input script and the key map of the settings
// file: one spelling for every key either of them can name.
#include "host/keynames.h"

#include <allegro.h>

#include <cstring>
#include <strings.h>

namespace {
// Ties each key's spelling to its Allegro scancode and character, and searches that one table in
// both directions: find_key goes from text to an entry, key_name from a scancode back to the
// spelling. Both scan from the top and return pointers into constant static data, so callers free
// nothing and may keep the result. Some spellings differ from Allegro's: KEY_COLON is "SEMICOLON",
// and KEY_5_PAD is "PAD5".
constexpr KeyName key_names[] = {
    {"A", KEY_A, 'a'}, {"B", KEY_B, 'b'}, {"C", KEY_C, 'c'}, {"D", KEY_D, 'd'},
    {"E", KEY_E, 'e'}, {"F", KEY_F, 'f'}, {"G", KEY_G, 'g'}, {"H", KEY_H, 'h'},
    {"I", KEY_I, 'i'}, {"J", KEY_J, 'j'}, {"K", KEY_K, 'k'}, {"L", KEY_L, 'l'},
    {"M", KEY_M, 'm'}, {"N", KEY_N, 'n'}, {"O", KEY_O, 'o'}, {"P", KEY_P, 'p'},
    {"Q", KEY_Q, 'q'}, {"R", KEY_R, 'r'}, {"S", KEY_S, 's'}, {"T", KEY_T, 't'},
    {"U", KEY_U, 'u'}, {"V", KEY_V, 'v'}, {"W", KEY_W, 'w'}, {"X", KEY_X, 'x'},
    {"Y", KEY_Y, 'y'}, {"Z", KEY_Z, 'z'},
    {"0", KEY_0, '0'}, {"1", KEY_1, '1'}, {"2", KEY_2, '2'}, {"3", KEY_3, '3'},
    {"4", KEY_4, '4'}, {"5", KEY_5, '5'}, {"6", KEY_6, '6'}, {"7", KEY_7, '7'},
    {"8", KEY_8, '8'}, {"9", KEY_9, '9'},
    {"F1", KEY_F1, 0}, {"F2", KEY_F2, 0}, {"F3", KEY_F3, 0}, {"F4", KEY_F4, 0},
    {"F5", KEY_F5, 0}, {"F6", KEY_F6, 0}, {"F7", KEY_F7, 0}, {"F8", KEY_F8, 0},
    {"F9", KEY_F9, 0}, {"F10", KEY_F10, 0}, {"F11", KEY_F11, 0}, {"F12", KEY_F12, 0},
    {"ESC", KEY_ESC, 27}, {"ENTER", KEY_ENTER, 13}, {"SPACE", KEY_SPACE, ' '},
    {"TAB", KEY_TAB, 9}, {"BACKSPACE", KEY_BACKSPACE, 8},
    {"LEFT", KEY_LEFT, 0}, {"RIGHT", KEY_RIGHT, 0}, {"UP", KEY_UP, 0}, {"DOWN", KEY_DOWN, 0},
    {"LCONTROL", KEY_LCONTROL, 0}, {"RCONTROL", KEY_RCONTROL, 0},
    {"LSHIFT", KEY_LSHIFT, 0}, {"RSHIFT", KEY_RSHIFT, 0},
    {"ALT", KEY_ALT, 0}, {"ALTGR", KEY_ALTGR, 0},
    {"PAUSE", KEY_PAUSE, 0}, {"ASTERISK", KEY_ASTERISK, '*'},
    {"MINUS", KEY_MINUS, '-'}, {"EQUALS", KEY_EQUALS, '='},
    {"OPENBRACE", KEY_OPENBRACE, '['}, {"CLOSEBRACE", KEY_CLOSEBRACE, ']'},
    {"SEMICOLON", KEY_COLON, ';'}, {"QUOTE", KEY_QUOTE, '\''}, {"BACKSLASH", KEY_BACKSLASH, '\\'},
    {"COMMA", KEY_COMMA, ','}, {"STOP", KEY_STOP, '.'}, {"SLASH", KEY_SLASH, '/'},
    {"TILDE", KEY_TILDE, '`'},
    {"INSERT", KEY_INSERT, 0}, {"DEL", KEY_DEL, 0}, {"HOME", KEY_HOME, 0}, {"END", KEY_END, 0},
    {"PGUP", KEY_PGUP, 0}, {"PGDN", KEY_PGDN, 0},
    {"PAD0", KEY_0_PAD, 0}, {"PAD1", KEY_1_PAD, 0}, {"PAD2", KEY_2_PAD, 0}, {"PAD3", KEY_3_PAD, 0},
    {"PAD4", KEY_4_PAD, 0}, {"PAD5", KEY_5_PAD, 0}, {"PAD6", KEY_6_PAD, 0}, {"PAD7", KEY_7_PAD, 0},
    {"PAD8", KEY_8_PAD, 0}, {"PAD9", KEY_9_PAD, 0},
    {"PADSLASH", KEY_SLASH_PAD, '/'}, {"PADMINUS", KEY_MINUS_PAD, '-'}, {"PADPLUS", KEY_PLUS_PAD, '+'},
    {"PADDEL", KEY_DEL_PAD, 0}, {"PADENTER", KEY_ENTER_PAD, 13},
};
}  // namespace

const KeyName *find_key(std::string_view name) {
    for (const KeyName &k : key_names) {
        // The lengths must agree first, because strncasecmp compares only name.size() characters:
        // without that test "F1" would also match "F10", and an empty name would match the first
        // entry. Passing the size also means the view needs no terminating zero. So "f10" finds
        // F10, while "F" finds the letter key.
        if (name.size() == std::strlen(k.name) && strncasecmp(name.data(), k.name, name.size()) == 0)
            return &k;
    }
    return nullptr;
}

// Gives the table's own spelling, so find_key on the result leads back to the same scancode.
const char *key_name(int scancode) {
    for (const KeyName &k : key_names) {
        // Scancodes are unique in the table; if two entries shared one, the earlier spelling would
        // win.
        if (k.scancode == scancode) return k.name;
    }
    return nullptr;
}
