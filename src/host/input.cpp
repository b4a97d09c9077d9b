// Host input turned into console input. The chips ask for the triggers and the pots at the
// moment they are read: the keys, the mouse or the joystick give them, as the menu's
// controller choice says. The key poll takes one host key a frame and turns
// it into a keypad code or a hot-key action; the mouse poll measures the movement of the
// last frame; the joystick calibration walks the user through Allegro's steps and keeps
// the result in "joy.ini". Keys are matched by Allegro 4.4's KEY_ identities.
#include "host/input.h"
#include "core/machine.h"

#include <allegro.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <chrono>
#include <thread>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cpu/cpu6502.h"
#include "host/host.h"
#include "host/joystick.h"
#include "host/keymap.h"
#include "host/present.h"
#include "host/safe_read.h"
#include "host/safe_write.h"
#include "core/chips/pokey.h"
#include "host/screenshots.h"
#include "host/safe_read.h"
#include "host/safe_write.h"
#include "host/script.h"
#include "host/settings.h"
#include "host/sound.h"
#include "host/states.h"
#include "host/x11_present.h"
#include "core/chips/beam.h"
#include "core/video/palette.h"

int mdx, mdy;

namespace {

constexpr int MESSAGE_COLOUR = 15;
constexpr int END_OF_RUN_BUDGET = 20;
constexpr int CALIBRATION_HOLD_Y = 224;

constexpr const char *controller_messages[3] = {
    "Controller is now Keyboard.",
    "Controller is now Joystick.",
    "Controller is now Mouse.",
};

// The hot keys' messages are drawn over the running game for two seconds, at the picture's
// scale, as the state keys' are; a headless run's pictures are the console's alone.
void say_on_picture(const char *text) {
    if (!headless) show_host_message(text);
}

// What the monitor's screen shows stays there until the next command: its messages are
// written straight on it.
void show_message(const char *text) {
    repaint_whole_picture();
    textout_ex(screen, font, text, picture_x + 4, picture_y + 4, screen_colour(MESSAGE_COLOUR), 0);
}

void end_run() { request_end_of_run(END_OF_RUN_BUDGET); }

constexpr int POT_CENTRE = 120;
constexpr int POT_LOW = 20;
constexpr int POT_HIGH = 220;
constexpr int POT_MIN = 1;
constexpr int POT_MAX = 227;

int limit_pot(int value) {
    return value < POT_MIN ? POT_MIN : value > POT_MAX ? POT_MAX : value;
}

// Two directions for one axis: the first wins when both are held.
uint8_t keyboard_pot(ConsoleInput low, ConsoleInput high) {
    if (keymap_held(low)) return POT_LOW;
    if (keymap_held(high)) return POT_HIGH;
    return POT_CENTRE;
}

uint8_t joystick_pot(int joystick, int axis) {
    return static_cast<uint8_t>(limit_pot(joystick_axis(joystick, axis) + POT_CENTRE));
}

// Controller 2's keys keep working beside a second joystick: a held key wins.
uint8_t controller2_pot(int axis) {
    uint8_t keys = axis == 0 ? keyboard_pot(ConsoleInput::c2_left, ConsoleInput::c2_right)
                             : keyboard_pot(ConsoleInput::c2_up, ConsoleInput::c2_down);
    if (keys != POT_CENTRE || !controller2_reads_joystick()) return keys;
    return joystick_pot(1, axis);
}

// The Mouse controller in a window: the console's stick is analogue and stays where it is
// put, so the pointer's place over the picture is the stick's, its centre the stick's
// centre and its edges the stick's full travel (1 and 227). Headless runs have no pointer:
// the script's movement of the last frame moves the stick, halved, as the mouse once did.
uint8_t pointer_pot(int position, int origin, int extent) {
    const int half = extent / 2;
    const int offset = position - origin - half;
    const int reach = offset < 0 ? POT_CENTRE - POT_MIN : POT_MAX - POT_CENTRE;
    const int room = offset < 0 ? half : extent - 1 - half;
    return static_cast<uint8_t>(limit_pot(POT_CENTRE + (room > 0 ? offset * reach / room : 0)));
}

uint8_t mouse_pot(int axis) {
    if (headless) return static_cast<uint8_t>(limit_pot((axis == 0 ? mdx : mdy) / 2 + POT_CENTRE));
    if (axis == 0) return pointer_pot(mouse_x, picture_x, presented_picture_columns() * picture_scale);
    return pointer_pot(mouse_y, picture_y, SHOWN_ROWS * picture_scale);
}

uint8_t controller1_pot(int axis) {
    switch (whichcon) {
    case 0:
        return axis == 0 ? keyboard_pot(ConsoleInput::c1_left, ConsoleInput::c1_right)
                         : keyboard_pot(ConsoleInput::c1_up, ConsoleInput::c1_down);
    case 1:
        return joystick_pot(0, axis);
    default:
        return mouse_pot(axis);
    }
}

}  // namespace

