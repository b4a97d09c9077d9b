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

void updateANTIC(int32_t cycles);
void initANTIC();

