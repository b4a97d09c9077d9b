// Scripted host input for headless runs. A script is read once at start-up into a list of
// events keyed by frame number; each presented frame applies its events by writing the
// same Allegro globals the real drivers write (key[], key_shifts, mouse_b, joy[]), and key
// presses go to a queue that Allegro's keypressed/readkey read through keyboard hooks.
// The monitor's keys are a separate list, handed out only when the monitor asks for one.
//
//   # comment
//   FRAME press KEY          queue one key press for the key poll
//   FRAME down KEY           hold a key; FRAME up KEY releases it
//   FRAME mouse DX DY        mouse movement reported by the next mouse poll
//   FRAME mousebutton down   (or up) the left mouse button
//   FRAME mousebutton2 down  (or up) the right mouse button
//   FRAME joy X Y            joystick 1 stick position, -128..128
//   FRAME joybutton down     (or up) joystick 1 first button
//   FRAME joybutton2 down    (or up) joystick 1 second button
//   monitor TEXT             keys typed at the monitor's prompt, {ENTER} {ESC} {F4} ... for
//                            named keys, {SPACE} for a blank (plain blanks are skipped)
#include "host/script.h"
#include "core/machine.h"

#include <allegro.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/input.h"
#include "host/keynames.h"
#include "host/safe_read.h"
#include "host/sound.h"

namespace {

enum class EventKind { press, down, up, mouse, mouse_button, joy, joy_button };

struct ButtonEvent {
    const char *name;
    EventKind kind;
    int button;  // 0 the first (the left mouse button), 1 the second (the right one)
};

constexpr ButtonEvent button_events[] = {
    {"mousebutton", EventKind::mouse_button, 0},
    {"mousebutton2", EventKind::mouse_button, 1},
    {"joybutton", EventKind::joy_button, 0},
    {"joybutton2", EventKind::joy_button, 1},
};

const ButtonEvent *find_button_event(std::string_view name) {
    for (const ButtonEvent &b : button_events) {
        if (name == b.name) return &b;
    }
    return nullptr;
}

struct Event {
    int frame;
    EventKind kind;
    int a, b;  // buttons: a is down (1) or up (0), b the button
};

// By frame once loaded, same-frame events in file order (the sort is stable); `next_event`
// is the first of the frame last applied or after it, so that frame after frame each call
// starts where its events are.
std::vector<Event> events;
size_t next_event = 0;
// Presses waiting for the key poll: a fixed ring like Allegro's own key buffer, so that
// frames never allocate; a press that finds it full is dropped, as Allegro drops one.
struct KeyRing {
    std::array<int, 256> keys{};
    size_t head = 0, count = 0;
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    void push_back(int k) {
        if (count == keys.size()) return;
        keys[(head + count++) % keys.size()] = k;
    }
    int pop_front() {
        int k = keys[head];
        head = (head + 1) % keys.size();
        --count;
        return k;
    }
};
KeyRing key_queue;
std::deque<int> monitor_keys;    // keys waiting for the monitor
int monitor_waiting_key = -1;    // the key the monitor has seen but not taken
int pending_mdx = 0, pending_mdy = 0;

int script_keypressed() { return key_queue.empty() ? FALSE : TRUE; }

int script_readkey() {
    if (key_queue.empty()) return 0;
    return key_queue.pop_front();
}

void set_held(int scancode, bool down) {
    key[scancode] = down ? 1 : 0;
    bool ctrl = key[KEY_LCONTROL] || key[KEY_RCONTROL];
    bool shift = key[KEY_LSHIFT] || key[KEY_RSHIFT];
    bool alt = key[KEY_ALT] || key[KEY_ALTGR];
    key_shifts = (ctrl ? KB_CTRL_FLAG : 0) | (shift ? KB_SHIFT_FLAG : 0) | (alt ? KB_ALT_FLAG : 0);
}

bool parse_int(const char *text, int &out) {
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < -1000000 || v > 100000000) return false;
    out = static_cast<int>(v);
    return true;
}

// Turns the text of a "monitor" line into keys; false on an unknown {NAME}.
bool add_monitor_text(const char *text, std::string &error) {
    for (const char *p = text; *p; ++p) {
        if (*p == '{') {
            const char *close = std::strchr(p, '}');
            if (!close) {
                error = "unclosed { in monitor keys";
                return false;
            }
            const KeyName *k = find_key(std::string_view(p + 1, close - p - 1));
            if (!k) {
                error = "unknown key name in monitor keys";
                return false;
            }
            monitor_keys.push_back((k->scancode << 8) | k->ascii);
            p = close;
        } else if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            int scancode = 0;
            char name[2] = {static_cast<char>(*p), 0};
            if (const KeyName *k = find_key(name)) scancode = k->scancode;
            monitor_keys.push_back((scancode << 8) | static_cast<unsigned char>(*p));
        }
    }
    return true;
}

// A word of the script for a message: its start only, when it is long, and its control
// bytes as '?'.
std::string excerpt(const char *word) {
    constexpr size_t MOST = 40;
    std::string out(word, strnlen(word, MOST + 1));
    if (out.size() > MOST) out.replace(MOST, std::string::npos, "...");
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return out;
}

