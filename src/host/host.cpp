// The host side of the machine: the front end's settings and bitmaps, and what the host
// does at every vertical blank.
#include "host/host.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/cartridge.h"
#include "core/machine.h"
#include "debug/monitor.h"
#include "debug/symbols.h"
#include "host/input.h"
#include "host/script.h"
#include "host/present.h"
#include "host/safe_read.h"
#include "host/safe_write.h"
#include "host/sound.h"
#include "host/states.h"

BITMAP *buffer = nullptr;
BITMAP *sndgfx = nullptr;

int whichcon = 0;
int debug_mode = 0;
int sound_on = 1;
int sound_vol = 192;

std::atomic<int> frame{0};
std::atomic<int> fps{0};

const char emu_version[] = "Kiv's 5200 Emulator V0.2a";

bool headless = false;
bool input_between_frames = false;
bool paced = true;
bool fast_forward = false;
int fast_forward_rate = 4;
bool fast_forward_held = false;
void (*frame_presented_hook)() = nullptr;

namespace {
// The monitor's keys come from the script's queue or the keyboard, its canvas is the screen,
// and its files are written as the host writes every file (host/safe_write.h). What it does
// between frames is the front end's to give (the window's pacing), and stays as given.
void offer_monitor_host() {
    monitor_host = {monitor_keypressed,
                    monitor_readkey,
                    monitor_clear_keybuf,
                    [] { return screen; },
                    buffer,
                    [](const Picture *picture, int columns, int rows, BITMAP *target) {
                        picture_copy_to_bitmap(picture, columns, rows, target, 0, 0);
                    },
                    [](const char *path) { return state_write_file(path, emu_version); },
                    state_read_file,
                    [](const char *path, BITMAP *bitmap) {
                        SafeWrite w;
                        return safe_write_named(path, [bitmap](const char *name) {
                            return save_pcx(name, bitmap, desktop_palette) == 0;
                        }, w);
                    },
                    load_symbols,
                    monitor_host.between_frames};
}
}  // namespace

namespace {
// The messages are drawn on a bitmap of the host's own, over a copy of the picture's top
// rows, as many as they cover: the presented picture with a message over it has those rows
// from there, and below them the machine's rows themselves.
BITMAP *message_canvas = nullptr;
}  // namespace

bool create_machine_bitmaps() {
    if (!buffer) buffer = create_bitmap_ex(8, 320, 240);
    if (!sndgfx) sndgfx = create_bitmap_ex(8, 256, 64);
    if (!message_canvas) message_canvas = create_bitmap_ex(8, PICTURE_WIDTH, SHOWN_ROWS);
    offer_monitor_host();
    return buffer && sndgfx && message_canvas;
}

namespace {
constexpr int FPS_X = 300;
constexpr int FPS_COLOUR = 15;
constexpr int PRESENT_WIDTH = 320;
}  // namespace

// A longer figure (turbo) moves left so that every digit stays on the screen.
void draw_frame_rate(BITMAP *canvas) {
    // Allegro 3.11 drew text with a solid background by default; background 0 keeps that look.
    // Fast-forward shows its rate before the figure.
    char text[24];
    if (!fast_forward) std::snprintf(text, sizeof text, "%d", fps.load());
    else if (fast_forward_rate == 0) std::snprintf(text, sizeof text, ">> %d", fps.load());
    else std::snprintf(text, sizeof text, "%dx %d", fast_forward_rate, fps.load());
    int x = PRESENT_WIDTH - text_length(font, text);
    textout_ex(canvas, font, text, x < FPS_X ? x : FPS_X, 0, FPS_COLOUR, 0);
}

namespace {
Picture with_messages{};
const Picture *presented = &pictures[0];

const Picture *picture_with_messages() {
    // Headless pictures are the console's alone and carry no counter.
    const int rows = std::min(std::max(headless ? 0 : text_height(font), state_message_rows()), SHOWN_ROWS);
    if (rows == 0 || !message_canvas) return gfxdest;
    with_messages = *gfxdest;
    for (int y = 0; y < rows; ++y) {
        std::memcpy(message_canvas->line[y], gfxdest->line[y], PICTURE_WIDTH);
        with_messages.line[y] = message_canvas->line[y];
    }
    // What is drawn keeps to the rows taken over.
    set_clip_rect(message_canvas, 0, 0, PICTURE_WIDTH - 1, rows - 1);
    if (!headless) draw_frame_rate(message_canvas);
    draw_state_message(message_canvas);
    return &with_messages;
}
}  // namespace

const Picture *presented_picture() { return presented; }

void host_vertical_blank() {
    if (replaying_unseen()) return;
    ++frame;
    if (sound_on && fast_forward && !headless) stream_pokey_muted();
    else if (sound_on) stream_pokey();
    take_requested_screenshot(gfxdest, presented_picture_columns());

    // A picture owed to a headless screen is taken there before its rows are drawn again.
    if (presented == &with_messages && picture_reuse_hook) picture_reuse_hook(&with_messages);
    presented = picture_with_messages();
    present_picture(presented);
    monitor_frame_presented(presented);
    if (frame_presented_hook) frame_presented_hook();
    if (!input_between_frames) host_between_frames();
}

void host_between_frames() {
    poll_controllers();
    states_vertical_blank();
}

bool load_symbols(const char *path, std::string &error) {
    std::string text;
    SafeRead r;
    if (!safe_read_file(path, SYMBOLS_FILE_CAP, text, r)) {
        error = r.problem == ReadProblem::missing ? "cannot read the file" : safe_read_reason(r);
        return false;
    }
    return load_symbols_text(std::move(text), error);
}

bool log_verbose = false;

void host_log(void *, LogLevel level, const char *message) {
    if (level > LogLevel::notice && !log_verbose) return;
    std::fprintf(stderr, "%s\n", message);
}

void host_progress(const char *format, ...) {
    if (!log_verbose) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void report_load_error(const LoadResult &result) {
    if (result.exit_code == 0) return;
    FILE *stream = result.on_stdout ? stdout : stderr;
    std::fprintf(stream, "%s\n", result.message);
    if (result.detail[0]) std::fprintf(stream, "%s\n", result.detail);
    std::fflush(stream);
}

void exit_on_load_error(const LoadResult &result) {
    if (result.exit_code == 0) return;
    report_load_error(result);
    std::exit(result.exit_code);
}

void install_host() {
    install_host_input();
    offer_monitor_host();
    host.vertical_blank = host_vertical_blank;
    host.log = host_log;
}

bool start_headless_allegro(int screen_w, int screen_h) {
    headless = true;
    paced = false;
    install_allegro(SYSTEM_NONE, &errno, std::atexit);
    set_color_depth(8);
    screen = create_bitmap_ex(8, screen_w, screen_h);
    install_host();
    return screen && create_machine_bitmaps();
}
