// The playfield renderer (playfield.cpp) and the player/missile renderer with its
// collision latches (pmg.cpp).
#pragma once
#include <cstdint>

// playfield.cpp
extern uint16_t scanaddr;
extern int32_t dli;
extern uint8_t pfcol[5];  // COLBK, COLPF0..COLPF3 as latched by the last call
extern uint8_t *ppix8;
void pf_line_render();

// pmg.cpp
extern uint8_t M2PF[4], P2PF[4], M2PL[4], P2PL[4];
extern uint8_t pcol[4];
extern const int pm_size_table[4];
void pm_line_render(int first, int count);
void pl_plot(int x, int y, uint8_t bits, int player, int size, uint8_t colour);
void miss_plot(int x, int y, int missile, int size, uint8_t colour);
void clear_collision_regs();
