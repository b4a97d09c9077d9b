// The windowed program: Allegro start-up, the main menu dialog and the menu loop that
// loads, resets, runs and resumes the machine, the once-a-second frame-rate timer, and the
// pacing that holds a run to the console's frame rate.
#include <allegro.h>
#include <allegro/platform/aintunix.h>  // _unix_bg_man: Allegro's background thread

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/machine.h"
#include "core/chips/pokey.h"
#include "core/chips/pokey_hq.h"
#include "core/chips/antic.h"
#include "core/bus/cartridge.h"
#include "core/cpu/cpu6502.h"
#include "debug/atarifont.h"
#include "app/windowed.h"
#include "app/desktop.h"
#include "core/chips/gtia.h"
#include "host/input.h"
#include "host/present.h"
#include "host/host.h"
#include "host/signals.h"
#include "core/bus/memory.h"
#include "debug/monitor.h"
#include "host/sound.h"
#include "host/alsa_quiet.h"
#include "host/states.h"
#include "host/x11_present.h"
#include "core/state.h"
#include "core/chips/beam.h"
#include "core/video/palette.h"
#include "core/cpu/profile.h"
#include "host/settings.h"

#include <string>

namespace {

constexpr int MENU_FG = 15;
constexpr int MENU_BG = 2;
constexpr int BUTTON_BG = 6;
constexpr int MENU_IDLE_MS = 29;        // a menu turn: this asleep ...
constexpr int MENU_BACKGROUND_MS = 1;   // ... and this with Allegro's background thread let go

enum MenuObject {
    MENU_KEYBOARD = 3, MENU_JOYSTICK = 4, MENU_MOUSE = 5,
    MENU_NORMAL = 6, MENU_DEBUG = 7, MENU_SOUND_ON = 8, MENU_SOUND_OFF = 9,
    MENU_VOLUME = 11, MENU_CALIBRATE = 12, MENU_LOAD = 13, MENU_OK = 14, MENU_QUIT = 15,
    MENU_SOUND_HQ = 16, MENU_SCALE = 17, MENU_FAST_FORWARD = 18, MENU_OVERSCAN = 19, MENU_ACCURATE = 20,
    MENU_ALL_FILES = 21, MENU_HOLD_F9 = 22, MENU_RECENT = 23,
};

// The dialog's texts: Allegro's DIALOG holds them as void *, and never writes through it.
void *label(const char *text) { return const_cast<char *>(text); }

// ---- A menu that waits without cost -------------------------------------------------------
// Allegro's dialog loop polls without a pause, and its background thread (the X server's
// input, the sound device's mixing) runs a thousand times a second. While the menu is up
// the background thread is held, and the menu's idle turn (an invisible dialog object)
// lets it go for a moment, then sleeps: some thirty turns a second, which a player cannot
// tell from more, and the sound device still gets its silence.
bool menu_holds_background = false;

// Allegro found no sound device: every run plays without sound.
bool no_sound_device = false;

int d_idle_proc(int msg, DIALOG *, int) {
    if (msg != MSG_IDLE) return D_O_K;
    if (menu_holds_background) {
        _unix_bg_man->enable_interrupts();
        rest(MENU_BACKGROUND_MS);
        _unix_bg_man->disable_interrupts();
        // The X server's events at every turn, whether or not the background thread came by
        // in its moment: a click whose press and release it took in one go would never show
        // the button down to the dialog.
        take_x11_events();
    }
    rest(MENU_IDLE_MS);
    return D_O_K;
}

// ---- Buttons that step through their choices ---------------------------------------------
// A click (or its key) moves the button to its next choice and it shows it at once; the
// dialog stays open. d1 is the choice, d2 the number of choices; the label is made from them.
constexpr int SCALE_CHOICES = MAX_SCALE + 1;          // auto, then 1..6
constexpr int FAST_FORWARD_RATES[] = {2, 4, 8, 0};    // 0: unlimited
constexpr int FAST_FORWARD_CHOICES = 4;
char scale_label[24];
char fast_forward_label[24];

void label_choice(DIALOG &d) {
    if (d.dp == scale_label) {
        if (d.d1 == 0) std::snprintf(scale_label, sizeof scale_label, "Scale: auto");
        else std::snprintf(scale_label, sizeof scale_label, "Scale: %dx", d.d1);
    } else if (FAST_FORWARD_RATES[d.d1] == 0) {
        std::snprintf(fast_forward_label, sizeof fast_forward_label, "F9: unlimited");
    } else {
        std::snprintf(fast_forward_label, sizeof fast_forward_label, "F9: %dx", FAST_FORWARD_RATES[d.d1]);
    }
}

int d_choice_proc(int msg, DIALOG *d, int c) {
    if (msg == MSG_CLICK || msg == MSG_KEY) {
        int r = d_button_proc(msg, d, c);  // follows the mouse until the button is let go
        bool chosen = msg == MSG_KEY || (d->flags & D_SELECTED);
        d->flags &= ~D_SELECTED;
        if (chosen) {
            d->d1 = (d->d1 + 1) % d->d2;
            label_choice(*d);
        }
        d->flags |= D_DIRTY;
        return r & ~D_CLOSE;
    }
    return d_button_proc(msg, d, c);
}

// Allegro 4.4 matches a button's key field against the typed letter, case-insensitively,
// so the shortcut fields hold the ASCII letters that follow the '&'.
DIALOG dlg_main[] = {
    // proc            x    y    w    h   fg       bg         key  flags d1  d2  dp
    {d_box_proc,      20,  40, 280, 184, MENU_FG, MENU_BG,    0,   0,    0,  0,  nullptr, nullptr, nullptr},
    {d_text_proc,     24,  42, 196,  16, MENU_FG, MENU_BG,    0,   0,    0,  0,  label(emu_version), nullptr, nullptr},
    {d_text_proc,     24,  58,  32,  16, MENU_FG, MENU_BG,    0,   0,    0,  0,  label("Controller:"), nullptr, nullptr},
    {d_radio_proc,   120,  58,   8,   8, MENU_FG, MENU_BG,    0,   D_SELECTED, 2, 0, label("Keyboard"), nullptr, nullptr},
    {d_radio_proc,   120,  68,   8,   8, MENU_FG, MENU_BG,    0,   0,    2,  0,  label("Joystick"), nullptr, nullptr},
    {d_radio_proc,   120,  78,   8,   8, MENU_FG, MENU_BG,    0,   0,    2,  0,  label("Mouse"), nullptr, nullptr},
    {d_radio_proc,    24,  94,   8,   8, MENU_FG, MENU_BG,    0,   D_SELECTED, 3, 0, label("Normal mode"), nullptr, nullptr},
    {d_radio_proc,    24, 104,   8,   8, MENU_FG, MENU_BG,    0,   0,    3,  0,  label("Debug mode"), nullptr, nullptr},
    {d_radio_proc,   152,  94,   8,   8, MENU_FG, MENU_BG,    0,   D_SELECTED, 4, 0, label("Sound On"), nullptr, nullptr},
    {d_radio_proc,   152, 104,   8,   8, MENU_FG, MENU_BG,    0,   0,    4,  0,  label("Sound Off"), nullptr, nullptr},
    {d_text_proc,    168, 114,  56,   8, MENU_FG, MENU_BG,    0,   0,    0,  0,  label("Volume:"), nullptr, nullptr},
    {d_slider_proc,  232, 114,  64,   8, MENU_FG, MENU_BG,    0,   0,   63, 48,  nullptr, nullptr, nullptr},
    {d_button_proc,  216,  68,  80,  12, MENU_FG, BUTTON_BG, 'c',  D_EXIT, 0, 0,  label("&Calibrate"), nullptr, nullptr},
    {d_button_proc,   24, 134,  80,  16, MENU_FG, BUTTON_BG, 'l',  D_EXIT, 0, 0,  label("&Load ROM"), nullptr, nullptr},
    {d_button_proc,  118, 134,  80,  16, MENU_FG, BUTTON_BG, 'o',  D_EXIT, 0, 0,  label("&OK"), nullptr, nullptr},
    {d_button_proc,  216, 134,  80,  16, MENU_FG, BUTTON_BG, 'q',  D_EXIT, 0, 0,  label("&Quit"), nullptr, nullptr},
    // Checked: the band-limited 16-bit sound; clear: the classic 21,280 Hz 8-bit stream.
    {d_check_proc,    24, 114,  96,   8, MENU_FG, MENU_BG,    0,   D_SELECTED, 1, 0, label("HQ sound"), nullptr, nullptr},
    {d_choice_proc,   24, 162, 104,  14, MENU_FG, BUTTON_BG,  0,   0,    0, SCALE_CHOICES, scale_label, nullptr, nullptr},
    {d_choice_proc,  136, 162, 112,  14, MENU_FG, BUTTON_BG,  0,   0,    1, FAST_FORWARD_CHOICES, fast_forward_label, nullptr, nullptr},
    {d_check_proc,    24, 184,  80,   8, MENU_FG, MENU_BG,    0,   0,    1,  0,  label("Overscan"), nullptr, nullptr},
    {d_check_proc,   136, 184,  80,   8, MENU_FG, MENU_BG,    0,   0,    1,  0,  label("Accurate"), nullptr, nullptr},
    {d_check_proc,    24, 200,  80,   8, MENU_FG, MENU_BG,    0,   0,    1,  0,  label("All files"), nullptr, nullptr},
    {d_check_proc,   136, 200,  80,   8, MENU_FG, MENU_BG,    0,   0,    1,  0,  label("Hold F9"), nullptr, nullptr},
    {d_button_proc,  216, 196,  80,  16, MENU_FG, BUTTON_BG, 'r',  D_EXIT, 0, 0,  label("&Recent"), nullptr, nullptr},
    // Invisible; at the box's corner, since position_dialog takes the objects' top left.
    {d_idle_proc,     20,  40,   0,   0, 0,       0,          0,   0,    0,  0,  nullptr, nullptr, nullptr},
    {nullptr,          0,   0,   0,   0, 0,       0,          0,   0,    0,  0,  nullptr, nullptr, nullptr},
};

void mytimerhandler() {
    fps = frame.load();
    frame = 0;
}
END_OF_FUNCTION(mytimerhandler)

// Allegro's timer thread wakes at least 37 times a second, whatever its timers ask, which
// in paced play costs as much as a tenth of the program's time. Play needs none of its
// timers (the X server repeats keys, the hot keys' messages wait with the system's sleep,
// the frame rate is counted below), so the timer module is taken out for a run of play
// and put back, with the frame-rate timer, for the menu, its dialogs and the monitor.
bool timer_out_for_play = false;
using PaceClock = std::chrono::steady_clock;
PaceClock::time_point frame_rate_second;
// Taking the timer out waits for its thread's sleep (up to a 37th of a second), so a run
// does it once its first picture is on the screen, not before it; the wait is left out of
// the run's clock and its pacing.
bool timer_out_owed = false;
PaceClock::duration run_clock_paused{};

void take_timer_out_for_play() {
    remove_timer();
    timer_out_for_play = true;
    frame = 0;
    frame_rate_second = PaceClock::now();
}

void put_timer_back() {
    if (!timer_out_for_play) return;
    timer_out_for_play = false;
    install_timer();
    install_int(mytimerhandler, 1000);
}

// Without the timer, the frame rate is the frames of each second of play as it ends; a
// second without frames (a message waiting) shows as none, as the timer did.
void count_frame_rate(PaceClock::time_point now) {
    if (!timer_out_for_play) return;
    const auto since = now - frame_rate_second;
    if (since < std::chrono::seconds(1)) return;
    fps = since < std::chrono::seconds(2) ? frame.load() : 0;
    frame = 0;
    frame_rate_second = since < std::chrono::seconds(2) ? frame_rate_second + std::chrono::seconds(1) : now;
}

// The window's close button asks for the same as Esc in the menu and during a run.
volatile bool close_requested = false;
void on_close_button() {
    close_requested = true;
    simulate_keypress((KEY_ESC << 8) | 27);
}

// The window's title: the program, and the cartridge once one is loaded.
char window_title[192] = "";

void name_cartridge_in_title(const char *cartridge_path) {
    std::snprintf(window_title, sizeof window_title, "%s - %s", emu_version, get_filename(cartridge_path));
    set_window_title(window_title);
}

void on_screen_mode_changed() {
    set_window_title(window_title[0] ? window_title : emu_version);
    set_close_button_callback(on_close_button);
    colour_gui_for_screen();
}

// Pacing: absolute deadlines one console frame apart, so that sleeping late never adds up
// to drift. After a long pause (a menu, the monitor's prompt, a hot-key message) the
// deadlines start afresh instead of racing to catch up.
constexpr auto console_frame = std::chrono::duration_cast<PaceClock::duration>(
    std::chrono::duration<double>(static_cast<double>(CYCLES_PER_FRAME) / CPU_CLOCK_HZ));
constexpr auto pace_restart_after = std::chrono::milliseconds(250);
PaceClock::time_point next_frame_deadline;
bool pacing_running = false;
long long run_frames = 0;

// Between two frames, after the machine has finished one: the frame counts, the close
// button and a signal end the run, and the window waits for the next frame's moment.
void windowed_frame_presented() {
    ++run_frames;
    if (close_requested || signals_received()) request_end_of_run();
    if (timer_out_owed && run_frames == 2) {  // the first picture has been sent by now
        timer_out_owed = false;
        const PaceClock::time_point before = PaceClock::now();
        take_timer_out_for_play();
        const PaceClock::duration waited = PaceClock::now() - before;
        run_clock_paused += waited;
        next_frame_deadline += waited;
    }
    PaceClock::time_point now = PaceClock::now();
    count_frame_rate(now);
    if (!paced || (fast_forward && fast_forward_rate == 0)) {
        pacing_running = false;
        return;
    }
    if (!pacing_running || now - next_frame_deadline > pace_restart_after) {
        next_frame_deadline = now;
        pacing_running = true;
    }
    next_frame_deadline += fast_forward ? console_frame / fast_forward_rate : console_frame;
    std::this_thread::sleep_until(next_frame_deadline);
}

void select_radio(int selected, int first, int last) {
    for (int i = first; i <= last; ++i) {
        if (i == selected) dlg_main[i].flags |= D_SELECTED;
        else dlg_main[i].flags &= ~D_SELECTED;
    }
}

MenuChoices shown_menu_choices() {
    int controller = 0;
    if (dlg_main[MENU_JOYSTICK].flags & D_SELECTED) controller = 1;
    if (dlg_main[MENU_MOUSE].flags & D_SELECTED) controller = 2;
    auto checked = [](int object) { return (dlg_main[object].flags & D_SELECTED) != 0; };
    return {controller,
            checked(MENU_DEBUG),
            checked(MENU_SOUND_ON),
            dlg_main[MENU_VOLUME].d2,
            checked(MENU_SOUND_HQ),
            dlg_main[MENU_SCALE].d1,
            FAST_FORWARD_RATES[dlg_main[MENU_FAST_FORWARD].d1],
            checked(MENU_OVERSCAN),
            checked(MENU_ACCURATE),
            checked(MENU_ALL_FILES),
            checked(MENU_HOLD_F9)};
}

void show_menu_choices(const MenuChoices &c) {
    select_radio(MENU_KEYBOARD + c.controller, MENU_KEYBOARD, MENU_MOUSE);
    select_radio(c.debug ? MENU_DEBUG : MENU_NORMAL, MENU_NORMAL, MENU_DEBUG);
    select_radio(c.sound ? MENU_SOUND_ON : MENU_SOUND_OFF, MENU_SOUND_ON, MENU_SOUND_OFF);
    dlg_main[MENU_VOLUME].d2 = c.volume;
    dlg_main[MENU_SCALE].d1 = c.scale;
    for (int i = 0; i < FAST_FORWARD_CHOICES; ++i)
        if (FAST_FORWARD_RATES[i] == c.fast_forward) dlg_main[MENU_FAST_FORWARD].d1 = i;
    label_choice(dlg_main[MENU_SCALE]);
    label_choice(dlg_main[MENU_FAST_FORWARD]);
    auto check = [](int object, bool on) {
        if (on) dlg_main[object].flags |= D_SELECTED;
        else dlg_main[object].flags &= ~D_SELECTED;
    };
    check(MENU_SOUND_HQ, c.sound_hq);
    check(MENU_OVERSCAN, c.overscan);
    check(MENU_ACCURATE, c.accurate);
    check(MENU_ALL_FILES, c.all_files);
    check(MENU_HOLD_F9, c.fast_forward_held);
}

void apply_menu_settings() {
    whichcon = 0;
    if (dlg_main[MENU_JOYSTICK].flags & D_SELECTED) whichcon = 1;
    if (dlg_main[MENU_MOUSE].flags & D_SELECTED) whichcon = 2;
    debug_mode = (dlg_main[MENU_NORMAL].flags & D_SELECTED) ? 0 : 1;
    sound_on = (dlg_main[MENU_SOUND_ON].flags & D_SELECTED) && !no_sound_device ? 1 : 0;
    sound_vol = dlg_main[MENU_VOLUME].d2 * 4;
    sound_quality = (dlg_main[MENU_SOUND_HQ].flags & D_SELECTED) ? SoundQuality::high : SoundQuality::classic;
}

// What a run changed that the menu shows: F8's controller choice.
void menu_follows_run() {
    select_radio(MENU_KEYBOARD + whichcon, MENU_KEYBOARD, MENU_MOUSE);
}

void start_up(const Options &opts) {
    // Allegro's X11 keyboard takes the locale from the environment for its input method,
    // which in a UTF-8 locale first reads that locale's whole compose table: a quarter of
    // the time to the first picture. The program reads keys and draws only ASCII, so the
    // C locale serves it as well (and prints its figures with a decimal point everywhere).
    setenv("LC_ALL", "C", 1);
    // Without a display the X11 system driver cannot start, and Allegro's timer would then
    // crash the program.
    if (allegro_init() != 0 || system_driver == nullptr || system_driver->id == SYSTEM_NONE) {
        std::fprintf(stderr, "ERROR: could not set a 320x240 graphics mode: no display (%s)\n",
                     allegro_error[0] ? allegro_error : "no X display could be opened");
        std::exit(EXIT_NO_DISPLAY);
    }
    install_timer();
    install_keyboard();
    watch_fullscreen_key();
    install_mouse();
    if (const char *device = std::getenv("KIV_ALSA_DEVICE")) set_config_string("sound", "alsa_device", device);
    // The high-quality sound is made at the mixer's rate: 48 kHz unless the device will not.
    if (get_config_int("sound", "sound_freq", -1) <= 0) set_config_int("sound", "sound_freq", POKEY_HQ_RATE);
    if (!log_verbose) quiet_alsa_library();
    // Allegro falls back to its driver of no device when it finds none: the game then plays
    // on without sound, and the player is told once.
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) != 0 || !digi_driver || digi_driver->id == DIGI_NONE) {
        no_sound_device = true;
        std::fprintf(stderr, "no sound device: playing without sound\n");
    }
    set_color_depth(8);
    screen_mode_changed_hook = on_screen_mode_changed;
    set_screen_mode(false);
    install_host();
    if (!create_machine_bitmaps()) {
        std::fprintf(stderr, "ERROR: could not create the emulator's bitmaps\n");
        std::exit(EXIT_NO_DISPLAY);
    }
    font = atarifont();
    LOCK_FUNCTION(mytimerhandler);
    install_int(mytimerhandler, 1000);
    frame = 0;
    fps = 0;
    clear_to_color(buffer, 0);
    clear_picture();
    set5200palette();
    set_up_joystick_at_start();
}

