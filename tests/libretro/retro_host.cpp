// A small libretro front end for the tests: loads a core with dlopen, hands it a game and a
// system folder, answers the environment calls a core makes, plays a script of controller
// and keyboard events, and writes what came out (the last picture as a PPM, the system RAM,
// the sound as a 16-bit stereo WAV, a state) or checks the save states itself.
//
//   retro_host CORE GAME [--frames N] [--input SCRIPT] [--system DIR] [--option KEY=VALUE]...
//              [--rgb565] [--legacy-options] [--screenshot FILE.ppm] [--ram FILE] [--wav FILE]
//              [--save-state FILE] [--load-state FILE] [--state-check N M] [--info] [--count-sound]
//              [--discard-output]
//
// Script lines (FRAME events apply after that many frames, before the next retro_run):
//   FRAME PORT down|up BUTTON    BUTTON: b a x y l r l2 r2 start select up down left right
//   FRAME PORT analog X Y        the left stick, -32768 .. 32767
//   FRAME key KEYCODE [CHAR [MODIFIERS]]   a keyboard key pressed and let go
//   FRAME reset                  retro_reset
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "libretro/libretro_api.h"

namespace {
// Runs a libretro core without a window and records or compares what it gives back. main loads the
// library, binds its entry points into one table, registers the callbacks and runs the frames;
// before each retro_run the script's due events change the controller state that the input
// callback then reports. The picture, sound and option callbacks leave their results in file-level
// variables, which the writers and the state check read afterwards. The state check runs the same
// stretch twice, so it must rewind the host's script position and controllers along with the core.
struct Core {
    void *handle = nullptr;
    decltype(&::retro_set_environment) retro_set_environment = nullptr;
    decltype(&::retro_set_video_refresh) retro_set_video_refresh = nullptr;
    decltype(&::retro_set_audio_sample) retro_set_audio_sample = nullptr;
    decltype(&::retro_set_audio_sample_batch) retro_set_audio_sample_batch = nullptr;
    decltype(&::retro_set_input_poll) retro_set_input_poll = nullptr;
    decltype(&::retro_set_input_state) retro_set_input_state = nullptr;
    decltype(&::retro_init) retro_init = nullptr;
    decltype(&::retro_deinit) retro_deinit = nullptr;
    decltype(&::retro_api_version) retro_api_version = nullptr;
    decltype(&::retro_get_system_info) retro_get_system_info = nullptr;
    decltype(&::retro_get_system_av_info) retro_get_system_av_info = nullptr;
    decltype(&::retro_reset) retro_reset = nullptr;
    decltype(&::retro_run) retro_run = nullptr;
    decltype(&::retro_serialize_size) retro_serialize_size = nullptr;
    decltype(&::retro_serialize) retro_serialize = nullptr;
    decltype(&::retro_unserialize) retro_unserialize = nullptr;
    decltype(&::retro_load_game) retro_load_game = nullptr;
    decltype(&::retro_unload_game) retro_unload_game = nullptr;
    decltype(&::retro_get_memory_data) retro_get_memory_data = nullptr;
    decltype(&::retro_get_memory_size) retro_get_memory_size = nullptr;
};

// The entry point `name` of the core, or the end of the test.
template <typename F>
void bind(void *handle, F &slot, const char *name) {
    // F is deduced from the slot, whose type comes from the declaration in libretro_api.h, so the
    // cast follows that header's signature without being spelled out at each call.
    slot = reinterpret_cast<F>(dlsym(handle, name));
    if (!slot) {
        std::fprintf(stderr, "retro_host: the core has no %s\n", name);
        std::exit(2);
    }
}


Core core;
std::string system_dir;
// Values chosen by --option or by a script's option line; the environment callback looks here
// before it tries option_defaults.
std::map<std::string, std::string> option_values;
std::map<std::string, std::string> option_defaults;
bool options_changed = false;
bool refuse_xrgb8888 = false;
bool legacy_options = false;
int pixel_format = RETRO_PIXEL_FORMAT_0RGB1555;
retro_keyboard_event_t keyboard = nullptr;
double sound_rate = 0;  // as the core last gave it

// The last picture, as RGB, and every sample pair so far.
unsigned frame_width = 0, frame_height = 0;
std::vector<uint8_t> frame_rgb;
std::vector<int16_t> audio;
long video_calls = 0, null_frames = 0;

// The controllers as the script leaves them.
std::array<uint16_t, 2> buttons = {0, 0};
// Indexed by port, then by axis: 0 is X and 1 is Y, the ids with which a core asks for them.
std::array<std::array<int16_t, 2>, 2> analog = {};

// Goes to stderr, which keepsSeparate the core's messages from the results printed on stdout.
void core_log(retro_log_level level, const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "core log %d: ", static_cast<int>(level));
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void remember_defaults_v2(const retro_core_options_v2 *o) {
    // The list ends at a definition with a null key. The map stores copies, so the core may reuse
    // its structures after the call.
    for (const retro_core_option_v2_definition *d = o->definitions; d->key; ++d)
        option_defaults[d->key] = d->default_value;
}

void remember_defaults_legacy(const retro_variable *v) {
    for (; v->key; ++v) {
        std::string text = v->value;
        // For "Overscan; disabled|enabled" the separator is found at 8, the values start at 10,
        // and the part before the first bar, "disabled", is the default. A list with a single
        // value has no bar and is taken whole.
        size_t at = text.find("; ");
        std::string values = at == std::string::npos ? text : text.substr(at + 2);
        option_defaults[v->key] = values.substr(0, values.find('|'));
    }
}

// The return value tells the core whether a command was answered; false for an unknown command
// lets it fall back to something else.
bool environment(unsigned cmd, void *data) {
    switch (cmd) {
    case RETRO_ENVIRONMENT_GET_CAN_DUPE:
        *static_cast<bool *>(data) = true;
        return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
        *static_cast<const char **>(data) = system_dir.empty() ? nullptr : system_dir.c_str();
        // The answer is true even with no --system given: the null pointer itself then says that
        // there is no directory.
        return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
        int f = *static_cast<const int *>(data);
        // Refusing leaves pixel_format as it was, so it holds only a format this host has
        // accepted.
        if (f == RETRO_PIXEL_FORMAT_XRGB8888 && refuse_xrgb8888) return false;
        pixel_format = f;
        return true;
    }
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback *>(data)->log = core_log;
        return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
        // A refusal here is what sends a core to the older RETRO_ENVIRONMENT_SET_VARIABLES, so
        // that --legacy-options tests that path.
        if (legacy_options) return false;
        *static_cast<unsigned *>(data) = 2;
        return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2:
        remember_defaults_v2(static_cast<const retro_core_options_v2 *>(data));
        return false;  // no categories
    case RETRO_ENVIRONMENT_SET_VARIABLES:
        remember_defaults_legacy(static_cast<const retro_variable *>(data));
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto *v = static_cast<retro_variable *>(data);
        auto set = option_values.find(v->key);
        // The pointer refers to the string inside the map, so it holds until a script's option
        // line assigns that key a new value.
        if (set != option_values.end()) v->value = set->second.c_str();
        else if (auto d = option_defaults.find(v->key); d != option_defaults.end()) v->value = d->second.c_str();
        else v->value = nullptr;
        return v->value != nullptr;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool *>(data) = options_changed;
        // The flag is cleared once reported, so one change leads to one reread of the options,
        // however many were altered together.
        options_changed = false;
        return true;
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
        keyboard = static_cast<const retro_keyboard_callback *>(data)->callback;
        return true;
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
        // A core may change its rate while running; the last one given is what main passes to
        // write_wav.
        sound_rate = static_cast<const retro_system_av_info *>(data)->timing.sample_rate;
        return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS:
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
        // These only describe the core to a front end, and nothing here uses them, so accepting
        // them is enough.
        return true;
    default:
        return false;
    }
}

