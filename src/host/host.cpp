// The host side of the machine: the front end's settings and bitmaps, and what the host
// does at every vertical blank.
#include "host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/bus/cartridge.h"
#include "core/machine.h"
#include "host/input.h"
#include "host/present.h"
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
bool paced = true;
void (*frame_presented_hook)() = nullptr;

bool create_machine_bitmaps() {
    if (!buffer) buffer = create_bitmap_ex(8, 320, 240);
    if (!sndgfx) sndgfx = create_bitmap_ex(8, 256, 64);
    return buffer && sndgfx;
}

// A memory bitmap of 8 bits reaches its pixels through its row pointers alone, so pointing
// them at the picture's rows makes the picture the bitmap. Made once for each picture (a
// caller may have pointed the rows elsewhere before the first frame, never after).
BITMAP *picture_bitmap(const Picture *picture) {
    static BITMAP *made[2] = {nullptr, nullptr};
    const int which = picture == &pictures[1] ? 1 : 0;
    BITMAP *&b = made[which];
    if (!b) {
        b = create_bitmap_ex(8, PICTURE_WIDTH, PICTURE_HEIGHT);
        if (!b) return nullptr;
    }
    for (int y = 0; y < PICTURE_HEIGHT; ++y) b->line[y] = picture->line[y];
    return b;
}

namespace {
constexpr int FPS_X = 300;
constexpr int FPS_COLOUR = 15;
constexpr int PRESENT_WIDTH = 320;
}  // namespace

// A longer figure (turbo) moves left so that every digit stays on the screen.
void draw_frame_rate() {
    // Allegro 3.11 drew text with a solid background by default; background 0 keeps that look.
    char text[16];
    std::snprintf(text, sizeof text, "%d", fps.load());
    int x = PRESENT_WIDTH - text_length(font, text);
    textout_ex(picture_bitmap(gfxdest), font, text, x < FPS_X ? x : FPS_X, 0, FPS_COLOUR, 0);
}

void host_vertical_blank() {
    if (replaying_unseen()) return;
    ++frame;
    if (sound_on) stream_pokey();

    // Headless pictures are the console's alone and carry no counter.
    if (!headless) draw_frame_rate();

    draw_state_message(picture_bitmap(gfxdest));
    present_picture();
    if (frame_presented_hook) frame_presented_hook();
    poll_controllers();
    states_vertical_blank();
}

void host_log(void *, LogLevel, const char *message) { std::fprintf(stderr, "%s\n", message); }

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
