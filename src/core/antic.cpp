// Placeholder ANTIC: decodes the page and stores writes at the base addresses.
#include "antic.h"
#include "memory.h"
uint8_t antic[2];
uint8_t ANTICread(uint16_t address) { return gameImage[0xD400 + (address & 0x0F)]; }
void ANTICwrite(uint16_t address, uint8_t value) {
    if (address <= 0xD40F) gameImage[address] = value;
}