// ---- Load ROM ----------------------------------------------------------------------------

// Room for any path the system allows: the selector starts in the settings' folder or the
// current one, however deep it lies.
char selector_path[PATH_MAX] = "";

// The games' file names, as published: raw images (.bin, .a52, .rom) and .car files. The
// menu's "All files" lists everything.
constexpr const char GAME_EXTENSIONS[] = "BIN;A52;CAR;ROM";

// A cartridge chosen in the menu, in place of the game only when its file is good (the
// loader reads it into a scratch cartridge first). A bad file leaves the machine, and the
// game in it, as they were; its message goes to its stream and to an alert. The machine
// profile the menu shows takes effect here, with the new game. True when a new game is in,
// reset and ready to run.
bool load_chosen(const char *path) {
    CartLoadResult loaded = load_cartridge(path);
    if (loaded.exit_code != 0) {
        report_load_error(loaded);
        alert(loaded.message, get_filename(path), loaded.reason, "OK", nullptr, 0, 0);
        return false;
    }
    cpu.profile = (dlg_main[MENU_ACCURATE].flags & D_SELECTED) ? MachineProfile::accurate : MachineProfile::standard;
    initmapper();
    machine_reset();
    states_cartridge_loaded(path);
    name_cartridge_in_title(path);
    remember_recent_cartridge(path);
    return true;
}