// With --discard-output the pictures and the sound are only counted, so that a profile of
// retro_run holds the core's work alone.
bool discard_output = false;

void video_refresh(const void *data, unsigned width, unsigned height, size_t pitch) {
    ++video_calls;
    if (discard_output) return;
    // Null data means that the previous picture is shown again, which the answer to
    // RETRO_ENVIRONMENT_GET_CAN_DUPE allows. frame_rgb keeps that picture, so a screenshot or a
    // recording still gets the right one.
    if (!data) {
        ++null_frames;
        return;
    }
    frame_width = width;
    frame_height = height;
    // Three bytes a pixel with no padding, the layout write_ppm needs. The product is widened to
    // size_t before it is multiplied.
    frame_rgb.resize(size_t{width} * height * 3);
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            uint8_t *to = &frame_rgb[(size_t{y} * width + x) * 3];
            if (pixel_format == RETRO_PIXEL_FORMAT_XRGB8888) {
                uint32_t p;
                // Rows are pitch bytes apart, which can be more than width * 4. Copying the bytes
                // avoids assuming that the core's buffer is aligned for a 32-bit read.
                std::memcpy(&p, bytes + y * pitch + x * 4, 4);
                // The top byte is ignored: 0x00123456 gives red 0x12, green 0x34 and blue 0x56.
                to[0] = p >> 16 & 0xFF, to[1] = p >> 8 & 0xFF, to[2] = p & 0xFF;
            } else {
                uint16_t p;
                std::memcpy(&p, bytes + y * pitch + x * 2, 2);
                // Five, six and five bits are moved to the top of their bytes and the low bits
                // stay zero, so full white, 0xFFFF, comes out as 248, 252, 248.
                to[0] = static_cast<uint8_t>((p >> 11) << 3), to[1] = static_cast<uint8_t>((p >> 5 & 0x3F) << 2),
                to[2] = static_cast<uint8_t>((p & 0x1F) << 3);
            }
        }
    }
}

