// The beam clock: scanlines, frames, DLI and VBI. Implemented in beam.cpp.
#pragma once
#include <cstdint>

#include "core/registers.h"

extern int32_t tickstoHSYNC;
extern int32_t vcount;
extern int32_t scanline;
extern int32_t tickstilldraw;
extern int32_t next_dli;
extern uint16_t dladdr;
extern int32_t tickstoVBI;
extern int32_t vscroll;
extern int32_t scrolltrig;

// The clock's two countdowns; the work they start is rare (a line end every 114 cycles, a
// mode line about as often), so the run loop pays only the two subtractions and one test.
void beam_event_due();
inline void updateANTIC(int32_t cycles) {
    tickstoHSYNC -= cycles;
    tickstilldraw -= cycles;
    if ((tickstoHSYNC | tickstilldraw) < 0) beam_event_due();
}
void initANTIC();