// Load ROM: the file selector; a cancelled one changes nothing.
bool load_from_menu() {
    const char *extensions = (dlg_main[MENU_ALL_FILES].flags & D_SELECTED) ? nullptr : GAME_EXTENSIONS;
    if (!file_select_ex("LOAD A 5200 GAME ROM", selector_path, extensions, sizeof selector_path, -1, -1))
        return false;
    remember_folder(selector_path);
    return load_chosen(selector_path);
}

// Recent: the last cartridges loaded, the newest first, in a list; a double click or
// Enter loads one.
const char *recent_file_entry(int index, int *count) {
    if (index < 0) {
        *count = static_cast<int>(settings.recent.size());
        return nullptr;
    }
    return settings.recent[index].c_str();
}

enum RecentObject { RECENT_LIST = 2, RECENT_LOAD = 3, RECENT_CANCEL = 4 };

DIALOG dlg_recent[] = {
    // proc           x    y    w    h   fg       bg         key  flags   d1 d2 dp
    {d_box_proc,     20,  40, 280, 160, MENU_FG, MENU_BG,    0,   0,      0, 0, nullptr, nullptr, nullptr},
    {d_text_proc,    24,  44, 200,   8, MENU_FG, MENU_BG,    0,   0,      0, 0, label("Recent cartridges"), nullptr, nullptr},
    {d_list_proc,    24,  56, 272, 116, MENU_FG, MENU_BG,    0,   D_EXIT, 0, 0, reinterpret_cast<void *>(recent_file_entry), nullptr, nullptr},
    {d_button_proc,  24, 178,  80,  16, MENU_FG, BUTTON_BG, 'l',  D_EXIT, 0, 0, label("&Load"), nullptr, nullptr},
    {d_button_proc, 216, 178,  80,  16, MENU_FG, BUTTON_BG, 'c',  D_EXIT, 0, 0, label("&Cancel"), nullptr, nullptr},
    {nullptr,         0,   0,   0,   0, 0,       0,          0,   0,      0, 0, nullptr, nullptr, nullptr},
};

