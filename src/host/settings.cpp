// Reading and writing the settings file. One "name = value" a line, '#' lines are comments;
// the names are the ones format_settings writes. Reading starts from the defaults and
// applies each good line, so a bad line leaves its setting at the default and costs nothing
// else.
#include "host/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "host/keymap.h"
#include "host/safe_read.h"
#include "host/safe_write.h"

// Turns the settings file's text into the shared `settings` object and back again. load_settings
// reads the file whole and hands it to parse_settings, which first clears the keys of the console
// inputs the text names, then passes each line's name and value to apply_setting. save_settings
// goes the other way, through format_settings and a replacement of the whole file. Key bindings
// live in the keymap and not in Settings, so parsing changes that shared state and formatting
// reads it. When the environment gives no path, loading does nothing and saving returns false.
Settings settings;

namespace {
// The position is the number kept in Settings::controller: "mouse" is read as 2 and 2 is written
// as "mouse". Reordering changes both directions, and the loop in apply_setting counts to 3 by
// hand.
constexpr const char *controller_names[] = {"keyboard", "joystick", "mouse"};
// The message for a bad dead_zone spells this limit out as text, so the two change together.
constexpr int MAX_DEAD_ZONE = 127;
constexpr size_t MAX_QUOTED = 200;  // of a bad line's reason, in the message

// The result is a view into the caller's text and lives only as long as that does. Taking '\r' off
// as well lets a file with CRLF line ends read the same.
std::string_view trim(std::string_view s) {
    size_t start = s.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    size_t end = s.find_last_not_of(" \t\r");
    // Both ends are inclusive, hence the + 1: for " a b " start is 1 and end is 3, giving the
    // three characters "a b".
    return s.substr(start, end - start + 1);
}

bool parse_yes_no(std::string_view value, bool &out) {
    if (value == "yes") out = true;
    else if (value == "no") out = false;
    else return false;
    return true;
}

// Takes plain decimal digits only, so a sign or an inner blank fails. `out` is written only on
// success, which leaves the setting as it was after a bad value.
bool parse_number(std::string_view value, int low, int high, int &out) {
    // Six digits reach 999999 at most, so the sum below cannot overflow an int; the range check
    // comes after.
    if (value.empty() || value.size() > 6) return false;
    int v = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return false;
    out = v;
    return true;
}

// One line's setting; false with `why` set when the name or the value is wrong.
bool apply_setting(std::string_view name, std::string_view value, Settings &s, std::string &why) {
    // Always returns false, so that `parse_number(...) || bad_value(...)` both fills in the reason
    // and gives the line's result.
    auto bad_value = [&](const char *expected) {
        why = std::string(name) + " is \"" + std::string(value) + "\", expected " + expected;
        return false;
    };
    if (name == "controller") {
        for (int i = 0; i < 3; ++i) {
            if (value == controller_names[i]) {
                s.controller = i;
                return true;
            }
        }
        return bad_value("keyboard, joystick or mouse");
    }
    if (name == "mode") {
        if (value == "normal") s.debug = false;
        else if (value == "debug") s.debug = true;
        else return bad_value("normal or debug");
        return true;
    }
    if (name == "sound") {
        if (value == "on") s.sound = true;
        else if (value == "off") s.sound = false;
        else return bad_value("on or off");
        return true;
    }
    if (name == "sound_quality") {
        if (value == "high") s.sound_high_quality = true;
        else if (value == "classic") s.sound_high_quality = false;
        else return bad_value("high or classic");
        return true;
    }
    if (name == "volume") return parse_number(value, 0, 63, s.volume) || bad_value("0 to 63");
    if (name == "scale") {
        if (value == "auto") {
            // 0 stands for auto here and in format_settings. The number form starts at 1, so "0"
            // in the file is refused.
            s.scale = 0;
            return true;
        }
        return parse_number(value, 1, 6, s.scale) || bad_value("auto or 1 to 6");
    }
    if (name == "fullscreen") return parse_yes_no(value, s.fullscreen) || bad_value("yes or no");
    if (name == "overscan") return parse_yes_no(value, s.overscan) || bad_value("yes or no");
    if (name == "profile") {
        if (value == "standard") s.profile = MachineProfile::standard;
        else if (value == "accurate") s.profile = MachineProfile::accurate;
        else return bad_value("standard or accurate");
        return true;
    }
    if (name == "folder") {
        s.folder = value;
        return true;
    }
    if (name == "controller2") {
        if (value == "keys") s.controller2_joystick = false;
        else if (value == "joystick") s.controller2_joystick = true;
        else return bad_value("keys or joystick");
        return true;
    }
    if (name == "dead_zone") return parse_number(value, 0, MAX_DEAD_ZONE, s.dead_zone) || bad_value("0 to 127");
    if (name == "fast_forward") {
        // Only these three one-character values get here, so the first digit is the whole number:
        // "8" gives 8. Unlimited is kept as 0.
        if (value == "unlimited") s.fast_forward = 0;
        else if (value == "2" || value == "4" || value == "8") s.fast_forward = value[0] - '0';
        else return bad_value("2, 4, 8 or unlimited");
        return true;
    }
    if (name == "fast_forward_key") {
        if (value == "toggle") s.fast_forward_held = false;
        else if (value == "hold") s.fast_forward_held = true;
        else return bad_value("toggle or hold");
        return true;
    }
    if (name == "selector") {
        if (value == "games") s.all_files = false;
        else if (value == "all") s.all_files = true;
        else return bad_value("games or all");
        return true;
    }
    if (name == "recent") {
        // The file lists the newest first; a name it gives twice counts once.
        if (!value.empty() && static_cast<int>(s.recent.size()) < RECENT_FILES &&
            std::find(s.recent.begin(), s.recent.end(), value) == s.recent.end())
            s.recent.emplace_back(value);
        // An empty, repeated or surplus name is passed over but still counts as a good line, so it
        // is not reported.
        return true;
    }
    ConsoleInput input;
    if (console_input_named(name, input)) {
        if (keymap_bind(input, value, why)) return true;
        // The default binding's own message goes to a separate string, so `why` keeps the reason
        // the file's keys were refused. The defaults must be bound again because
        // unbind_inputs_named_in has already taken this input's keys away.
        std::string unused;
        keymap_bind(input, keymap_default_keys(input), unused);
        return false;
    }
    why = "unknown setting \"" + std::string(name) + "\"";
    return false;
}

bool write_failure_told = false;
}  // namespace

