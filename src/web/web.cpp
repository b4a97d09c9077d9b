// The web player's side of the machine: the entry points the page's script calls (the page
// is page.js, built into kiv5200.js). It powers the machine on with the built-in BIOS and
// the demo cartridge, inserts a cartridge the page hands over (a file the loaders refuse
// leaves the game that was running as it was), runs frames to the vertical blank, turns
// the picture into the canvas's RGBA pixels, hands out the high-quality sound's 48 kHz
// samples, takes the controllers' state the page reads from keys, gamepads and touch, and
// keeps the program's saved-state format. It knows no clock, no file and no window: the
// page owns all three.
#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/chips/beam.h"
#include "core/chips/pokey.h"
#include "core/chips/pokey_hq.h"
#include "core/chips/pokeysnd.h"
#include "core/machine.h"
#include "core/random.h"
#include "core/registers.h"
#include "core/state.h"
#include "core/video/picture_pixels.h"

extern const uint8_t builtin_bios[];
extern const uint32_t builtin_bios_size;
extern const uint8_t demo_cartridge[];
extern const uint32_t demo_cartridge_size;

namespace {
constexpr const char *PROGRAM_VERSION = "Kiv's 5200 Emulator V0.2a (web)";
constexpr int OUTPUT_WIDTH = SCREEN_COLUMNS;
constexpr int OUTPUT_HEIGHT = SCREEN_ROWS;
constexpr int CONTROLLERS = 2;
constexpr uint8_t POT_CENTRE = 120;
constexpr uint8_t POT_UNPLUGGED = 228;

// What the page hands over and takes back: a cartridge file or a state file. A state is
// far smaller; a cartridge larger than any board is refused by the loader from its size.
constexpr size_t TRANSFER_SIZE = 1024 * 1024;
std::array<uint8_t, TRANSFER_SIZE> transfer;
// The running game's state while another is tried, to go back to if it is refused.
std::array<uint8_t, TRANSFER_SIZE> previous_game;

std::array<uint32_t, 256> palette_rgba;  // the canvas's byte order: R, G, B, A
std::array<uint32_t, OUTPUT_WIDTH * OUTPUT_HEIGHT> pixels;
PictureConverter converter;

std::array<int16_t, POKEY_HQ_QUEUE_SAMPLES> samples;

// The last load's or state's error for the page to show: the loader's line, and what is
// wrong in words that follow the file's name (empty for an error that has none).
char message[512] = "";
char reason[512] = "";

struct Controller {
    uint8_t pot[2] = {POT_CENTRE, POT_CENTRE};
    bool upper = false;
    bool lower = false;
};
std::array<Controller, CONTROLLERS> controllers;

constexpr size_t KEY_QUEUE = 16;
std::array<uint8_t, KEY_QUEUE> key_queue;
size_t key_head = 0;
size_t key_count = 0;

void poll_keys() {
    if (key_count == 0) return;
    keypad_latch(key_queue[key_head]);
    key_head = (key_head + 1) % KEY_QUEUE;
    --key_count;
}
bool trigger_held(int trigger) { return trigger < CONTROLLERS && controllers[trigger].upper; }
bool lower_button_held(int controller) { return controller < CONTROLLERS && controllers[controller].lower; }
uint8_t pot_position(int pot) { return pot < 2 * CONTROLLERS ? controllers[pot / 2].pot[pot % 2] : POT_UNPLUGGED; }

// The page takes the picture and the sound after machine_run_frame returns, not at the
// vertical blank itself.
void frame_complete() {}

// Messages go to the browser's console; errors are also kept for the page to show.
void log_to_console(void *, LogLevel level, const char *line) {
    if (level == LogLevel::debug) return;
    std::fprintf(level == LogLevel::info ? stdout : stderr, "%s\n", line);
}

bool failed(const LoadResult &r) {
    if (r.exit_code == 0) return false;
    std::snprintf(message, sizeof message, "%s", r.message);
    std::snprintf(reason, sizeof reason, "%s", r.reason);
    return true;
}

// The high-quality output, from the sound model's registers as a power-on leaves them (the
// model's own stream, at its classic rate, is not run: the page plays only the 48 kHz one).
constexpr uint16_t CLASSIC_RATE = 21280;

void start_sound() {
    initPOKEY();
    Pokey_sound_init(POKEY_CLOCK_HZ, CLASSIC_RATE, 1);
    pokey_hq_stop();
    pokey_hq_start(beam_cycles(), CPU_CLOCK_HZ, POKEY_HQ_RATE);
}

// Powers the machine on with the built-in BIOS and the game's bytes.
bool power_on(const uint8_t *game, uint32_t size, const char *name) {
    random_seed(1);  // the generator as a program starts it; machine_load_bios powers the rest on
    if (failed(select_bios_bytes(builtin_bios, builtin_bios_size, "the project's own, built in")) ||
        failed(machine_load_bios()) || failed(machine_insert_cartridge_bytes(game, size)))
        return false;
    std::memset(cartridge_identity.name, 0, sizeof cartridge_identity.name);
    std::snprintf(cartridge_identity.name, sizeof cartridge_identity.name, "%s", name);
    start_sound();
    host.vertical_blank = frame_complete;
    pixels.fill(0xFF000000);
    converter.forget();
    return true;
}

void present() {
    if (const Picture *picture = picture_finished())
        converter.convert(*picture, palette_rgba, pixels.data(), OUTPUT_WIDTH, OUTPUT_HEIGHT);
}
}  // namespace

