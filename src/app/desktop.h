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
};

// The choices the menu shows first.
MenuChoices starting_menu_choices(const Options &opts);

// The scale, full screen, overscan, the dead zone and controller 2's joystick for this run.
void apply_desktop_settings(const Options &opts);

// The file selector's starting folder from the settings ("" for the current folder).
const char *starting_folder();

// Keeps what the menu shows (and the full screen state that Alt+Enter may have changed) in
// the settings and writes the file. A choice the command line made for this run is kept
// only once the player changes it.
void remember_menu_choices(const Options &opts, const MenuChoices &shown);

// Keeps the folder of a chosen cartridge for the next file selector, and writes the file.
void remember_folder(const char *cartridge_path);

// Allegro's alerts and file selector in the screen's colours; after every mode change.
void colour_gui_for_screen();

// Where the menu was put and the console colours it had.
struct MenuPlacement {
    static constexpr int MAX_OBJECTS = 32;
    int dx = 0, dy = 0;
    int colours[MAX_OBJECTS][2] = {};
};

// Readies the dialog for the screen: its box centred (the menu keeps its size on a scaled
// screen) and its colours in the screen's pixel format. restore_menu undoes both, so the
// dialog keeps the choices in its own terms.
void place_menu(DIALOG *dialog, MenuPlacement &placement);
void restore_menu(DIALOG *dialog, const MenuPlacement &placement);
