// The beam clock: turns the processor's cycle counts into scanlines (114 cycles) and frames
// (262 lines, counted -2 to 259). It has the renderers draw each display-list instruction
// whole, 40 cycles into the line where it begins, raises the display-list and vertical-blank
// NMIs, and at line 248 hands the finished picture to the host (which presents it, streams
// the sound and polls its input) and starts the next frame on the other, cleared picture.
// Called by exec6502 after every instruction and by the WSYNC stall.
#include "core/chips/beam.h"

#include "core/bus/memory.h"
#include "core/chips/antic.h"
#include "core/chips/antic_dma.h"
#include "core/chips/pokey.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/profile.h"
#include "core/machine.h"
#include "core/state_io.h"
#include "core/video/playfield.h"
#include "core/video/pmg.h"

namespace {
constexpr int32_t DRAW_DELAY = 40;           // cycles into the line before a mode line is drawn
constexpr int32_t AFTER_DRAW = 999999;       // nothing to draw until the beam reaches `beam.scanline`
constexpr int32_t AFTER_RESET = BEAM_AFTER_RESET;
constexpr int32_t VBLANK_LINE = 248;
constexpr int32_t WRAP_LINE = 260;
constexpr int32_t FIRST_LINE = BEAM_FIRST_LINE;
constexpr int32_t NO_DLI = BEAM_NO_DLI;
constexpr int32_t VBI_TICKS = 29829;         // shown by the monitor, moved by nothing
constexpr int32_t PM_LAST_BARE_ROW = 8;      // an instruction beginning at this row or earlier gets no players
constexpr uint8_t NMI_DLI = 0x80;
constexpr uint8_t NMI_VBI = 0x40;

void set_nmist(uint8_t value) {
    antic.nmi[1] = value;
    gameImage[NMIST] = value;
}

void raise_dli() {
    set_nmist(antic.nmi[1] | NMI_DLI);
    if (antic.nmi[0] & NMI_DLI) nmi6502();
}

void vertical_blank() {
    set_nmist(NMI_VBI);
    if (antic.nmi[0] & NMI_VBI) nmi6502();
    beam_hand_over_frame();
}

void end_of_line() {
    beam.tickstoHSYNC += CYCLES_PER_LINE;
    beam.line_cycles += CYCLES_PER_LINE;
    ++beam.vcount;
    if (beam.vcount <= VBLANK_LINE) {
        if (beam.vcount == beam.next_dli) raise_dli();
        if (beam.vcount == beam.scanline) beam.tickstilldraw = DRAW_DELAY;
        if (beam.vcount == VBLANK_LINE) vertical_blank();
    } else if (beam.vcount == WRAP_LINE) {
        beam.vcount = FIRST_LINE;
        beam.scanline = 0;
        beam.next_dli = NO_DLI;
        beam.dladdr = image_word(DLISTL);
    }
}

void draw_mode_line() {
    int first = beam.scanline;
    pf_line_render();
    if (first > PM_LAST_BARE_ROW) pm_line_render(first, beam.scanline - first);
    beam.tickstilldraw = AFTER_DRAW;
    if (beam.vcount == beam.next_dli) raise_dli();
}
}  // namespace

Beam beam;

void beam_hand_over_frame() {
    host.vertical_blank();
    scan_lower_buttons();  // after the host's poll, which applies a script's frame events
    picture_next_frame();
    machine_frame_ended();
}

// A line end can start the next mode line's countdown but never makes it due at once. The
// accurate profile's beam is antic_dma's.
void beam_event_due() {
    if (cpu.profile == MachineProfile::accurate) {
        antic_dma_event_due();
        return;
    }
    if (beam.tickstoHSYNC < 0) end_of_line();
    if (beam.tickstilldraw < 0) draw_mode_line();
}

void initANTIC() {
    beam.line_cycles = beam_cycles();  // the line under way ends here
    clear_collision_regs();
    beam.tickstoVBI = VBI_TICKS;
    beam.tickstoHSYNC = CYCLES_PER_LINE;
    beam.tickstilldraw = AFTER_RESET;
    beam.vcount = FIRST_LINE;
    beam.scanline = 0;
    beam.next_dli = NO_DLI;
    beam.vscroll = 0;
    beam.scrolltrig = 0;
    if (cpu.profile == MachineProfile::accurate) antic_dma_reset();
}

void beam_power_on() { beam = Beam{}; }

// The line counter stays within the frame and the display-list row where a mode line
// begun on the last drawn line can take it (the renderers index the picture by it).
constexpr int32_t LAST_ROW_REACHED = 512;

// The accurate profile's lines run to 261.
bool Beam::valid() const {
    return vcount >= FIRST_LINE && vcount < LINES_PER_FRAME && scanline >= 0 && scanline <= LAST_ROW_REACHED;
}

void beam_save_state(StateWriter &out) { state_section_save(out, beam); }

bool beam_load_state(StateReader &in, bool apply) { return state_section_load(in, apply, beam); }