bool load_recent() {
    if (settings.recent.empty()) {
        alert("No cartridge has been loaded yet.", "", "", "OK", nullptr, 0, 0);
        return false;
    }
    dlg_recent[RECENT_LIST].d1 = 0;
    dlg_recent[RECENT_LIST].d2 = 0;
    MenuPlacement placement;
    place_menu(dlg_recent, placement);
    int r = popup_dialog(dlg_recent, RECENT_LIST);
    restore_menu(dlg_recent, placement);
    if (r != RECENT_LIST && r != RECENT_LOAD) return false;
    const std::string path = settings.recent[dlg_recent[RECENT_LIST].d1];
    return load_chosen(path.c_str());
}

// ---- Runs --------------------------------------------------------------------------------

enum class RunStart { new_game, resume };

// What the window does between two frames of play and of the monitor's runs: it paces,
// then reads the controllers and keys (Esc and F4 end the run) and gives the saved states
// their turn.
void between_frames_in_window() {
    windowed_frame_presented();
    host_between_frames();
}

// A normal-mode run lasts until the player leaves it (Esc, F4, the close button), a frame
// at a time: the machine runs to its vertical blank (where the host presents the frame
// and streams its sound), then the window paces, reads the controllers and keys, and lets
// the saved states and rewind act, all between frames.
void play_until_left() {
    light_x11_turns(true);
    while (!end_run_requested) {
        if (machine_run_frame()) between_frames_in_window();
        states_perform();
    }
    light_x11_turns(false);
}

