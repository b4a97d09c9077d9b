// GTIA registers at $C000: collision reads, triggers, CONSOL, HITCLR. Implemented in gtia.cpp.
#pragma once
#include <cstdint>

// GTIA's machine state of its own, its saved section ("GTIA") and its values at power-on
// (the registers written are in the memory image, the collision latches the
// player/missile renderer's). To add a field: declare it here with its power-on value, and add io(field) at
// the end of serialise (a state saved before it then loads it as that value).
struct Gtia {
    uint8_t trig[4] = {1, 1, 1, 1};  // 1 released, 0 pressed

    template <class Io>
    void serialise(Io &io) {
        io(trig);
    }
    bool valid() const {
        for (uint8_t t : trig)
            if (t > 1) return false;
        return true;
    }
};
extern Gtia gtia;

uint8_t GTIAread(uint16_t address);
void GTIAwrite(uint16_t address, uint8_t value);
void initGTIA();
// GTIA's state at its power-on values (gtia as declared).
void gtia_power_on();

struct StateWriter;
struct StateReader;
void gtia_save_state(StateWriter &out);
bool gtia_load_state(StateReader &in, bool apply);
