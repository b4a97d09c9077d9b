// The playfield renderer: walks the display list and draws each mode line into the
// picture. Implemented in playfield.cpp.
#pragma once
#include <cstdint>

extern uint16_t scanaddr;
extern int32_t dli;
extern uint8_t pfcol[5];  // COLBK, COLPF0..COLPF3 as latched by the last call
void pf_line_render();

struct StateWriter;
struct StateReader;
void playfield_save_state(StateWriter &out);
bool playfield_load_state(StateReader &in, bool apply);