// A new game starts from the reset's POKEY and a fresh sound model, then from the state
// file when one is given (--load-state, the first run only; a bad one ends the program);
// a resumed one keeps what the game set (IRQEN, the sound registers and the model's
// counters) and loses only the interrupt requests that were pending when it stopped.
void run_game(RunStart how, const char *state_file) {
    if (how == RunStart::new_game) {
        initPOKEY();
        start_run_sound();
        if (state_file && !state_read_file(state_file)) {
            std::fprintf(stderr, "kiv5200: %s %s\n", state_file, state_error());
            std::exit(EXIT_BAD_STATE);
        }
        // The state brought its cartridge: the title names it, as it would a loaded one.
        if (state_file && cartridge_identity.known) name_cartridge_in_title(cartridge_identity.name);
    } else {
        withdraw_pokey_requests();
        resume_run_sound();
    }
    states_run_start(!debug_mode);
    timer_out_owed = !debug_mode;
    run_clock_paused = {};
    pacing_running = false;
    end_run_requested = false;
    run_frames = 0;
    PaceClock::time_point run_start = PaceClock::now();
    if (debug_mode) monitor();
    else play_until_left();
    states_finish_writes();  // told before the menu, not after the next run's first frame
    kill5200sound();
    hold_x11_pointer(false);  // the menu's pointer goes where the player likes
    report_unmapped_reads();
    timer_out_owed = false;
    double seconds = std::chrono::duration<double>(PaceClock::now() - run_start - run_clock_paused).count();
    host_progress("Run ended: %lld frames in %.2f s (%.2f frames/s)", run_frames, seconds,
                 seconds > 0 ? run_frames / seconds : 0.0);
    put_timer_back();
    menu_follows_run();
}

