// Between the settings file, the command line and the menu: the file gives the starting
// point, the command line overrides it for one run, and the menu's choices go back to the
// file. The menu, the file selector and the alerts keep their size on a scaled screen,
// centred, where their 8-pixel font reads as it always has.
#include "app/desktop.h"

#include <cstring>
#include <string>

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
    MenuChoices c{settings.controller, settings.debug, settings.sound, settings.volume, settings.sound_high_quality};
    if (opts.sound_quality >= 0) c.sound_hq = opts.sound_quality == 1;
    if (opts.controller_given) c.controller = opts.controller;
    if (opts.debug) c.debug = true;
    if (opts.nosound) c.sound = false;
    return c;
}

void apply_desktop_settings(const Options &opts) {
    requested_scale = opts.scale ? opts.scale : settings.scale;
    fullscreen_wanted = opts.fullscreen ? true : opts.windowed ? false : settings.fullscreen;
    overscan_shown = opts.overscan || settings.overscan;
    joystick_dead_zone = settings.dead_zone;
    controller2_joystick = settings.controller2_joystick;
}

const char *starting_folder() { return settings.folder.c_str(); }

void remember_menu_choices(const Options &opts, const MenuChoices &shown) {
    remember(settings.controller, shown.controller, opts.controller_given, opts.controller);
    remember(settings.debug, shown.debug, opts.debug, true);
    remember(settings.sound, shown.sound, opts.nosound, false);
    settings.volume = shown.volume;
    remember(settings.sound_high_quality, shown.sound_hq, opts.sound_quality >= 0, opts.sound_quality == 1);
    bool fullscreen_given = opts.fullscreen || opts.windowed;
    remember(settings.fullscreen, fullscreen_wanted, fullscreen_given, opts.fullscreen);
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

void place_menu(DIALOG *dialog, MenuPlacement &placement) {
    // The monitor's screen keeps the menu at its top left, as it always was.
    bool play_screen = picture_scale > 1 || SCREEN_W != 640;
    placement.dx = play_screen ? (SCREEN_W - NARROW_COLUMNS) / 2 : 0;
    placement.dy = play_screen ? (SCREEN_H - SHOWN_ROWS) / 2 : 0;
    position_dialog(dialog, dialog[0].x + placement.dx, dialog[0].y + placement.dy);
    int i = 0;
    for (DIALOG *d = dialog; d->proc && i < MenuPlacement::MAX_OBJECTS; ++d, ++i) {
        placement.colours[i][0] = d->fg;
        placement.colours[i][1] = d->bg;
        d->fg = screen_colour(d->fg);
        d->bg = screen_colour(d->bg);
    }
}

void restore_menu(DIALOG *dialog, const MenuPlacement &placement) {
    position_dialog(dialog, dialog[0].x - placement.dx, dialog[0].y - placement.dy);
    int i = 0;
    for (DIALOG *d = dialog; d->proc && i < MenuPlacement::MAX_OBJECTS; ++d, ++i) {
        d->fg = placement.colours[i][0];
        d->bg = placement.colours[i][1];
    }
}
