// ANTIC registers at $D400: stored display registers, VCOUNT, WSYNC, NMIEN/NMIST.
// Implemented in antic.cpp.
#pragma once
#include <cstdint>

extern uint8_t antic[2];  // [0] NMIEN, [1] NMIST

uint8_t ANTICread(uint16_t address);
void ANTICwrite(uint16_t address, uint8_t value);

struct StateWriter;
struct StateReader;
void antic_save_state(StateWriter &out);
bool antic_load_state(StateReader &in, bool apply);
