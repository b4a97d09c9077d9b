// Placeholder beam clock.
#include "video.h"
int32_t tickstoHSYNC = 114, vcount = -2, scanline, tickstilldraw = 9999999, next_dli = 300;
uint16_t dladdr;
int32_t tickstoVBI, vscroll, scrolltrig;
// Ignores cycles: calling it moves none of the counters above.
void updateANTIC(int32_t cycles) {}
void initANTIC() {}