// ---- The menu ----------------------------------------------------------------------------

// The menu, placed for the screen, with Allegro's background thread held (see
// d_idle_proc); what it shows is kept in the settings when it closes. Alerts and the file
// selector have no idle object: the background thread runs for them.
int popup_quiet_menu(const Options &opts) {
    MenuPlacement placement;
    place_menu(dlg_main, placement);
    _unix_bg_man->disable_interrupts();
    menu_holds_background = true;
    int r = popup_dialog(dlg_main, MENU_KEYBOARD);
    menu_holds_background = false;
    _unix_bg_man->enable_interrupts();
    restore_menu(dlg_main, placement);
    remember_menu_choices(opts, shown_menu_choices());
    return r;
}

// A signal asked the program to end: the settings as the menu's Quit leaves them, then the
// shell's code for a program that a signal ended (130 for SIGINT, 143 for SIGTERM).
[[noreturn]] void end_on_signal(const Options &opts) {
    signals_stop_keys();
    remember_menu_choices(opts, shown_menu_choices());
    std::fprintf(stderr, "kiv5200: ended by signal %d\n", signals_received());
    std::exit(128 + signals_received());
}

// The menu until the player chooses something that leaves it: Load ROM that loaded a
// game, OK with a game in the machine, or Quit. Calibrate and a Load ROM that loaded
// nothing come back to it.
RunStart choose_from_menu(const Options &opts) {
    // The menus in the picture's scale; play, the monitor and the calibration's screen in
    // the font's own size.
    auto leave_for = [](RunStart how) {
        gui_font_for_play();
        return how;
    };
    for (;;) {
        if (signals_received()) end_on_signal(opts);
        if (close_requested) std::exit(0);  // the close button during an alert or the calibration
        gui_font_for_menus();
        clear_to_color(screen, 0);
        int r = popup_quiet_menu(opts);
        if (signals_received()) end_on_signal(opts);
        if (close_requested) std::exit(0);
        host_progress("Exit %d  controller flags: %d %d %d", r, dlg_main[MENU_KEYBOARD].flags,
                      dlg_main[MENU_JOYSTICK].flags, dlg_main[MENU_MOUSE].flags);
        switch (r) {
        case MENU_CALIBRATE:
            gui_font_for_play();
            cal_joy();
            break;
        case MENU_LOAD:
            if (load_from_menu()) return leave_for(RunStart::new_game);
            break;
        case MENU_RECENT:
            if (load_recent()) return leave_for(RunStart::new_game);
            break;
        case MENU_OK:
            if (gameImage) return leave_for(RunStart::resume);
            alert("No cartridge is loaded.", "Choose one with Load ROM first.", "", "OK", nullptr, 0, 0);
            break;
        case MENU_QUIT:
            std::exit(0);
        default:
            break;
        }
    }
}
}  // namespace

