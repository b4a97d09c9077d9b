// The core options: the machine profile, the BIOS, the overscan columns, the analogue
// stick's dead zone and the sound output. One table holds each option's key, labels and values, and both the
// version 2 definitions and the older "Title; a|b|c" variables are made from it.
#include "libretro/options.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {
// Builds, from one constant table, whichever option structure the front end accepts, and turns its
// answers back into typed settings. Announcing asks for the interface version first, then fills
// either the definitions or the text variables and hands over a pointer to static storage, which
// outlives the call. Reading asks for one option at a time, matches the answer against the table's
// own strings and compares the result with literals. The table's order and its value strings are
// therefore shared between both directions and must change together.
struct OptionValue {
    const char *value;
    const char *label;
};

struct Option {
    const char *key;
    const char *title;
    const char *info;
    std::array<OptionValue, 8> values;  // the first is the default; a null value ends them
};

constexpr const char *PROFILE_KEY = "kiv5200_profile";
constexpr const char *BIOS_KEY = "kiv5200_bios";
constexpr const char *OVERSCAN_KEY = "kiv5200_overscan";
constexpr const char *DEAD_ZONE_KEY = "kiv5200_dead_zone";
constexpr const char *SOUND_KEY = "kiv5200_sound";

// libretro_options_read picks entries by position: 0 profile, 1 BIOS, 2 overscan, 3 dead zone, 4
// sound. A new entry put anywhere but at the end shifts those numbers. The value strings are
// compared literally there too, and the dead zone's must be plain digits.
constexpr std::array<Option, 5> options = {{
    {PROFILE_KEY, "Machine profile",
     "Standard: the emulator's own model of the console. Accurate: the real NMOS 6502 and the console's "
     "full address decoding. Changing it starts the game again.",
     {{{"standard", "Standard"}, {"accurate", "Accurate"}}}},
    {BIOS_KEY, "BIOS",
     "The console's BIOS: 5200.bin from the front end's system folder when it is there (else the "
     "project's own), or always the project's own, built in. Changing it starts the game again.",
     {{{"system folder", "5200.bin in the system folder"}, {"built in", "The project's own, built in"}}}},
    {OVERSCAN_KEY, "Overscan",
     "Show all 384 columns the console draws, not the left 320 a television shows.",
     {{{"disabled", "Off (320 columns)"}, {"enabled", "On (384 columns)"}}}},
    {DEAD_ZONE_KEY, "Analogue dead zone",
     "Analogue stick positions this close to the centre, in percent of its travel, read as the centre.",
     {{{"5", "5%"}, {"0", "0%"}, {"10", "10%"}, {"15", "15%"}, {"20", "20%"}, {"25", "25%"}, {"30", "30%"}}}},
    {SOUND_KEY, "Sound",
     "High quality: band-limited, 48 kHz, 16-bit; a saved state keeps its channels and filters, so rewind, "
     "run-ahead and netplay get back exactly the sound of a run without them. Classic: the sound model's own "
     "stream, 21,280 Hz, 8-bit.",
     {{{"high quality", "High quality (48 kHz)"}, {"classic", "Classic (21,280 Hz)"}}}},
}};

// The version 2 definitions, filled in from the table once: the structure is too large
// for a constant expression of this size to be worth it.
std::array<retro_core_option_v2_definition, options.size() + 1> definitions{};
retro_core_options_v2 options_v2{nullptr, nullptr};

void fill_definitions() {
    for (size_t i = 0; i < options.size(); ++i) {
        const Option &o = options[i];
        retro_core_option_v2_definition &d = definitions[i];
        // Clearing first leaves null values after the last one copied, which is how the front end
        // finds the end of the list.
        d = {};
        d.key = o.key;
        d.desc = o.title;
        d.info = o.info;
        for (size_t v = 0; v < o.values.size() && o.values[v].value; ++v) d.values[v] = {o.values[v].value, o.values[v].label};
        d.default_value = o.values[0].value;
    }
    // The extra element has a null key, the mark that ends the array.
    definitions[options.size()] = {};
    options_v2 = {nullptr, definitions.data()};
}

// The older interface's variables: "Title; default|other|...".
std::array<std::array<char, 256>, options.size()> legacy_text;
std::array<retro_variable, options.size() + 1> legacy_variables{};

void fill_legacy_variables() {
    for (size_t i = 0; i < options.size(); ++i) {
        const Option &o = options[i];
        // n is both the length so far and the next write offset, so a whole line must fit its 256
        // bytes. "Overscan;" gives 9, then " disabled" makes it 18 and "|enabled" 26.
        int n = std::snprintf(legacy_text[i].data(), legacy_text[i].size(), "%s;", o.title);
        for (size_t v = 0; v < o.values.size() && o.values[v].value && n > 0; ++v)
            n += std::snprintf(legacy_text[i].data() + n, legacy_text[i].size() - static_cast<size_t>(n), "%s%s",
                               v ? "|" : " ", o.values[v].value);
        legacy_variables[i] = {o.key, legacy_text[i].data()};
    }
    legacy_variables[options.size()] = {nullptr, nullptr};
}

// The front end's value of an option, or its default.
std::string_view value_of(retro_environment_t environment, const Option &o) {
    // An answer counts only when it equals one of the table's values; an unknown one, such as a
    // stale setting, falls through to the default. The view returned points at the table's string,
    // not the front end's, so it stays valid after later environment calls.
    retro_variable v{o.key, nullptr};
    if (environment(RETRO_ENVIRONMENT_GET_VARIABLE, &v) && v.value)
        for (const OptionValue &known : o.values)
            if (known.value && std::strcmp(known.value, v.value) == 0) return known.value;
    return o.values[0].value;
}
}  // namespace

void libretro_options_announce(retro_environment_t environment) {
    unsigned version = 0;
    if (environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2) {
        fill_definitions();
        // The result is not needed: in this interface false says only that the front end shows no
        // categories.
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &options_v2);
        return;
    }
    fill_legacy_variables();
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, legacy_variables.data());
}

LibretroOptions libretro_options_read(retro_environment_t environment) {
    LibretroOptions r;
    r.profile = value_of(environment, options[0]) == "accurate" ? MachineProfile::accurate : MachineProfile::standard;
    // The comparison names the value that is not the default, so any other string gives the
    // default choice.
    r.bios = value_of(environment, options[1]) == "built in" ? BiosChoice::built_in : BiosChoice::system_folder;
    r.overscan = value_of(environment, options[2]) == "enabled";
    r.sound_high_quality = value_of(environment, options[4]) == "high quality";
    const std::string_view zone = value_of(environment, options[3]);
    int percent = 0;
    // No check for digits is needed, since value_of returns only the table's strings: "15" gives
    // 1, then 1 * 10 + 5 = 15.
    for (char c : zone) percent = percent * 10 + (c - '0');
    r.dead_zone_percent = percent;
    return r;
}