void audio_sample(int16_t left, int16_t right) {
    audio.push_back(left);
    audio.push_back(right);
}

// With --count-sound only the number of pairs is kept (an hour's sound is 300 MB).
bool count_sound_only = false;
size_t pairs_counted = 0;

size_t audio_batch(const int16_t *data, size_t frames) {
    // Counted before the samples may be dropped, because run_frames measures each frame's sound by
    // this counter in every mode.
    pairs_counted += frames;
    // A frame here is one left and right pair, hence two values for each.
    if (!count_sound_only && !discard_output) audio.insert(audio.end(), data, data + 2 * frames);
    return frames;
}

// Nothing to fetch: apply_events has already set the controllers before retro_run begins.
void input_poll() {}

int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    if (port > 1) return 0;
    if (device == RETRO_DEVICE_JOYPAD && index == 0) {
        // All sixteen buttons in one value, bit n being button id n. Bit 15 makes the result
        // negative, but the bits are unchanged.
        if (id == RETRO_DEVICE_ID_JOYPAD_MASK) return static_cast<int16_t>(buttons[port]);
        // The shift binds tighter than the mask: with buttons at 0x0100, id 8 gives 1 and any
        // other id gives 0.
        return id < 16 ? buttons[port] >> id & 1 : 0;
    }
    if (device == RETRO_DEVICE_ANALOG && index == RETRO_DEVICE_INDEX_ANALOG_LEFT && id < 2) return analog[port][id];
    return 0;
}

// The frame number is taken out early to tell when the event is due; the text is kept whole and
// parsed only when it is applied.
struct Event {
    long frame;
    std::string line;
};
std::vector<Event> script;
size_t next_event = 0;

// The numbers are libretro's joypad ids, which are also the bit positions in buttons. An unknown
// name ends the run, so that a misspelt script cannot pass unnoticed.
int button_id(const std::string &name) {
    static const std::map<std::string, int> ids = {
        {"b", 0}, {"y", 1}, {"select", 2}, {"start", 3}, {"up", 4}, {"down", 5}, {"left", 6}, {"right", 7},
        {"a", 8}, {"x", 9}, {"l", 10}, {"r", 11}, {"l2", 12}, {"r2", 13}, {"l3", 14}, {"r3", 15}};
    auto it = ids.find(name);
    if (it == ids.end()) {
        std::fprintf(stderr, "retro_host: no button %s\n", name.c_str());
        std::exit(2);
    }
    return it->second;
}

