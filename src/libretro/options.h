// The core's options as the front end's menu shows them, and their current values.
// Implemented in options.cpp.
#pragma once
#include "core/cpu/profile.h"
#include "libretro/libretro_api.h"

enum class BiosChoice { system_folder, built_in };

struct LibretroOptions {
    MachineProfile profile = MachineProfile::standard;
    BiosChoice bios = BiosChoice::system_folder;
    bool overscan = false;
    bool sound_high_quality = true;
    int dead_zone_percent = 5;
};

// Tells the front end the options, as version 2 definitions where it takes them, else as
// the older list of variables.
void libretro_options_announce(retro_environment_t environment);

// The options as the front end holds them now; an option it does not answer keeps its
// default.
LibretroOptions libretro_options_read(retro_environment_t environment);