// Controller 1's trigger is its fire keys (Space), the left mouse button or joystick button
// 1, whatever controller is chosen; controller 2's is its fire keys (either Ctrl) and, when
// chosen, the second joystick's button 1.
bool host_trigger_held(int trigger) {
    switch (trigger) {
    case 0:
        return joystick_button(0, 0) || (mouse_b & 1) || keymap_held(ConsoleInput::c1_fire);
    case 1:
        return keymap_held(ConsoleInput::c2_fire) || (controller2_reads_joystick() && joystick_button(1, 0));
    default:
        return false;
    }
}

// The lower fire buttons, which press POKEY's break key: controller 1's is its lower-button
// keys (either Alt), the right mouse button or joystick button 2, whatever controller is
// chosen; controller 2's is its keys (A) and, when chosen, the second joystick's button 2.
bool host_lower_button_held(int controller) {
    switch (controller) {
    case 0:
        return keymap_held(ConsoleInput::c1_lower) || (mouse_b & 2) || joystick_button(0, 1);
    case 1:
        return keymap_held(ConsoleInput::c2_lower) || (controller2_reads_joystick() && joystick_button(1, 1));
    default:
        return false;
    }
}

uint8_t host_pot_position(int pot) {
    switch (pot) {
    case 0:
    case 1:
        return controller1_pot(pot);
    case 2:
        return controller2_pot(0);
    default:
        return controller2_pot(1);
    }
}

void install_host_input() {
    host.trigger_held = host_trigger_held;
    host.lower_button_held = host_lower_button_held;
    host.pot_position = host_pot_position;
    host.poll_keys = do_keys;
}

void poll_controllers() {
    // The X server's events, where play holds Allegro's background thread that takes them.
    if (!headless) take_x11_turn_between_frames();
    // Headless runs have no joystick driver to poll; scripted input writes joy[] itself.
    if ((whichcon == 1 || controller2_reads_joystick()) && !headless) poll_joystick();
    do_keys();
    if (whichcon == 2) do_mouse();
    // The pointer stays in the window while it is the stick; the menu and the monitor let it go.
    if (!headless) hold_x11_pointer(whichcon == 2 && !debug_mode);
}