void apply_events(long frames_done) {
    // The loop stops at the first event still in the future, so the script has to be in ascending
    // order. With frames 10, 50, 20 the third event waits until 50.
    while (next_event < script.size() && script[next_event].frame <= frames_done) {
        std::istringstream in(script[next_event++].line);
        long frame;
        std::string what;
        in >> frame >> what;
        if (what == "key") {
            // The character and modifiers may be left out of the line; they then keep these zeros.
            unsigned code = 0, character = 0, modifiers = 0;
            in >> code >> character >> modifiers;
            if (keyboard) {
                // Press and release come in the same gap between two frames, so no retro_run
                // happens while the key is down.
                keyboard(true, code, character, static_cast<uint16_t>(modifiers));
                keyboard(false, code, character, static_cast<uint16_t>(modifiers));
            }
        } else if (what == "reset") {
            core.retro_reset();
        } else if (what == "option") {
            std::string key, value;
            in >> key >> value;
            // The new value is only stored here; the core learns of it when it next asks
            // RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE.
            option_values[key] = value;
            options_changed = true;
        } else {
            // Any other word must be the port number, 0 or 1, as it indexes the two-element
            // arrays; a word that is not a number makes stoul throw.
            unsigned port = static_cast<unsigned>(std::stoul(what));
            std::string action;
            in >> action;
            if (action == "analog") {
                in >> analog[port][0] >> analog[port][1];
            } else {
                std::string name;
                in >> name;
                const int id = button_id(name);
                // Pressing start, id 3, sets bit 0x0008 and leaves the others held. Any action but
                // "down" and "analog" lets the button go.
                if (action == "down") buttons[port] = static_cast<uint16_t>(buttons[port] | 1u << id);
                else buttons[port] = static_cast<uint16_t>(buttons[port] & ~(1u << id));
            }
        }
    }
}

// The script's clock. state_check sets it back to replay a stretch, so it can be lower than the
// number of retro_run calls made.
long frames_done = 0;

// The fewest and most sample pairs one retro_run handed out.
size_t fewest_pairs = SIZE_MAX, most_pairs = 0;

void run_frames(long count) {
    for (long i = 0; i < count; ++i) {
        // Events come first, so one at frame 0 is in effect for the very first retro_run.
        apply_events(frames_done);
        const size_t before = pairs_counted;
        core.retro_run();
        // The counter runs on over the whole session, so a single frame's share is the difference
        // across the call.
        const size_t pairs = pairs_counted - before;
        fewest_pairs = std::min(fewest_pairs, pairs);
        most_pairs = std::max(most_pairs, pairs);
        ++frames_done;
    }
}

std::vector<uint8_t> read_file(const char *path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "retro_host: cannot read %s\n", path);
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool write_file(const char *path, const void *data, size_t size) {
    FILE *f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also reports errors that appear only when buffered data is flushed.
    return std::fclose(f) == 0 && ok;
}

bool write_ppm(const char *path) {
    // The binary PPM header: the format, the size and the largest channel value, after which the
    // raw RGB bytes follow directly.
    std::string head = "P6\n" + std::to_string(frame_width) + " " + std::to_string(frame_height) + "\n255\n";
    std::string all = head + std::string(frame_rgb.begin(), frame_rgb.end());
    return write_file(path, all.data(), all.size());
}