// Moves the path to the front without duplicates: with a, b, c in the list, b gives b, a, c. The
// cut at the end drops the oldest.
void remember_recent_file(Settings &s, const std::string &path) {
    std::erase(s.recent, path);
    s.recent.insert(s.recent.begin(), path);
    if (static_cast<int>(s.recent.size()) > RECENT_FILES) s.recent.resize(RECENT_FILES);
}

// Makes each folder that a slash ends, from the outermost inwards, since mkdir makes one level at
// a time. Whatever follows the last slash is taken as a file name and not made, so a path meant as
// a folder must end in '/'. `error` is set only on failure, and folders made before it stay.
bool make_folders_for(const std::string &path, int &error) {
    // Searching from 1 skips the root's slash, which would otherwise give an empty folder name.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            error = errno;
            return false;
        }
    }
    return true;
}

bool make_folders_for(const std::string &path) {
    int error = 0;
    return make_folders_for(path, error);
}

std::string config_folder_path() {
    std::string path = settings_file_path();
    // Keeps the last slash, so a file name can be appended directly.
    return path.empty() ? path : path.substr(0, path.rfind('/') + 1);
}

std::string settings_file_path() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char *home = std::getenv("HOME");
        // An empty result means there is nowhere to keep settings; callers test for it before
        // using the path.
        if (!home || !home[0]) return {};
        base = std::string(home) + "/.config";
    }
    return base + "/kiv5200/kiv5200.cfg";
}

namespace {
// The console inputs the text binds lose their keys first, so that a file may swap two keys
// between inputs whatever order its lines come in.
void unbind_inputs_named_in(const std::string &text) {
    size_t pos = 0;
    std::string unused;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(pos, end - pos);
        // Steps over the newline. After a last line without one, pos becomes size + 1, which ends
        // the loop.
        pos = end + 1;
        size_t equals = line.find('=');
        ConsoleInput input;
        // The name is cut at the first '=' and trimmed just as parse_settings does, so both passes
        // recognise the same names.
        if (equals != std::string_view::npos && console_input_named(trim(line.substr(0, equals)), input))
            keymap_bind(input, "", unused);
    }
}
}  // namespace

