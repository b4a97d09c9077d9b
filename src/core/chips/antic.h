// ANTIC registers at $D400: stored display registers, VCOUNT, WSYNC, NMIEN/NMIST.
// Implemented in antic.cpp.
#pragma once
#include <cstdint>

// ANTIC's machine state of its own, its saved section ("ANTC") and its values at power-on
// (the display list's place is the beam clock's). To add a field: declare it here with its power-on value, and add io(field) at
// the end of serialise (a state saved before it then loads it as that value).
struct Antic {
    uint8_t nmi[2] = {0, 0};  // [0] NMIEN, [1] NMIST

    template <class Io>
    void serialise(Io &io) {
        io(nmi);
    }
    bool valid() const { return true; }
};
extern Antic antic;

// ANTIC's state at its power-on values (NMIEN and NMIST clear).
void antic_power_on();

uint8_t ANTICread(uint16_t address);
void ANTICwrite(uint16_t address, uint8_t value);

struct StateWriter;
struct StateReader;
void antic_save_state(StateWriter &out);
bool antic_load_state(StateReader &in, bool apply);
