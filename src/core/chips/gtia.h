// GTIA registers at $C000: collision reads, triggers, CONSOL, HITCLR. Implemented in gtia.cpp.
#pragma once
#include <cstdint>

extern uint8_t trig[4];  // 1 released, 0 pressed

uint8_t GTIAread(uint16_t address);
void GTIAwrite(uint16_t address, uint8_t value);
void initGTIA();

struct StateWriter;
struct StateReader;
void gtia_save_state(StateWriter &out);
bool gtia_load_state(StateReader &in, bool apply);