void put_le(std::string &s, uint32_t v, int bytes) {
    // Lowest byte first whatever the host's own order: 0x1234 in two bytes is written as 34 12.
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

bool write_wav(const char *path, double rate) {
    const uint32_t data_bytes = static_cast<uint32_t>(audio.size() * 2);
    std::string h = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    put_le(h, 36 + data_bytes, 4);
    h += "WAVEfmt ";
    // A 16-byte format chunk, type 1 for plain PCM, two channels.
    put_le(h, 16, 4), put_le(h, 1, 2), put_le(h, 2, 2);
    // The second figure is bytes a second, four for each stereo pair: 48000 gives 192000.
    put_le(h, static_cast<uint32_t>(rate), 4), put_le(h, static_cast<uint32_t>(rate) * 4, 4);
    put_le(h, 4, 2), put_le(h, 16, 2);
    h += "data";
    put_le(h, data_bytes, 4);
    // The samples are copied as they lie in memory, so this relies on a little-endian host.
    h.append(reinterpret_cast<const char *>(audio.data()), data_bytes);
    return write_file(path, h.data(), h.size());
}

// Returns a copy, because the core's own memory changes with the next frame.
std::vector<uint8_t> ram() {
    const uint8_t *p = static_cast<const uint8_t *>(core.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    return {p, p + core.retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM)};
}

std::vector<uint8_t> serialize() {
    std::vector<uint8_t> state(core.retro_serialize_size());
    if (!core.retro_serialize(state.data(), state.size())) {
        std::fprintf(stderr, "retro_host: retro_serialize failed\n");
        std::exit(1);
    }
    return state;
}

// The length of the program's state file at the start of a serialized buffer.
size_t state_length(const std::vector<uint8_t> &state) {
    // Bytes 12 to 15 hold the length, lowest first: 0x10, 0x27, 0, 0 give 10000. The last byte is
    // widened before its shift, which could otherwise reach an int's sign bit.
    return state[12] | state[13] << 8 | state[14] << 16 | size_t{state[15]} << 24;
}

// What M frames give: every picture, the RAM after each, and the sound.
struct Run {
    std::vector<uint8_t> pictures, rams;
    std::vector<int16_t> sound;
    bool operator==(const Run &) const = default;
};

Run record(long frames) {
    Run r;
    // audio holds the sound since the program started, so the recording is only what is added
    // after this point.
    const size_t sound_from = audio.size();
    for (long i = 0; i < frames; ++i) {
        run_frames(1);
        r.pictures.insert(r.pictures.end(), frame_rgb.begin(), frame_rgb.end());
        std::vector<uint8_t> m = ram();
        r.rams.insert(r.rams.end(), m.begin(), m.end());
    }
    r.sound.assign(audio.begin() + static_cast<long>(sound_from), audio.end());
    return r;
}

// Serialize at frame N, run M, unserialize, run M again: the same pictures, RAM and sound.
// A damaged copy of the state is refused and leaves the machine as it was.
int state_check(long n, long m) {
    run_frames(n);
    const size_t size = core.retro_serialize_size();
    const std::vector<uint8_t> state = serialize();
    // The script goes on from here again for the second run.
    const long frames_at_state = frames_done;
    const size_t event_at_state = next_event;
    const auto buttons_at_state = buttons;
    const auto analog_at_state = analog;
    const Run first = record(m);
    bool ok = true;
    // Front ends size their buffers from this call, so running frames must not alter the answer.
    if (core.retro_serialize_size() != size) {
        std::printf("state size changed: %zu, then %zu\n", size, core.retro_serialize_size());
        ok = false;
    }
    // Taken after the first run, when the machine has moved on from state; a refused load that
    // altered part of it would show as a difference from this copy.
    const std::vector<uint8_t> before_damage = serialize();
    std::vector<uint8_t> damaged = state;
    damaged[damaged.size() / 3] ^= 0x10;
    if (core.retro_unserialize(damaged.data(), damaged.size())) {
        std::printf("a damaged state was taken\n");
        ok = false;
    } else if (serialize() != before_damage) {
        std::printf("a refused state changed the machine\n");
        ok = false;
    } else {
        std::printf("damaged state refused\n");
    }
    // One byte short of the file's own length, not of the buffer's: cutting only the zeros that
    // pad the buffer would remove nothing that matters.
    std::vector<uint8_t> cut(state.begin(), state.begin() + static_cast<long>(state_length(state) - 1));
    if (core.retro_unserialize(cut.data(), cut.size())) {
        std::printf("a cut state was taken\n");
        ok = false;
    }
    // Without the saved state back in place a second run would compare nothing useful, so the
    // check ends here.
    if (!core.retro_unserialize(state.data(), state.size())) {
        std::printf("retro_unserialize refused its own state\n");
        return 1;
    }
    // The core's state knows nothing of the script, so the host's side is rewound separately;
    // otherwise the second run would get different input.
    frames_done = frames_at_state;
    next_event = event_at_state;
    buttons = buttons_at_state;
    analog = analog_at_state;
    const Run second = record(m);
    // The comma keeps both actions under the if, and the three tests are separate so that one run
    // reports each kind of difference.
    if (first.pictures != second.pictures) std::printf("pictures differ\n"), ok = false;
    if (first.rams != second.rams) std::printf("RAM differs\n"), ok = false;
    if (first.sound != second.sound) std::printf("sound differs\n"), ok = false;
    std::printf("state size %zu, %zu sample pairs in %ld frames\n", size, first.sound.size() / 2, m);
    std::printf(ok ? "state check passed\n" : "state check FAILED\n");
    return ok ? 0 : 1;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: retro_host CORE GAME [options] (see the source's opening comment)\n");
    std::exit(2);
}
}  // namespace

// The exit code tells the stages apart: 1 for a failed serialize or state check, 2 for bad
// arguments, an unreadable file or an unusable core, 3 for a refused game, 4 for a refused state
// and 5 for an output that could not be written.
int main(int argc, char **argv) {
    if (argc < 3) usage();
    const char *core_path = argv[1];
    const char *game_path = argv[2];
    long frames = 60;
    const char *screenshot = nullptr, *ram_file = nullptr, *wav = nullptr, *input = nullptr;
    const char *save_state = nullptr, *load_state = nullptr;
    long check_n = -1, check_m = 0;
    bool info = false;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the option and moves i past it: for --frames at index 3 it
        // returns argv[4], and the loop goes on at 5.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--frames") frames = std::atol(value());
        else if (a == "--input") input = value();
        else if (a == "--system") system_dir = value();
        else if (a == "--option") {
            std::string kv = value();
            // Only the first equals sign separates, so a value may contain others.
            size_t eq = kv.find('=');
            if (eq == std::string::npos) usage();
            option_values[kv.substr(0, eq)] = kv.substr(eq + 1);
        } else if (a == "--rgb565") refuse_xrgb8888 = true;
        else if (a == "--legacy-options") legacy_options = true;
        else if (a == "--screenshot") screenshot = value();
        else if (a == "--ram") ram_file = value();
        else if (a == "--wav") wav = value();
        else if (a == "--save-state") save_state = value();
        else if (a == "--load-state") load_state = value();
        else if (a == "--state-check") {
            // Two statements, so that N is certain to be read before M.
            check_n = std::atol(value());
            check_m = std::atol(value());
        } else if (a == "--info") info = true;
        else if (a == "--count-sound") count_sound_only = true;
        else if (a == "--discard-output") discard_output = true;
        else usage();
    }
    if (input) {
        std::ifstream f(input);
        std::string line;
        while (std::getline(f, line)) {
            if (line.empty() || line[0] == '#') continue;
            // atol stops at the first character that is not part of the number, so "120 0 down a"
            // is filed under frame 120.
            script.push_back({std::atol(line.c_str()), line});
        }
    }

    // RTLD_NOW makes unresolved functions fail here instead of in the middle of a run, and
    // RTLD_LOCAL keeps the core's symbols out of later lookups by other libraries.
    core.handle = dlopen(core_path, RTLD_NOW | RTLD_LOCAL);
    if (!core.handle) {
        std::fprintf(stderr, "retro_host: %s\n", dlerror());
        return 2;
    }
    bind(core.handle, core.retro_set_environment, "retro_set_environment");
    bind(core.handle, core.retro_set_video_refresh, "retro_set_video_refresh");
    bind(core.handle, core.retro_set_audio_sample, "retro_set_audio_sample");
    bind(core.handle, core.retro_set_audio_sample_batch, "retro_set_audio_sample_batch");
    bind(core.handle, core.retro_set_input_poll, "retro_set_input_poll");
    bind(core.handle, core.retro_set_input_state, "retro_set_input_state");
    bind(core.handle, core.retro_init, "retro_init");
    bind(core.handle, core.retro_deinit, "retro_deinit");
    bind(core.handle, core.retro_api_version, "retro_api_version");
    bind(core.handle, core.retro_get_system_info, "retro_get_system_info");
    bind(core.handle, core.retro_get_system_av_info, "retro_get_system_av_info");
    bind(core.handle, core.retro_reset, "retro_reset");
    bind(core.handle, core.retro_run, "retro_run");
    bind(core.handle, core.retro_serialize_size, "retro_serialize_size");
    bind(core.handle, core.retro_serialize, "retro_serialize");
    bind(core.handle, core.retro_unserialize, "retro_unserialize");
    bind(core.handle, core.retro_load_game, "retro_load_game");
    bind(core.handle, core.retro_unload_game, "retro_unload_game");
    bind(core.handle, core.retro_get_memory_data, "retro_get_memory_data");
    bind(core.handle, core.retro_get_memory_size, "retro_get_memory_size");

    // The order RetroArch 1.14 follows: the system info first, then the environment.
    retro_system_info sys{};
    core.retro_get_system_info(&sys);
    core.retro_set_environment(environment);
    core.retro_init();
    // The buffer lives to the end of main, so the pointer in game_info stays good until after
    // retro_unload_game.
    std::vector<uint8_t> game = read_file(game_path);
    retro_game_info game_info{game_path, game.data(), game.size(), nullptr};
    if (!core.retro_load_game(&game_info)) {
        std::fprintf(stderr, "retro_host: retro_load_game failed\n");
        return 3;
    }
    core.retro_set_video_refresh(video_refresh);
    core.retro_set_audio_sample(audio_sample);
    core.retro_set_audio_sample_batch(audio_batch);
    core.retro_set_input_state(input_state);
    core.retro_set_input_poll(input_poll);
    retro_system_av_info av{};
    // Asked after the game is loaded, as the geometry and timing may depend on it.
    core.retro_get_system_av_info(&av);
    sound_rate = av.timing.sample_rate;
    if (info) {
        std::printf("library %s %s, extensions %s, api %u\n", sys.library_name, sys.library_version,
                    sys.valid_extensions, core.retro_api_version());
        std::printf("geometry %ux%u max %ux%u aspect %.4f\n", av.geometry.base_width, av.geometry.base_height,
                    av.geometry.max_width, av.geometry.max_height, av.geometry.aspect_ratio);
        std::printf("timing %.6f fps %.1f Hz\n", av.timing.fps, av.timing.sample_rate);
        std::printf("pixel format %d\n", pixel_format);
        std::printf("serialize size %zu\n", core.retro_serialize_size());
        for (const auto &[key, value] : option_defaults) std::printf("option %s default %s\n", key.c_str(), value.c_str());
    }

    int code = 0;
    if (load_state) {
        std::vector<uint8_t> state = read_file(load_state);
        // A saved file ends at its own length, while retro_unserialize is given the full serialize
        // size, so the zeros that --save-state leaves off are put back.
        state.resize(core.retro_serialize_size(), 0);
        if (!core.retro_unserialize(state.data(), state.size())) {
            std::fprintf(stderr, "retro_host: retro_unserialize refused %s\n", load_state);
            return 4;
        }
    }
    // -1 means that no check was asked for; N = 0 is valid and checks from the first frame.
    if (check_n >= 0) {
        code = state_check(check_n, check_m);
    } else {
        run_frames(frames);
    }
    // After a state check the frame number has been rewound but the call counts have not: N = 100
    // and M = 50 show 150 frames, though retro_run was called 200 times.
    std::printf("frames %ld, video calls %ld, null frames %ld, sample pairs %zu (%zu to %zu a frame)\n", frames_done,
                video_calls, null_frames, pairs_counted, fewest_pairs, most_pairs);
    // A failed write only sets the code, so the remaining outputs are still attempted.
    if (screenshot && !write_ppm(screenshot)) code = 5;
    if (ram_file) {
        std::vector<uint8_t> m = ram();
        if (!write_file(ram_file, m.data(), m.size())) code = 5;
    }
    if (wav && !write_wav(wav, sound_rate)) code = 5;
    if (save_state) {
        // The program's state file: the buffer less the zeros after the file's own length.
        std::vector<uint8_t> state = serialize();
        if (!write_file(save_state, state.data(), state_length(state))) code = 5;
    }
    // The outputs come before this because ram and serialize still call the loaded core; the
    // library is closed last, once no entry point is needed.
    core.retro_unload_game();
    core.retro_deinit();
    dlclose(core.handle);
    return code;
}
