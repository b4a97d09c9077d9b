// The settings file: what the player chose in the menu, the picture, the machine profile,
// the file selector's folder, the joysticks and the key map, kept between runs in
// $XDG_CONFIG_HOME/kiv5200/kiv5200.cfg (~/.config/kiv5200/kiv5200.cfg without it).
// Implemented in settings.cpp.
#pragma once
#include <string>
#include <vector>

#include "core/cpu/profile.h"
#include "host/joystick.h"

struct Settings {
    int controller = 0;          // 0 keyboard, 1 joystick, 2 mouse
    bool debug = false;
    bool sound = true;
    bool sound_high_quality = true;  // the band-limited 16-bit output, else the classic stream
    int volume = 48;             // the menu's slider, 0..63
    int scale = 0;               // 1..6, or 0 for the largest that fits the desktop
    bool fullscreen = false;
    bool overscan = false;
    MachineProfile profile = MachineProfile::standard;
    std::string folder;          // where the file selector starts; empty for the current folder
    bool controller2_joystick = false;
    int dead_zone = DEFAULT_DEAD_ZONE;
    int fast_forward = 4;        // F9's speed: 2, 4 or 8 times the console's, or 0 for unlimited
    bool fast_forward_held = false;  // F9 fast-forwards while held, else it switches
    bool all_files = false;      // the file selector lists every file, not only the games
    std::vector<std::string> recent;  // the last cartridges loaded, the newest first
};

inline constexpr int RECENT_FILES = 10;

// Puts the cartridge first in the recent files, once, keeping RECENT_FILES.
void remember_recent_file(Settings &s, const std::string &path);

// Every folder on the way to the file `path` names (a path ending in '/' names a folder),
// as mkdir -p makes them. False when one cannot be made (with `error` its errno).
bool make_folders_for(const std::string &path, int &error);
bool make_folders_for(const std::string &path);

// The folder the settings file is in ($XDG_CONFIG_HOME/kiv5200/), with its '/'; empty
// without a home.
std::string config_folder_path();

// The settings as the file has them and the menu changed them: what the next write keeps.
// The command line's choices for one run are not in here.
extern Settings settings;

// The file's path from the environment; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string settings_file_path();

// Reads the file into `settings` and the key map. A missing file leaves the defaults; a
// file that cannot be read (not a regular file, larger than SETTINGS_FILE_CAP), or the
// first line that is wrong, is told in one line on standard error, and the defaults stand
// for whatever was wrong. Never fails the program.
void load_settings();

// Parses settings text (the file's whole contents) over `out` and the key map. Returns the
// number of the first bad line and sets `why`, or 0 when every line is good.
int parse_settings(const std::string &text, Settings &out, std::string &why);

// The whole file as save_settings writes it.
std::string format_settings(const Settings &s);

// Writes `settings` and the key map whole or not at all (host/safe_write.h), so a failed
// write never leaves half a file and two programs writing at once never share a temporary
// file. A failure is told once a run on standard error; the program carries on.
bool save_settings();
