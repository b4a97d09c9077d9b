// The accurate profile's players and missiles on a scan line that GTIA's registers change
// in the middle of: the line drawn a stretch of colour clocks at a time, each stretch with
// the registers as they are while the beam crosses it, its collisions latched with it.
// Implemented in pm_beam.cpp; antic_dma.cpp decides which lines need it.
#pragma once
#include <cstdint>

// Colour clocks of a line as GTIA counts them: 0 is the start of horizontal sync, the
// picture's x 0 is colour clock 48 (two pixels a colour clock). Positions run to 255, past
// the line's 228 clocks, so the line's last stretch ends at 256.
inline constexpr int32_t PM_LINE_END = 256;

// The colour clocks the objects drawn on a line cover on the picture, with the registers
// as they are: [first, end), first >= end when none is drawn there.
struct PmSpan {
    int32_t first, end;
};
PmSpan pm_beam_span();
// Whether an object at `position`, `width` colour clocks wide, lies on the picture.
bool pm_beam_on_picture(int32_t position, int32_t width);
// The width in colour clocks of the object that GTIA register `index` places or sizes (a
// position or size register), with the sizes as they are.
int32_t pm_beam_width(uint8_t index);

// Data line `line` starts being drawn by stretches: its player and missile DMA bytes are
// fetched into GRAFP0-3 and GRAFM (as the DMA cycles at the line's start do), and no object
// has started on it yet.
void pm_beam_start_line(int32_t line);
// Colour clocks [from, to) of that line drawn with the registers as they are now: an
// object starts where the beam meets its position, and keeps the width it started with;
// its graphics and colours are the registers' at each colour clock.
void pm_beam_draw(int32_t line, int32_t from, int32_t to);

// The registers a line drawn whole was drawn with, HPOSP0 to COLPM3, with DMACTL, and the
// colour clock its objects end by (PM_LINE_END when not worked out).
struct PmRegisters {
    uint8_t gtia[0x16];
    uint8_t dmactl;
    int32_t end;
};
PmRegisters pm_beam_registers(int32_t end);
// The objects of a line drawn whole with `registers`, painted again from colour clock `from`
// on over a playfield painted again there (their collisions are already latched).
void pm_beam_paint_over(int32_t line, int32_t from, const PmRegisters &registers);