int run_windowed(const Options &opts) {
    show_menu_choices(starting_menu_choices(opts));
    apply_desktop_settings(opts);
    fast_forward = opts.turbo;
    signals_take_over();  // before Allegro starts its threads and installs its handlers
    start_up(opts);
    signals_keyboard_ready();
    if (signals_received()) end_on_signal(opts);
    // The monitor's runs, like play, a frame at a time with the window's work between frames.
    input_between_frames = true;
    monitor_host.between_frames = between_frames_in_window;
    state_saves_in_background = true;  // a frame never waits for the disk

    RunStart how = RunStart::new_game;
    if (std::strlen(starting_folder()) < sizeof selector_path) std::strcpy(selector_path, starting_folder());
    const char *state_at_start = opts.load_state;
    if (opts.cartridge) {
        // The cartridge on the command line keeps the command line's exit codes.
        exit_on_load_error(machine_power_on(opts.cartridge));
        states_cartridge_loaded(opts.cartridge);
        requested_cart_board = CART_NONE;  // --cart-type names this cartridge's board only
        name_cartridge_in_title(opts.cartridge);
        remember_recent_cartridge(opts.cartridge);
        if (std::strlen(opts.cartridge) < sizeof selector_path) std::strcpy(selector_path, opts.cartridge);
    } else if (state_at_start) {
        machine_power_on_for_state();  // the state brings its cartridge
    } else {
        how = choose_from_menu(opts);
    }
    for (;;) {
        apply_menu_settings();
        set_screen_mode(debug_mode);
        run_game(how, state_at_start);
        state_at_start = nullptr;
        if (signals_received()) end_on_signal(opts);
        if (close_requested) return 0;
        how = choose_from_menu(opts);
    }
}
