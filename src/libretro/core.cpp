// The libretro core: the machine behind the interface's entry points. It loads the game
// the front end hands it (the program's loaders and board choice), powers the machine on
// with the BIOS of its choice, runs one frame a call (machine_run_frame), hands over the
// picture through the palette as XRGB8888 (RGB565 where the front end refuses that) and the
// sound, made in step with emulated time, as 16-bit stereo (by default the high-quality
// output at 48 kHz, or the sound model's own stream), and keeps the program's saved-state format in a buffer of a size fixed for the
// loaded game. It knows no clock and no file but the BIOS it reads from the system folder,
// which it reads as the program reads its files (host/safe_read.h): a regular file under a
// cap, opened without waiting, so that a FIFO or a device there cannot hang the front end.
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/chips/beam.h"
#include "core/chips/pokey.h"
#include "core/chips/pokey_hq.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/cpu6502.h"
#include "core/machine.h"
#include "core/random.h"
#include "core/registers.h"
#include "core/state.h"
#include "core/video/picture_pixels.h"
#include "host/safe_read.h"
#include "libretro/input.h"
#include "libretro/libretro_api.h"
#include "libretro/options.h"

// The project's BIOS, built into the core library.
extern const uint8_t builtin_bios[];
extern const uint32_t builtin_bios_size;

