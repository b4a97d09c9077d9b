// The beam clock: turns the processor's cycle counts into scanlines (114 cycles) and frames
// (262 lines, counted -2 to 259). It has the renderers draw each display-list instruction
// whole, 40 cycles into the line where it begins, raises the display-list and vertical-blank
// NMIs, and at line 248 presents the picture, feeds one block of sound and polls the host
// input. Called by exec6502 after every instruction and by the WSYNC stall.
#include <allegro.h>

#include <cstdio>

#include "core/chips/antic.h"
#include "core/cpu/cpu6502.h"
#include "host/input.h"
#include "host/machine.h"
#include "core/bus/memory.h"
#include "core/video/playfield.h"
#include "core/video/pmg.h"
#include "host/sound.h"
#include "core/chips/beam.h"

namespace {
constexpr int32_t DRAW_DELAY = 40;           // cycles into the line before a mode line is drawn
constexpr int32_t AFTER_DRAW = 999999;       // nothing to draw until the beam reaches `scanline`
constexpr int32_t AFTER_RESET = 9999999;
constexpr int32_t VBLANK_LINE = 248;
constexpr int32_t WRAP_LINE = 260;
constexpr int32_t FIRST_LINE = -2;
constexpr int32_t NO_DLI = 300;              // a line the beam never reaches
constexpr int32_t VBI_TICKS = 29829;         // shown by the monitor, moved by nothing
constexpr int32_t PM_LAST_BARE_ROW = 8;      // an instruction beginning at this row or earlier gets no players
constexpr uint16_t NMIST_SHADOW = 0xD40F;
constexpr uint16_t DLISTL_SHADOW = 0xD402;
constexpr uint16_t DLISTH_SHADOW = 0xD403;
constexpr uint8_t NMI_DLI = 0x80;
constexpr uint8_t NMI_VBI = 0x40;
constexpr int FPS_X = 300;
constexpr int FPS_COLOUR = 15;
constexpr int PRESENT_WIDTH = 384;
constexpr int PRESENT_HEIGHT = 240;
constexpr int DEBUG_PRESENT_WIDTH = 320;

void set_nmist(uint8_t value) {
    antic[1] = value;
    gameImage[NMIST_SHADOW] = value;
}

void raise_dli() {
    set_nmist(antic[1] | NMI_DLI);
    if (antic[0] & NMI_DLI) nmi6502();
}

void vertical_blank() {
    ++frame;
    if (sound_on) stream_pokey();
    set_nmist(NMI_VBI);
    if (antic[0] & NMI_VBI) nmi6502();

    // Allegro 3.11 drew text with a solid background by default; background 0 keeps that look.
    char text[16];
    std::snprintf(text, sizeof text, "%d", fps.load());
    textout_ex(gfxdest, font, text, FPS_X, 0, FPS_COLOUR, 0);

    // In debug mode the status panel stands at x 320, and the picture stays left of it.
    blit(gfxdest, screen, 0, 0, 0, 0, debug_mode ? DEBUG_PRESENT_WIDTH : PRESENT_WIDTH, PRESENT_HEIGHT);
    if (frame_presented_hook) frame_presented_hook();
    clear_bitmap(gfxdest);

    // Headless runs have no joystick driver to poll; scripted input writes joy[] itself.
    if (whichcon == 1 && !headless) poll_joystick();
    do_keys();
    if (whichcon == 2) do_mouse();
}

void end_of_line() {
    tickstoHSYNC += CYCLES_PER_LINE;
    ++vcount;
    if (vcount <= VBLANK_LINE) {
        if (vcount == next_dli) raise_dli();
        if (vcount == scanline) tickstilldraw = DRAW_DELAY;
        if (vcount == VBLANK_LINE) vertical_blank();
    } else if (vcount == WRAP_LINE) {
        vcount = FIRST_LINE;
        scanline = 0;
        next_dli = NO_DLI;
        dladdr = static_cast<uint16_t>(gameImage[DLISTL_SHADOW] | gameImage[DLISTH_SHADOW] << 8);
    }
}

void draw_mode_line() {
    int first = scanline;
    pf_line_render();
    if (first > PM_LAST_BARE_ROW) pm_line_render(first, scanline - first);
    tickstilldraw = AFTER_DRAW;
    if (vcount == next_dli) raise_dli();
}
}  // namespace

int32_t tickstoHSYNC = CYCLES_PER_LINE;
int32_t vcount = FIRST_LINE;
int32_t scanline = 0;
int32_t tickstilldraw = AFTER_RESET;
int32_t next_dli = NO_DLI;
uint16_t dladdr = 0;
int32_t tickstoVBI = 0;
int32_t vscroll = 0;
int32_t scrolltrig = 0;

void updateANTIC(int32_t cycles) {
    tickstoHSYNC -= cycles;
    tickstilldraw -= cycles;
    if (tickstoHSYNC < 0) end_of_line();
    if (tickstilldraw < 0) draw_mode_line();
}

void initANTIC() {
    clear_collision_regs();
    tickstoVBI = VBI_TICKS;
    tickstoHSYNC = CYCLES_PER_LINE;
    tickstilldraw = AFTER_RESET;
    vcount = FIRST_LINE;
    scanline = 0;
    next_dli = NO_DLI;
    vscroll = 0;
    scrolltrig = 0;
}
