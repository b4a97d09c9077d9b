// The windowed program's settings: the menu's starting choices and the picture from the
// settings file with the command line over them, and the file written back whenever the
// menu closes. Implemented in desktop.cpp.
#pragma once
#include <allegro.h>

#include "app/options.h"

struct MenuChoices {
    int controller;
    bool debug;
    bool sound;
    int volume;  // the slider, 0..63
    bool sound_hq;  // the high-quality sound, else the classic stream
    int scale;   // 0 for the largest that fits, else 1..6
    int fast_forward;  // 2, 4, 8, or 0 for unlimited
    bool overscan;
    bool accurate;
    bool all_files;
    bool fast_forward_held;
};

// The choices the menu shows first.
MenuChoices starting_menu_choices(const Options &opts);

// The scale, full screen, overscan, the dead zone, controller 2's joystick and the
// fast-forward for this run.
void apply_desktop_settings(const Options &opts);

// The file selector's starting folder from the settings ("" for the current folder).
const char *starting_folder();

// Keeps what the menu shows (and the full screen state that Alt+Enter may have changed) in
// the settings and writes the file. A choice the command line made for this run is kept
// only once the player changes it.
void remember_menu_choices(const Options &opts, const MenuChoices &shown);

// Keeps the folder of a chosen cartridge for the next file selector, and writes the file.
void remember_folder(const char *cartridge_path);

// Puts a cartridge that was loaded first in the recent files, as its full path, and writes
// the file.
void remember_recent_cartridge(const char *cartridge_path);

// Allegro's alerts and file selector in the screen's colours; after every mode change.
void colour_gui_for_screen();

// Where the menu was put and the console colours it had.
struct MenuPlacement {
    static constexpr int MAX_OBJECTS = 32;
    int geometry[MAX_OBJECTS][4] = {};  // x, y, w, h as the dialog gives them
    int colours[MAX_OBJECTS][2] = {};
};

// The scale the menus are drawn at: the picture's on a play screen, 1 on the monitor's.
int gui_scale();

// The font the menu, the file selector and the alerts are drawn in: the program's font at
// gui_scale() while the menu is up (gui_font_for_menus), its own size for play, the
// monitor and the calibration's screen (gui_font_for_play).
void gui_font_for_menus();
void gui_font_for_play();

// Readies the dialog for the screen: laid out for a 320 x 240 screen, it is enlarged by
// gui_scale() and centred, a radio button's or check box's area reaching to the end of its
// label, and its colours are in the screen's pixel format. restore_menu undoes all of it,
// so the dialog keeps the choices in its own terms.
void place_menu(DIALOG *dialog, MenuPlacement &placement);
void restore_menu(DIALOG *dialog, const MenuPlacement &placement);
