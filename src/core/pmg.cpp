// Placeholder player/missile renderer.
#include "render.h"
// Storage for collision and colour state; the plot routines draw nothing and record no collisions.
uint8_t M2PF[4], P2PF[4], M2PL[4], P2PL[4];
uint8_t pcol[4];
// Valid indexes are 0 to 3; 0 and 2 both give 1.
const int pm_size_table[4] = {1, 2, 1, 4};
void pm_line_render(int first, int count) {}
void pl_plot(int x, int y, uint8_t bits, int player, int size, uint8_t colour) {}
void miss_plot(int x, int y, int missile, int size, uint8_t colour) {}
void clear_collision_regs() {}
