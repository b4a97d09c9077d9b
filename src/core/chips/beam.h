// The beam clock: scanlines, frames, DLI and VBI. Implemented in beam.cpp.
#pragma once
#include <cstdint>

#include "core/cpu/profile.h"
#include "core/registers.h"

// The cycles of the lines the beam has ended since the program started, and of the part
// lines a reset cut short.
extern uint64_t beam_line_cycles;
extern int32_t tickstoHSYNC;
extern int32_t vcount;
extern int32_t scanline;
extern int32_t tickstilldraw;
extern int32_t next_dli;
extern uint16_t dladdr;
extern int32_t tickstoVBI;
extern int32_t vscroll;
extern int32_t scrolltrig;

// Cycles the beam has run since the program started, WSYNC stalls included: the machine's
// clock of emulated time. Never reset, so it only runs forward; counted a line at a time,
// so the run loop pays nothing for it. The accurate profile's lines hold the processor's
// cycles and ANTIC's, so its clock is found from the line's layout.
uint64_t antic_dma_now();
inline uint64_t beam_cycles() {
    if (machine_profile == MachineProfile::accurate) return antic_dma_now();
    return beam_line_cycles + static_cast<uint64_t>(int64_t{CYCLES_PER_LINE} - tickstoHSYNC);
}

// The clock's two countdowns; the work they start is rare (a line end every 114 cycles, a
// mode line about as often), so the run loop pays only the two subtractions and one test.
void beam_event_due();
inline void updateANTIC(int32_t cycles) {
    tickstoHSYNC -= cycles;
    tickstilldraw -= cycles;
    if ((tickstoHSYNC | tickstilldraw) < 0) beam_event_due();
}
void initANTIC();
// The frame is complete: the host has it (and presents it, streams the sound, polls the
// controllers), the lower buttons are scanned, the next frame starts on a cleared picture.
void beam_hand_over_frame();

struct StateWriter;
struct StateReader;
void beam_save_state(StateWriter &out);
bool beam_load_state(StateReader &in, bool apply);

