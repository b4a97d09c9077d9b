// The front end's process-wide settings and bitmaps, shared with the core.
#include "host/machine.h"

#include <cerrno>
#include <cstdlib>

// Holds the globals and bitmaps the front end shares with the core; the bitmap pointers stay null
// until create_machine_bitmaps runs.
BITMAP *buffer = nullptr;
BITMAP *gfxdest = nullptr;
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
    // Existing bitmaps are kept, so a repeated call creates only those still missing.
    if (!buffer) buffer = create_bitmap_ex(8, 320, 240);
    if (!gfxdest) gfxdest = create_bitmap_ex(8, 384, 300);
    if (!sndgfx) sndgfx = create_bitmap_ex(8, 256, 64);
    return buffer && gfxdest && sndgfx;
}

bool start_headless_allegro(int screen_w, int screen_h) {
    headless = true;
    paced = false;
    install_allegro(SYSTEM_NONE, &errno, std::atexit);
    set_color_depth(8);
    // A memory bitmap stands in for the display, so drawing to screen works without a graphics
    // mode.
    screen = create_bitmap_ex(8, screen_w, screen_h);
    return screen && create_machine_bitmaps();
}