extern "C" {

// Once, before anything else: the palette, the seam, and the demo running.
EMSCRIPTEN_KEEPALIVE int web_start() {
    palette_rgba = palette_rgba_bytes();
    host.log = log_to_console;
    host.trigger_held = trigger_held;
    host.lower_button_held = lower_button_held;
    host.pot_position = pot_position;
    host.poll_keys = poll_keys;
    return power_on(demo_cartridge, demo_cartridge_size, "demo.bin") ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE uint8_t *web_transfer() { return transfer.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t web_transfer_size() { return TRANSFER_SIZE; }
EMSCRIPTEN_KEEPALIVE const char *web_message() { return message; }
EMSCRIPTEN_KEEPALIVE const char *web_reason() { return reason; }

// The cartridge file of `size` bytes in the transfer buffer, named `name`. A file the
// loaders refuse leaves the game that was running where it was (its message kept).
EMSCRIPTEN_KEEPALIVE int web_insert_cartridge(uint32_t size, const char *name) {
    const size_t kept = state_file_encode(previous_game.data(), previous_game.size(), PROGRAM_VERSION);
    if (power_on(transfer.data(), size, name)) return 0;
    // The state load says nothing on success, so the loader's message stays.
    if (kept) state_file_decode(previous_game.data(), kept);
    return 1;
}

// Runs `count` frames, each to its vertical blank, and converts the last picture.
EMSCRIPTEN_KEEPALIVE void web_run_frames(int count) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            poll_keys();
            scan_lower_buttons();
        }
        machine_run_frame();
        pokey_hq_catch_up(beam_cycles());
    }
    present();
    poll_keys();
    scan_lower_buttons();
}

EMSCRIPTEN_KEEPALIVE const uint32_t *web_pixels() { return pixels.data(); }
EMSCRIPTEN_KEEPALIVE int web_width() { return OUTPUT_WIDTH; }
EMSCRIPTEN_KEEPALIVE int web_height() { return OUTPUT_HEIGHT; }

// The samples made since the last call (48,000 a second of emulated time, signed 16-bit).
EMSCRIPTEN_KEEPALIVE int web_take_sound() {
    return static_cast<int>(pokey_hq_take(samples.data(), pokey_hq_queued()));
}
EMSCRIPTEN_KEEPALIVE const int16_t *web_sound() { return samples.data(); }
EMSCRIPTEN_KEEPALIVE int web_sound_rate() { return POKEY_HQ_RATE; }

// Controller `c`'s stick as pot counts and its two fire buttons, held until changed.
EMSCRIPTEN_KEEPALIVE void web_set_controller(int c, int x, int y, int upper, int lower) {
    if (c < 0 || c >= CONTROLLERS) return;
    controllers[c] = {{static_cast<uint8_t>(x), static_cast<uint8_t>(y)}, upper != 0, lower != 0};
}

// A keypad key pressed (the console's code): one is taken at each key poll.
EMSCRIPTEN_KEEPALIVE void web_press_key(int code) {
    if (key_count == KEY_QUEUE) return;
    key_queue[(key_head + key_count) % KEY_QUEUE] = static_cast<uint8_t>(code);
    ++key_count;
}

// The state as the program's state file in the transfer buffer; its size.
EMSCRIPTEN_KEEPALIVE uint32_t web_save_state() {
    return static_cast<uint32_t>(state_file_encode(transfer.data(), transfer.size(), PROGRAM_VERSION));
}

// A state file of `size` bytes from the transfer buffer; a damaged one changes nothing.
EMSCRIPTEN_KEEPALIVE int web_load_state(uint32_t size) {
    if (!state_file_decode(transfer.data(), size)) {
        std::snprintf(message, sizeof message, "State %s", state_error());
        std::snprintf(reason, sizeof reason, "%s", state_error());
        return 1;
    }
    return 0;
}

// The running cartridge's SHA-256, in hex: the key of its states in the browser.
EMSCRIPTEN_KEEPALIVE const char *web_cartridge_id() {
    static char hex[65];
    const auto &digest = cartridge_sha256();
    for (size_t i = 0; i < digest.size(); ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}
}

// A byte of the memory image, for the page's tests (the demo's ship position).
extern "C" EMSCRIPTEN_KEEPALIVE int web_peek(int address) { return memory5200[address & 0xFFFF]; }