namespace {
constexpr const char *LIBRARY_NAME = "Kiv's 5200";
constexpr const char *LIBRARY_VERSION = "0.2a";
constexpr const char *PROGRAM_VERSION = "Kiv's 5200 Emulator V0.2a (libretro)";
constexpr const char *EXTENSIONS = "a52|bin|car|rom";
constexpr const char *BIOS_FILE = "5200.bin";

constexpr uint32_t CLASSIC_RATE = 21280;  // the sound model's own stream
constexpr double FRAME_RATE = double{CPU_CLOCK_HZ} / CYCLES_PER_FRAME;  // 59.92
constexpr uint32_t RAM_SIZE = 0x4000;
constexpr unsigned OUTPUT_HEIGHT = SCREEN_ROWS;

retro_environment_t environment = nullptr;
retro_video_refresh_t video = nullptr;
retro_audio_sample_batch_t audio_batch = nullptr;
retro_input_poll_t input_poll = nullptr;
retro_input_state_t input_state = nullptr;
retro_log_printf_t front_end_log = nullptr;

bool game_loaded = false;
LibretroOptions options;
uint64_t frames_run = 0;  // since the machine was powered on or a state loaded

// The game as the front end handed it (all a board can hold of it), for a power-on again
// (a change of profile or BIOS).
constexpr uint32_t GAME_MAX = CART_ROM_MAX + CART_HEADER_SIZE;
std::array<uint8_t, GAME_MAX> game_bytes;
uint32_t game_size = 0;
char game_name[CARTRIDGE_NAME_SIZE] = "";
char bios_file_path[4096] = "";

// The picture as the front end takes it.
bool xrgb8888 = true;
PaletteXrgb8888 palette_xrgb;
PaletteRgb565 palette_rgb;
std::array<uint32_t, PICTURE_WIDTH * OUTPUT_HEIGHT> frame_xrgb;
std::array<uint16_t, PICTURE_WIDTH * OUTPUT_HEIGHT> frame_rgb565;
const Picture *finished_picture = nullptr;  // the picture of the frame this retro_run finished

// The samples of one frame (and any a loaded state brought), as the sound output makes them
// and as the front end takes them.
std::array<uint8_t, SOUND_QUEUE_SAMPLES> samples;
std::array<int16_t, POKEY_HQ_QUEUE_SAMPLES> samples_hq;
std::array<int16_t, 2 * POKEY_HQ_QUEUE_SAMPLES> stereo;
static_assert(POKEY_HQ_QUEUE_SAMPLES >= SOUND_QUEUE_SAMPLES);

size_t state_size = 0;  // fixed from the load on

// The core's messages and the machine's, through the front end's log where it has one.
void log_line(retro_log_printf_t front_end, retro_log_level level, const char *line) {
    if (front_end) front_end(level, "[kiv5200] %s\n", line);
    else std::fprintf(stderr, "[kiv5200] %s\n", line);
}

[[gnu::format(printf, 2, 3)]] void log(retro_log_level level, const char *format, ...) {
    char line[512];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log_line(front_end_log, level, line);
}

// The machine's log: its context is the front end's log function.
void log_to_front_end(void *context, LogLevel level, const char *message) {
    constexpr retro_log_level levels[] = {RETRO_LOG_ERROR, RETRO_LOG_WARN, RETRO_LOG_INFO, RETRO_LOG_DEBUG};
    log_line(*static_cast<retro_log_printf_t *>(context), levels[static_cast<int>(level)], message);
}

unsigned output_width() { return options.overscan ? PICTURE_WIDTH : SCREEN_COLUMNS; }

// The machine's vertical blank: nothing to do within it, since the frame's picture and sound
// are taken once machine_run_frame has returned.
void frame_complete() {}

// The picture into frame_xrgb or frame_rgb565, a row drawn as last time left as it is.
PictureConverter converter;

void present_frame() {
    const unsigned width = output_width();
    if (finished_picture) {
        if (xrgb8888) converter.convert(*finished_picture, palette_xrgb, frame_xrgb.data(), width, OUTPUT_HEIGHT);
        else converter.convert(*finished_picture, palette_rgb, frame_rgb565.data(), width, OUTPUT_HEIGHT);
    }
    // A frame the machine did not finish shows the last one again, from the core's own copy.
    if (xrgb8888) video(frame_xrgb.data(), width, OUTPUT_HEIGHT, width * sizeof(uint32_t));
    else video(frame_rgb565.data(), width, OUTPUT_HEIGHT, width * sizeof(uint16_t));
}

uint32_t sample_rate() { return options.sound_high_quality ? POKEY_HQ_RATE : CLASSIC_RATE; }

// The output the options choose, from cycle `now` on.
void start_sound(uint64_t now) {
    if (options.sound_high_quality) {
        pokey_sound_stop_timeline();
        pokey_hq_start(now, CPU_CLOCK_HZ, POKEY_HQ_RATE);
    } else {
        pokey_hq_stop();
        pokey_sound_start_timeline(now, CPU_CLOCK_HZ);
    }
}

// The samples due by now, as 16-bit stereo: the classic model's unsigned 8-bit level
// centred, or the high-quality output's own.
void hand_out_sound() {
    size_t n;
    if (options.sound_high_quality) {
        pokey_hq_catch_up(beam_cycles());
        n = pokey_hq_take(samples_hq.data(), samples_hq.size());
        for (size_t i = 0; i < n; ++i) stereo[2 * i] = stereo[2 * i + 1] = samples_hq[i];
    } else {
        pokey_sound_catch_up(beam_cycles());
        n = pokey_sound_take(samples.data(), samples.size());
        for (size_t i = 0; i < n; ++i) {
            const int16_t level = static_cast<int16_t>((samples[i] - 128) * 256);
            stereo[2 * i] = stereo[2 * i + 1] = level;
        }
    }
    size_t done = 0;
    while (done < n) {
        const size_t taken = audio_batch(stereo.data() + 2 * done, n - done);
        if (taken == 0) break;  // a front end that takes nothing more this frame drops the rest
        done += taken;
    }
}

// 5200.bin from the front end's system folder when the option allows it and it is there,
// else the project's own. The core reads no file but this one. A file there that is no
// regular file, or larger than any BIOS, or that cannot be read, is told in the log and
// left for the built-in BIOS.
constexpr uint32_t BIOS_READ_MAX = 64 * 1024;  // a BIOS is 2 KiB; a larger file is no BIOS
std::array<uint8_t, BIOS_READ_MAX> bios_bytes;

LoadResult choose_bios() {
    const char *folder = nullptr;
    if (options.bios == BiosChoice::system_folder && environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &folder) &&
        folder) {
        std::snprintf(bios_file_path, sizeof bios_file_path, "%s/%s", folder, BIOS_FILE);
        size_t size = 0;
        SafeRead r;
        if (safe_read_into(bios_file_path, bios_bytes.data(), bios_bytes.size(), size, r))
            return select_bios_bytes(bios_bytes.data(), static_cast<uint32_t>(size), bios_file_path);
        if (r.problem != ReadProblem::missing)
            log(RETRO_LOG_WARN, "%s: %s; the project's own BIOS instead", bios_file_path, safe_read_reason(r));
    }
    return select_bios_bytes(builtin_bios, builtin_bios_size, "the project's own, built in");
}