// Returns the number of the first bad line, counted from 1, or 0 when there is none. Later bad
// lines are skipped without a report: "volume = 70" followed by "scale = 9" returns 1 with the
// reason for volume. `out` is not reset here, so the caller supplies the starting values.
int parse_settings(const std::string &text, Settings &out, std::string &why) {
    unbind_inputs_named_in(text);
    int first_bad = 0;
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line = trim(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so that the number agrees with a
        // text editor's.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::string line_why;
        size_t equals = line.find('=');
        bool good;
        if (equals == std::string_view::npos) {
            line_why = "expected name = value";
            good = false;
        } else {
            // Only the first '=' divides the line, so a folder such as /a=b keeps its own.
            good = apply_setting(trim(line.substr(0, equals)), trim(line.substr(equals + 1)), out, line_why);
        }
        if (!good && first_bad == 0) {
            first_bad = number;
            why = line_why;
        }
    }
    return first_bad;
}

void load_settings() {
    std::string path = settings_file_path();
    if (path.empty()) return;
    std::string text;
    SafeRead r;
    if (!safe_read_file(path.c_str(), SETTINGS_FILE_CAP, text, r)) {
        // No file yet is ordinary and passes silently; other read problems are told. Either way
        // `settings` keeps what it held.
        if (r.problem != ReadProblem::missing)
            std::fprintf(stderr, "kiv5200: cannot read settings file %s: %s; the defaults are used\n", path.c_str(),
                         safe_read_reason(r));
        return;
    }
    std::string why;
    int bad_line = parse_settings(text, settings, why);
    // A file of binary garbage is quoted without its control bytes, and a long line in part.
    if (why.size() > MAX_QUOTED) why = why.substr(0, MAX_QUOTED) + "...";
    // The casts make bytes from 128 up compare as large numbers even where char is signed. Each
    // byte is replaced singly, so one accented letter in UTF-8 shows as two '?'.
    for (char &c : why)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    if (bad_line)
        std::fprintf(stderr, "kiv5200: settings file %s, line %d: %s; the default stands for what is bad\n",
                     path.c_str(), bad_line, why.c_str());
}

// What is written here must be a form apply_setting accepts, or the setting is lost at the next
// load. The key lines come from the current keymap, not from `s`.
std::string format_settings(const Settings &s) {
    std::string out =
        "# Kiv's 5200 Emulator settings, written whenever the menu closes.\n"
        "# The command line overrides them for one run.\n";
    auto line = [&](const char *name, const std::string &value) {
        out += name;
        out += " = ";
        out += value;
        out += '\n';
    };
    // Indexes the table unchecked: controller must be 0 to 2, the only values apply_setting
    // stores.
    line("controller", controller_names[s.controller]);
    line("mode", s.debug ? "debug" : "normal");
    line("sound", s.sound ? "on" : "off");
    line("sound_quality", s.sound_high_quality ? "high" : "classic");
    line("volume", std::to_string(s.volume));
    line("scale", s.scale ? std::to_string(s.scale) : "auto");
    line("fullscreen", s.fullscreen ? "yes" : "no");
    line("overscan", s.overscan ? "yes" : "no");
    line("profile", s.profile == MachineProfile::accurate ? "accurate" : "standard");
    line("folder", s.folder);
    line("controller2", s.controller2_joystick ? "joystick" : "keys");
    line("dead_zone", std::to_string(s.dead_zone));
    line("fast_forward", s.fast_forward ? std::to_string(s.fast_forward) : "unlimited");
    line("fast_forward_key", s.fast_forward_held ? "hold" : "toggle");
    line("selector", s.all_files ? "all" : "games");
    // Written newest first, the order in which apply_setting appends them, so the list survives a
    // save and a load unchanged.
    for (const std::string &path : s.recent) line("recent", path);
    out += "# Keys: Allegro key names, blank-separated, at most four to a console input.\n"
           "# Esc, F4, F7 to F12 and Backspace are hot keys and cannot be bound; Alt+Enter switches full screen.\n";
    // Every console input gets a line, so reading this text back clears all their keys before
    // binding any.
    for (int i = 0; i < CONSOLE_INPUTS; ++i) {
        auto input = static_cast<ConsoleInput>(i);
        line(console_input_setting(input), keymap_keys_text(input));
    }
    return out;
}

bool save_settings() {
    std::string path = settings_file_path();
    if (path.empty()) return false;
    std::string text = format_settings(settings);
    SafeWrite w;
    // Both steps share w.error, so safe_write_reason can explain a folder that could not be made
    // as well as a failed write. The file is not attempted without its folder.
    bool ok = make_folders_for(path, w.error) && safe_write_file(path.c_str(), text.data(), text.size(), w);
    // The message appears once in a run, however many saves fail; the return value still tells of
    // each failure.
    if (!ok && !write_failure_told) {
        write_failure_told = true;
        std::fprintf(stderr, "kiv5200: could not write settings file %s: %s\n", path.c_str(), safe_write_reason(w));
    }
    return ok;
}
