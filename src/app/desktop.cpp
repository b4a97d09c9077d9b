// Between the settings file, the command line and the menu: the file gives the starting
// point, the command line overrides it for one run, and the menu's choices go back to the
// file. The menu, the file selector and the alerts are drawn at the picture's scale, so
// that they fill the window as the game does.
#include "app/desktop.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/atarifont.h"
#include "host/host.h"
#include "host/joystick.h"
#include "host/present.h"
#include "host/settings.h"

namespace {
// What the command line's override was for this run: the file's value is kept while the
// player leaves the choice as the command line made it.
template <typename T>
void remember(T &stored, T shown, bool given, T given_value) {
    if (given && shown == given_value) return;
    stored = shown;
}
}  // namespace

MenuChoices starting_menu_choices(const Options &opts) {
    MenuChoices c{settings.controller, settings.debug, settings.sound, settings.volume, settings.sound_high_quality,
                  settings.scale, settings.fast_forward, settings.overscan,
                  settings.profile == MachineProfile::accurate, settings.all_files, settings.fast_forward_held};
    if (opts.sound_quality >= 0) c.sound_hq = opts.sound_quality == 1;
    if (opts.controller_given) c.controller = opts.controller;
    if (opts.debug) c.debug = true;
    if (opts.nosound) c.sound = false;
    if (opts.scale) c.scale = opts.scale;
    if (opts.overscan) c.overscan = true;
    if (opts.accurate) c.accurate = true;
    if (opts.turbo) c.fast_forward = 0;
    return c;
}

void apply_desktop_settings(const Options &opts) {
    requested_scale = opts.scale ? opts.scale : settings.scale;
    fullscreen_wanted = opts.fullscreen ? true : opts.windowed ? false : settings.fullscreen;
    overscan_shown = opts.overscan || settings.overscan;
    joystick_dead_zone = settings.dead_zone;
    controller2_joystick = settings.controller2_joystick;
    fast_forward_rate = opts.turbo ? 0 : settings.fast_forward;
    fast_forward_held = settings.fast_forward_held;
}

const char *starting_folder() { return settings.folder.c_str(); }

void remember_menu_choices(const Options &opts, const MenuChoices &shown) {
    remember(settings.controller, shown.controller, opts.controller_given, opts.controller);
    remember(settings.debug, shown.debug, opts.debug, true);
    remember(settings.sound, shown.sound, opts.nosound, false);
    settings.volume = shown.volume;
    remember(settings.sound_high_quality, shown.sound_hq, opts.sound_quality >= 0, opts.sound_quality == 1);
    remember(settings.scale, shown.scale, opts.scale != 0, opts.scale);
    remember(settings.overscan, shown.overscan, opts.overscan, true);
    remember(settings.profile, shown.accurate ? MachineProfile::accurate : MachineProfile::standard, opts.accurate,
             MachineProfile::accurate);
    remember(settings.fast_forward, shown.fast_forward, opts.turbo, 0);
    settings.all_files = shown.all_files;
    settings.fast_forward_held = shown.fast_forward_held;
    // What the menu shows takes effect from the next run: the screen mode then asks again.
    requested_scale = shown.scale;
    overscan_shown = shown.overscan;
    fast_forward_rate = shown.fast_forward;
    fast_forward_held = shown.fast_forward_held;
    bool fullscreen_given = opts.fullscreen || opts.windowed;
    remember(settings.fullscreen, fullscreen_wanted, fullscreen_given, opts.fullscreen);
    save_settings();
}

void remember_recent_cartridge(const char *cartridge_path) {
    char full[PATH_MAX];
    if (!realpath(cartridge_path, full) || std::strchr(full, '\n')) return;
    remember_recent_file(settings, full);
    save_settings();
}

void remember_folder(const char *cartridge_path) {
    const char *slash = std::strrchr(cartridge_path, '/');
    settings.folder = slash ? std::string(cartridge_path, slash - cartridge_path + 1) : std::string();
    save_settings();
}

namespace {
// Allegro's own dialog colours (the alerts', the file selector's), as console colours.
int gui_fg_console = -1, gui_bg_console = -1, gui_mg_console = -1;
}  // namespace

void colour_gui_for_screen() {
    if (gui_fg_console < 0) {
        gui_fg_console = gui_fg_color;
        gui_bg_console = gui_bg_color;
        gui_mg_console = gui_mg_color;
    }
    gui_fg_color = screen_colour(gui_fg_console);
    gui_bg_color = screen_colour(gui_bg_console);
    gui_mg_color = screen_colour(gui_mg_console);
}

namespace {
// The monitor's screen keeps the menu at its top left and its own size, as it always was.
bool on_play_screen() { return picture_scale > 1 || SCREEN_W != 640; }
}  // namespace

int gui_scale() { return on_play_screen() ? picture_scale : 1; }

void gui_font_for_menus() { font = atarifont_scaled(gui_scale()); }

void gui_font_for_play() { font = atarifont(); }

void place_menu(DIALOG *dialog, MenuPlacement &placement) {
    const int scale = gui_scale();
    const int dx = on_play_screen() ? (SCREEN_W - NARROW_COLUMNS * scale) / 2 : 0;
    const int dy = on_play_screen() ? (SCREEN_H - SHOWN_ROWS * scale) / 2 : 0;
    int i = 0;
    for (DIALOG *d = dialog; d->proc && i < MenuPlacement::MAX_OBJECTS; ++d, ++i) {
        int *saved = placement.geometry[i];
        saved[0] = d->x, saved[1] = d->y, saved[2] = d->w, saved[3] = d->h;
        d->x = dx + d->x * scale;
        d->y = dy + d->y * scale;
        d->w *= scale;
        d->h *= scale;
        // A radio button (and a check box) takes clicks on its label too, as desktop users
        // expect: its area reaches to the end of the text drawn right of the circle.
        if ((d->proc == d_radio_proc || d->proc == d_check_proc) && d->dp)
            d->w = d->h - 1 + text_height(font) + text_length(font, static_cast<const char *>(d->dp));
        placement.colours[i][0] = d->fg;
        placement.colours[i][1] = d->bg;
        d->fg = screen_colour(d->fg);
        d->bg = screen_colour(d->bg);
    }
}

void restore_menu(DIALOG *dialog, const MenuPlacement &placement) {
    int i = 0;
    for (DIALOG *d = dialog; d->proc && i < MenuPlacement::MAX_OBJECTS; ++d, ++i) {
        const int *saved = placement.geometry[i];
        d->x = saved[0], d->y = saved[1], d->w = saved[2], d->h = saved[3];
        d->fg = placement.colours[i][0];
        d->bg = placement.colours[i][1];
    }
}