// The most a state of this game can take: as now, with the picture fully drawn and the
// sound queue full, and the region table in as many runs as either profile lays it.
size_t state_bound() {
    static std::array<uint8_t, 512 * 1024 + 4096> scratch;
    const size_t now = state_file_encode(scratch.data(), scratch.size(), PROGRAM_VERSION);
    return now + size_t{PICTURE_WIDTH} * PICTURE_HEIGHT + SOUND_QUEUE_SAMPLES + 4096;
}

// Powers the machine on with the game in game_bytes; false (and a message) for a game the
// loaders refuse.
bool failed(const LoadResult &r) {
    if (r.exit_code == 0) return false;
    log(RETRO_LOG_ERROR, "%s", r.message);
    if (r.detail[0]) log(RETRO_LOG_ERROR, "%s", r.detail);
    return true;
}

bool power_on() {
    cpu.profile = options.profile;
    // The generator as a program starts with it (machine_load_bios powers the rest on, the
    // clock of emulated time at 0 among it), so that a game loaded again (or by another
    // front end, for netplay) runs to the same states.
    random_seed(1);
    if (failed(choose_bios()) || failed(machine_load_bios()) ||
        failed(machine_insert_cartridge_bytes(game_bytes.data(), game_size)))
        return false;
    // The whole field as a state file keeps it: the game's name and zeros.
    std::memset(cartridge_identity.name, 0, sizeof cartridge_identity.name);
    std::snprintf(cartridge_identity.name, sizeof cartridge_identity.name, "%s", game_name);
    initPOKEY();
    Pokey_sound_init(POKEY_CLOCK_HZ, CLASSIC_RATE, 1);
    start_sound(beam_cycles());
    libretro_input_install();
    host.vertical_blank = frame_complete;
    finished_picture = nullptr;
    frame_xrgb.fill(0);
    frame_rgb565.fill(0);
    converter.forget();
    frames_run = 0;
    state_size = state_bound();
    return true;
}

void apply_options(bool at_load) {
    const LibretroOptions before = options;
    options = libretro_options_read(environment);
    libretro_input_set_dead_zone(options.dead_zone_percent);
    if (at_load) return;
    if (options.overscan != before.overscan) {
        converter.forget();  // of the other width
        retro_game_geometry geometry{output_width(), OUTPUT_HEIGHT, PICTURE_WIDTH, OUTPUT_HEIGHT, 0.0f};
        geometry.aspect_ratio = static_cast<float>(output_width()) / OUTPUT_HEIGHT;
        environment(RETRO_ENVIRONMENT_SET_GEOMETRY, &geometry);
    }
    if (options.sound_high_quality != before.sound_high_quality) {
        start_sound(beam_cycles());
        retro_system_av_info av;
        retro_get_system_av_info(&av);
        environment(RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO, &av);
    }
    if (options.profile != before.profile || options.bios != before.bios) {
        log(RETRO_LOG_INFO, "Machine profile or BIOS changed: the game starts again");
        power_on();
    }
}

const char *file_name_of(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
}  // namespace

void retro_set_environment(retro_environment_t cb) {
    environment = cb;
    bool no_game = false;
    cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &no_game);
    libretro_options_announce(cb);
}
void retro_set_video_refresh(retro_video_refresh_t cb) { video = cb; }
void retro_set_audio_sample(retro_audio_sample_t) {}
void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audio_batch = cb; }
void retro_set_input_poll(retro_input_poll_t cb) { input_poll = cb; }
void retro_set_input_state(retro_input_state_t cb) { input_state = cb; }

void retro_init() {
    retro_log_callback logging{nullptr};
    front_end_log = environment && environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &logging) ? logging.log : nullptr;
    game_loaded = false;
    palette_xrgb = palette_xrgb8888();
    palette_rgb = palette_rgb565();
    host.log = log_to_front_end;
    host.log_context = &front_end_log;
}

void retro_deinit() {
    game_loaded = false;
    front_end_log = nullptr;
}

unsigned retro_api_version() { return RETRO_API_VERSION; }

void retro_get_system_info(retro_system_info *info) {
    *info = {LIBRARY_NAME, LIBRARY_VERSION, EXTENSIONS, false, false};
}