bool parse_line(char *line, std::string &error) {
    char *hash = std::strchr(line, '#');
    if (hash) *hash = '\0';
    char *words[5] = {};
    int count = 0;
    char *rest_after_first = nullptr;
    for (char *tok = std::strtok(line, " \t\r\n"); tok && count < 5; tok = std::strtok(nullptr, " \t\r\n")) {
        words[count++] = tok;
        if (count == 1 && std::strcmp(tok, "monitor") == 0) {
            rest_after_first = std::strtok(nullptr, "\r\n");
            break;
        }
    }
    if (count == 0) return true;
    if (std::strcmp(words[0], "monitor") == 0) {
        return add_monitor_text(rest_after_first ? rest_after_first : "", error);
    }
    Event ev{};
    if (!parse_int(words[0], ev.frame) || ev.frame < 0) {
        error = "expected a frame number";
        return false;
    }
    if (count < 3) {
        error = "expected: FRAME EVENT ARGUMENTS";
        return false;
    }
    std::string_view what = words[1];
    auto want_args = [&](int n) {
        if (count != 2 + n) {
            error = "wrong number of arguments";
            return false;
        }
        return true;
    };
    if (what == "press" || what == "down" || what == "up") {
        if (!want_args(1)) return false;
        const KeyName *k = find_key(words[2]);
        if (!k) {
            error = "unknown key name " + excerpt(words[2]);
            return false;
        }
        ev.kind = what == "press" ? EventKind::press : what == "down" ? EventKind::down : EventKind::up;
        ev.a = k->scancode;
        ev.b = k->ascii;
    } else if (what == "mouse" || what == "joy") {
        if (!want_args(2) || !parse_int(words[2], ev.a) || !parse_int(words[3], ev.b)) {
            if (error.empty()) error = "expected two numbers";
            return false;
        }
        ev.kind = what == "mouse" ? EventKind::mouse : EventKind::joy;
    } else if (const ButtonEvent *button = find_button_event(what)) {
        if (!want_args(1)) return false;
        std::string_view state = words[2];
        if (state != "down" && state != "up") {
            error = "expected down or up";
            return false;
        }
        ev.kind = button->kind;
        ev.a = state == "down";
        ev.b = button->button;
    } else {
        error = "unknown event " + excerpt(words[1]);
        return false;
    }
    events.push_back(ev);
    return true;
}

void apply(const Event &ev) {
    switch (ev.kind) {
    case EventKind::press:
        key_queue.push_back((ev.a << 8) | ev.b);
        break;
    case EventKind::down:
        set_held(ev.a, true);
        break;
    case EventKind::up:
        set_held(ev.a, false);
        break;
    case EventKind::mouse:
        pending_mdx += ev.a;
        pending_mdy += ev.b;
        break;
    case EventKind::mouse_button: {
        const int bit = 1 << ev.b;
        mouse_b = ev.a ? (mouse_b | bit) : (mouse_b & ~bit);
        break;
    }
    case EventKind::joy:
        num_joysticks = num_joysticks < 1 ? 1 : num_joysticks;
        joy[0].stick[0].axis[0].pos = ev.a;
        joy[0].stick[0].axis[1].pos = ev.b;
        break;
    case EventKind::joy_button:
        num_joysticks = num_joysticks < 1 ? 1 : num_joysticks;
        joy[0].button[ev.b].b = ev.a;
        break;
    }
}

constexpr int ESC_KEY = (KEY_ESC << 8) | 27;
}  // namespace

bool load_input_script(const char *path, std::string &error) {
    std::string text;
    SafeRead r;
    if (!safe_read_file(path, INPUT_SCRIPT_CAP, text, r)) {
        error = r.problem == ReadProblem::missing ? "cannot open the input script" : safe_read_reason(r);
        return false;
    }
    // Whole lines, however long: each is cut out of the text in place for parse_line.
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();  // ended by the string's own NUL
        else text[end] = '\0';
        ++number;
        std::string why;
        if (!parse_line(&text[start], why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        start = end + 1;
    }
    std::stable_sort(events.begin(), events.end(), [](const Event &x, const Event &y) { return x.frame < y.frame; });
    next_event = 0;
    return true;
}

void install_script_keyboard() { install_keyboard_hooks(script_keypressed, script_readkey); }

void apply_script_events(int frame_number) {
    const auto before = [](const Event &ev, int frame) { return ev.frame < frame; };
    if (next_event > 0 && events[next_event - 1].frame >= frame_number)  // an earlier frame again
        next_event = static_cast<size_t>(std::lower_bound(events.begin(), events.end(), frame_number, before) - events.begin());
    while (next_event < events.size() && events[next_event].frame < frame_number) ++next_event;
    for (size_t i = next_event; i < events.size() && events[i].frame == frame_number; ++i) apply(events[i]);
}

void script_mouse_mickeys(int *dx, int *dy) {
    *dx = pending_mdx;
    *dy = pending_mdy;
    pending_mdx = pending_mdy = 0;
}


void queue_monitor_keys(const int *keys, int count) {
    monitor_keys.assign(keys, keys + (count > 0 ? count : 0));
    monitor_waiting_key = -1;
}

// The monitor asks for keys only at its prompt, where the machine stands still.
bool monitor_keypressed() {
    if (!headless) {
        pause_sound_stream();
        return keypressed();
    }
    if (monitor_waiting_key < 0) {
        if (monitor_keys.empty()) {
            // Out of keys: Esc, which abandons a line being typed and quits at the prompt.
            monitor_waiting_key = ESC_KEY;
        } else {
            monitor_waiting_key = monitor_keys.front();
            monitor_keys.pop_front();
        }
    }
    return true;
}

int monitor_readkey() {
    if (!headless) {
        pause_sound_stream();
        // F12 saves the screen wherever the monitor waits, and is no key of its own.
        for (;;) {
            while (!keypressed()) rest(10);
            int k = readkey();
            if (k >> 8 != KEY_F12) return k;
            save_screen_dump();
        }
    }
    monitor_keypressed();
    int k = monitor_waiting_key;
    monitor_waiting_key = -1;
    return k;
}

void monitor_clear_keybuf() {
    if (!headless) {
        clear_keybuf();
        return;
    }
    monitor_waiting_key = -1;
}