namespace {
bool screenshot_requested = false;

void say_speed() {
    if (!fast_forward) return say_on_picture("Speed: console (59.92 frames/s)");
    char text[40];
    if (fast_forward_rate == 0) std::snprintf(text, sizeof text, "Fast-forward: unlimited");
    else std::snprintf(text, sizeof text, "Fast-forward: %dx", fast_forward_rate);
    say_on_picture(text);
}

// F9 held: fast-forward lasts as long as the key is down.
void follow_held_fast_forward_key() {
    if (!fast_forward_held || headless) return;
    bool down = key[KEY_F9];
    if (down == fast_forward) return;
    fast_forward = down;
    say_speed();
}

// The message that names the file: the full path, broken into the picture's 40 columns.
void say_screenshot_saved(const std::string &path) {
    constexpr size_t COLUMNS = 38;
    std::string text = "Screenshot saved as";
    for (size_t at = 0; at < path.size(); at += COLUMNS) text += "\n" + path.substr(at, COLUMNS);
    std::fprintf(stderr, "Screenshot saved as %s\n", path.c_str());
    say_on_picture(text.c_str());
}

// The monitor's screen as it stands (its panels, its prompt): read back into a memory
// bitmap, since the screen itself may have no rows to read.
void save_monitor_screen() {
    bring_screen_up_to_date();
    BITMAP *copy = create_bitmap_ex(8, SCREEN_W, SCREEN_H);
    std::string path;
    if (copy) {
        blit(screen, copy, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        path = screenshot_write(copy->line, SCREEN_W, SCREEN_H);
        destroy_bitmap(copy);
    }
    if (path.empty()) {
        std::fprintf(stderr, "ERROR: could not write a screenshot in %s\n", screenshot_folder().c_str());
        show_message("Screenshot FAILED: nothing written");
        return;
    }
    std::fprintf(stderr, "Screenshot saved as %s\n", path.c_str());
    show_message("Screenshot saved as");
    constexpr size_t COLUMNS = 78;
    for (size_t at = 0, y = 12; at < path.size(); at += COLUMNS, y += 8)
        textout_ex(screen, font, path.substr(at, COLUMNS).c_str(), picture_x + 4, picture_y + static_cast<int>(y),
                   screen_colour(MESSAGE_COLOUR), 0);
}
}  // namespace

void do_keys() {
    if (take_fullscreen_key()) toggle_fullscreen();
    follow_held_fast_forward_key();
    if (!keypressed()) return;
    int scancode = readkey() >> 8;
    uint8_t c = keymap_keypad_code(scancode);
    switch (scancode) {
    case KEY_ESC:
    case KEY_F4:
        end_run();
        break;
    case KEY_F7:
        visualise_sound = !visualise_sound;
        say_on_picture(visualise_sound ? "Sound oscilloscope on" : "Sound oscilloscope off");
        break;
    case KEY_F8:
        whichcon = (whichcon + 1) % 3;
        say_on_picture(controller_messages[whichcon]);
        break;
    case KEY_F9:
        if (fast_forward_held && !headless) return;  // followed above, its repeats left out
        fast_forward = !fast_forward;
        say_speed();
        break;
    case KEY_F12:
        save_screen_dump();
        break;
    case KEY_F10:  // the state keys and the rewind key reach the host only, not the game
    case KEY_F11:
        state_hot_key(scancode);
        return;
    case KEY_BACKSPACE:  // held, not typed
        return;
    default:
        break;
    }
    keypad_latch(c);
}

void save_screen_dump() {
    // In play the picture of the next vertical blank, before anything is drawn over it; the
    // monitor's screen at once, as the player sees it.
    if (debug_mode) save_monitor_screen();
    else screenshot_requested = true;
}

namespace {
// F12's picture in play, copied at its vertical blank and written by the slots' writer
// (host/states.h), so that no frame waits for the PNG's encoding or the disk. From the copy
// to the message, all of it is the writer's.
struct ScreenshotJob {
    uint8_t pixels[SHOWN_ROWS][PICTURE_WIDTH];
    const uint8_t *rows[SHOWN_ROWS];
    int columns = 0;
    std::string folder, stem, path;  // the path written, empty when none could be
};
ScreenshotJob shot;

void write_screenshot() { shot.path = screenshot_write(shot.folder, shot.stem, shot.rows, shot.columns, SHOWN_ROWS); }

void tell_screenshot() {
    if (!shot.path.empty()) return say_screenshot_saved(shot.path);
    std::fprintf(stderr, "ERROR: could not write a screenshot in %s\n", shot.folder.c_str());
    say_on_picture("Screenshot FAILED: nothing written");
}
}  // namespace

void take_requested_screenshot(const Picture *picture, int columns) {
    if (!screenshot_requested) return;
    screenshot_requested = false;
    states_finish_writes();  // a screenshot still on its way holds the copy
    columns = std::min(columns, PICTURE_WIDTH);
    for (int y = 0; y < SHOWN_ROWS; ++y) {
        std::memcpy(shot.pixels[y], picture->line[y], static_cast<size_t>(columns));
        shot.rows[y] = shot.pixels[y];
    }
    shot.columns = columns;
    shot.folder = screenshot_folder();
    shot.stem = cartridge_file_stem();
    states_queue_file_write(write_screenshot, tell_screenshot);
}

void do_mouse() {
    if (headless) script_mouse_mickeys(&mdx, &mdy);
}

namespace {
// Allegro's joystick driver type; tests can ask for the driver that reports no joystick.
int joystick_driver_type() {
    const char *forced = std::getenv("KIV_JOYSTICK_DRIVER");
    if (forced && std::string_view(forced) == "none") return JOY_TYPE_NONE;
    return JOY_TYPE_AUTODETECT;
}

// True when the file holds Allegro's joystick section: save_joystick_data reports success
// whether or not its file was written.
bool holds_joystick_section(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (!f) return false;
    char line[128];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::strncmp(line, "[joystick]", 10) == 0;
    std::fclose(f);
    return found;
}

// A joystick that the driver finds now; the driver is removed again.
bool joystick_plugged_in() {
    int type = joystick_driver_type();
    bool found = install_joystick(type) == 0 && num_joysticks > 0;
    remove_joystick();
    return found;
}

// The calibration's messages stay on the screen until the player has read them.
void hold_until_key_or_click(int y) {
    textout_ex(screen, font, "Press a key to go on.", 8, y, screen_colour(MESSAGE_COLOUR), 0);
    clear_keybuf();
    while (!keypressed() && !(mouse_b & 1)) rest(10);
    if (keypressed()) readkey();
    while (mouse_b & 1) rest(10);
}

// The calibration's file: joy.ini in the settings' folder; in the current folder when there
// is no home.
std::string joystick_file_path() {
    std::string folder = config_folder_path();
    return folder + "joy.ini";
}

// Allegro writes the calibration by name only: into the new file of a whole-or-nothing
// write (host/safe_write.h), which replaces joy.ini only once it holds the section.
bool save_calibration() {
    const std::string path = joystick_file_path();
    SafeWrite w;
    auto write = [](const char *name) { return save_joystick_data(name) == 0 && holds_joystick_section(name); };
    if (!make_folders_for(path, w.error) || !safe_write_named(path.c_str(), write, w)) {
        std::fprintf(stderr, "ERROR: could not write %s\n", path.c_str());
        return false;
    }
    return true;
}
}  // namespace

int cal_joy() {
    bring_screen_up_to_date();
    clear_to_color(screen, 0);
    textout_ex(screen, font, "Joystick Calibration", 8, 8, screen_colour(MESSAGE_COLOUR), 0);
    remove_joystick();
    alert("Centre joystick.", "Then click OK.", "", "OK", "OK", 0, 0);
    // On Linux, autodetection falls back to Allegro's no-joystick driver instead of
    // failing; finding no joystick that way is the "not installed" case.
    int type = joystick_driver_type();
    if (install_joystick(type) != 0 || (type == JOY_TYPE_AUTODETECT && num_joysticks == 0)) {
        remove_joystick();
        std::fprintf(stderr, "Joystick error - not installed\n");
        textout_ex(screen, font, "Joystick error - not installed", 8, 16, screen_colour(MESSAGE_COLOUR), 0);
        hold_until_key_or_click(CALIBRATION_HOLD_Y);
        return 1;
    }
    textprintf_ex(screen, font, 8, 16, screen_colour(MESSAGE_COLOUR), 0, "%d joysticks installed.", num_joysticks);
    textprintf_ex(screen, font, 8, 24, screen_colour(MESSAGE_COLOUR), 0, "Sticks: %d,  Buttons: %d\n", joy[0].num_sticks,
                  joy[0].num_buttons);
    textprintf_ex(screen, font, 8, 32, screen_colour(MESSAGE_COLOUR), 0, "Stick 0 num_axis: %d\n", joy[0].stick[0].num_axis);
    // Linux drivers report calibrated positions: they ask for no step, and then the name of
    // the next step is NULL and must never reach alert().
    bool needs_steps = num_joysticks > 0 && (joy[0].flags & JOYFLAG_CALIBRATE);
    if (!needs_steps) {
        textout_ex(screen, font, "No calibration needed.", 8, 200, screen_colour(MESSAGE_COLOUR), 0);
    } else {
        for (int step = 0; step < 2; ++step) {
            const char *instruction = calibrate_joystick_name(0);
            if (instruction) alert(instruction, "Then click OK.", "", "OK", "OK", 'o', 0);
            if (!instruction || calibrate_joystick(0) != 0)
                textout_ex(screen, font, "Joystick calibration failed!", 8, 200, screen_colour(MESSAGE_COLOUR), 0);
        }
    }
    textout_ex(screen, font, save_calibration() ? "Saved in joy.ini." : "ERROR: could not write joy.ini", 8, 208,
               screen_colour(MESSAGE_COLOUR), 0);
    hold_until_key_or_click(CALIBRATION_HOLD_Y);
    return 0;
}

namespace {
// joy.ini through the reader that refuses what is not a regular file (Allegro would wait on
// a FIFO for ever) or is too large, then handed to Allegro as its configuration's text.
bool load_calibration(const char *path) {
    std::string text;
    SafeRead r;
    if (!safe_read_file(path, JOYSTICK_FILE_CAP, text, r)) {
        if (r.problem != ReadProblem::missing)
            std::fprintf(stderr, "kiv5200: cannot read %s: %s; the calibration is not loaded\n", path,
                         safe_read_reason(r));
        return false;
    }
    push_config_state();
    set_config_data(text.data(), static_cast<int>(text.size()));
    bool loaded = load_joystick_data(nullptr) == 0;
    pop_config_state();
    return loaded;
}
}  // namespace

void set_up_joystick_at_start() {
    // An older setup kept joy.ini in the folder the program started from: read from there
    // once, it is kept in the settings' folder from then on.
    const std::string path = joystick_file_path();
    bool loaded = load_calibration(path.c_str());
    if (!loaded && path != "joy.ini" && load_calibration("joy.ini")) {
        loaded = true;
        if (save_calibration()) std::fprintf(stderr, "joy.ini of the current folder kept now as %s\n", path.c_str());
    }
    if (loaded) {
        host_progress("Joystick config loaded");
    } else if (!joystick_plugged_in()) {
        host_progress("No joystick and no joy.ini: starting without calibration (Calibrate is in the menu)");
    } else {
        cal_joy();
    }
}