void retro_get_system_av_info(retro_system_av_info *info) {
    const unsigned width = output_width();
    info->geometry = {width, OUTPUT_HEIGHT, PICTURE_WIDTH, OUTPUT_HEIGHT, static_cast<float>(width) / OUTPUT_HEIGHT};
    info->timing = {FRAME_RATE, static_cast<double>(sample_rate())};
}

void retro_set_controller_port_device(unsigned, unsigned) {}

// The console's Reset key: the game decides what it does (most go back to their title).
void retro_reset() {
    if (game_loaded) libretro_input_queue_key(keypad::RESET);
}

void retro_run() {
    if (!game_loaded) return;
    bool changed = false;
    if (environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &changed) && changed) apply_options(false);
    libretro_input_read_frame(input_poll, input_state, frames_run > 0);
    finished_picture = machine_run_frame() ? picture_finished() : nullptr;
    ++frames_run;
    present_frame();
    hand_out_sound();
}

size_t retro_serialize_size() { return game_loaded ? state_size : 0; }

// The program's state file, then zeros to the fixed size.
bool retro_serialize(void *data, size_t size) {
    if (!game_loaded || size < state_size) return false;
    uint8_t *out = static_cast<uint8_t *>(data);
    const size_t used = state_file_encode(out, state_size, PROGRAM_VERSION);
    if (used == 0) {
        log(RETRO_LOG_ERROR, "The state is larger than its buffer");
        return false;
    }
    std::memset(out + used, 0, size - used);
    return true;
}

// A state file and the zeros after it; anything else, or a file the loader finds damaged,
// leaves the machine as it was.
bool retro_unserialize(const void *data, size_t size) {
    if (!game_loaded) return false;
    const uint8_t *in = static_cast<const uint8_t *>(data);
    constexpr size_t LENGTH_AT = 12;
    if (size < LENGTH_AT + 4) return false;
    const size_t used = size_t{in[LENGTH_AT]} | size_t{in[LENGTH_AT + 1]} << 8 | size_t{in[LENGTH_AT + 2]} << 16 |
                        size_t{in[LENGTH_AT + 3]} << 24;
    if (used > size) return false;
    for (size_t i = used; i < size; ++i)
        if (in[i] != 0) return false;
    if (!state_file_decode(in, used)) {
        log(RETRO_LOG_WARN, "State %s", state_error());
        return false;
    }
    frames_run = 1;  // taken between two frames, at a vertical blank
    finished_picture = nullptr;
    return true;
}

void retro_cheat_reset() {}
void retro_cheat_set(unsigned, bool, const char *) {}

bool retro_load_game(const retro_game_info *game) {
    if (!game || !game->data) {
        log(RETRO_LOG_ERROR, "No cartridge given");
        return false;
    }
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    xrgb8888 = environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
    if (!xrgb8888) {
        format = RETRO_PIXEL_FORMAT_RGB565;
        if (!environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
            log(RETRO_LOG_ERROR, "The front end takes neither XRGB8888 nor RGB565 pictures");
            return false;
        }
    }
    // No board holds more than GAME_MAX bytes: of a larger file the loader reads only the
    // header, for its message.
    std::memcpy(game_bytes.data(), game->data, game->size < GAME_MAX ? game->size : GAME_MAX);
    game_size = game->size < UINT32_MAX ? static_cast<uint32_t>(game->size) : UINT32_MAX;
    std::snprintf(game_name, sizeof game_name, "%s", game->path ? file_name_of(game->path) : "(in memory)");
    apply_options(true);
    if (!power_on()) return false;
    libretro_input_announce(environment);
    static retro_memory_descriptor ram{RETRO_MEMDESC_SYSTEM_RAM, memory5200, 0, 0, 0, 0, RAM_SIZE, nullptr};
    retro_memory_map map{&ram, 1};
    environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
    game_loaded = true;
    return true;
}

bool retro_load_game_special(unsigned, const retro_game_info *, size_t) { return false; }

void retro_unload_game() { game_loaded = false; }

unsigned retro_get_region() { return RETRO_REGION_NTSC; }

void *retro_get_memory_data(unsigned id) {
    return game_loaded && id == RETRO_MEMORY_SYSTEM_RAM ? memory5200 : nullptr;
}

size_t retro_get_memory_size(unsigned id) {
    return game_loaded && id == RETRO_MEMORY_SYSTEM_RAM ? RAM_SIZE : 0;
}
