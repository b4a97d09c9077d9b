// Placeholder GTIA: decodes the page and stores writes at the base addresses.
#include "gtia.h"
#include "memory.h"
uint8_t trig[4] = {1, 1, 1, 1};
uint8_t GTIAread(uint16_t address) { return gameImage[0xC000 + (address & 0x1F)]; }
void GTIAwrite(uint16_t address, uint8_t value) { gameImage[0xC000 + (address & 0x1F)] = value; }
void initGTIA() { trig[0] = trig[1] = trig[2] = trig[3] = 1; }
