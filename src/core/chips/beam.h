// The beam clock: scanlines, frames, DLI and VBI. Implemented in beam.cpp.
#pragma once
#include <cstdint>

#include "core/cpu/profile.h"
#include "core/registers.h"

inline constexpr int32_t BEAM_FIRST_LINE = -2;     // vcount at the top of a frame
inline constexpr int32_t BEAM_NO_DLI = 300;        // a line the beam never reaches
inline constexpr int32_t BEAM_AFTER_RESET = 9999999;

// The beam clock's machine state, its saved section ("BEAM") and its values at power-on.
// To add a field: declare it here with its power-on value, and add io(field) at
// the end of serialise (a state saved before it then loads it as that value).
struct Beam {
    // The cycles of the lines the beam has ended since the program started, and of the
    // part lines a reset cut short.
    uint64_t line_cycles = 0;
    int32_t tickstoHSYNC = CYCLES_PER_LINE;
    int32_t vcount = BEAM_FIRST_LINE;
    int32_t scanline = 0;
    int32_t tickstilldraw = BEAM_AFTER_RESET;
    int32_t next_dli = BEAM_NO_DLI;
    int32_t tickstoVBI = 0;
    int32_t vscroll = 0;
    int32_t scrolltrig = 0;
    uint16_t dladdr = 0;

    template <class Io>
    void serialise(Io &io) {
        io(line_cycles);
        io(tickstoHSYNC), io(vcount), io(scanline), io(tickstilldraw), io(next_dli), io(tickstoVBI), io(vscroll),
                io(scrolltrig);
        io(dladdr);
    }
    bool valid() const;
};
extern Beam beam;

// Cycles the beam has run since the program started, WSYNC stalls included: the machine's
// clock of emulated time. Never reset, so it only runs forward; counted a line at a time,
// so the run loop pays nothing for it. The accurate profile's lines hold the processor's
// cycles and ANTIC's, so its clock is found from the line's layout.
uint64_t antic_dma_now();
inline uint64_t beam_cycles() {
    if (cpu.profile == MachineProfile::accurate) return antic_dma_now();
    return beam.line_cycles + static_cast<uint64_t>(int64_t{CYCLES_PER_LINE} - beam.tickstoHSYNC);
}

// The clock's two countdowns; the work they start is rare (a line end every 114 cycles, a
// mode line about as often), so the run loop pays only the two subtractions and one test.
void beam_event_due();
inline void updateANTIC(int32_t cycles) {
    beam.tickstoHSYNC -= cycles;
    beam.tickstilldraw -= cycles;
    if ((beam.tickstoHSYNC | beam.tickstilldraw) < 0) beam_event_due();
}
void initANTIC();
// The beam at its power-on values (beam as declared): the top of a frame, and the clock of
// emulated time back at 0 as the program starts it (a reset, initANTIC, keeps the clock
// running forward). The accurate profile's beam line is laid out by the reset that follows.
void beam_power_on();
// The frame is complete: the host has it (and presents it, streams the sound, polls the
// controllers), the lower buttons are scanned, the next frame starts on a cleared picture.
void beam_hand_over_frame();

struct StateWriter;
struct StateReader;
void beam_save_state(StateWriter &out);
bool beam_load_state(StateReader &in, bool apply);

