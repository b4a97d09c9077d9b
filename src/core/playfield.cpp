// Placeholder playfield renderer.
#include "render.h"
uint16_t scanaddr;
int32_t dli;
uint8_t pfcol[5];
uint8_t *ppix8;
void pf_line_render() {}
