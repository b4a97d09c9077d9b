// Placeholder POKEY: decodes the page and stores writes at the base addresses.
#include "pokey.h"
#include "memory.h"
uint8_t irqen, irqst = 0xFF, kbcode;
uint8_t POKEYread(uint16_t address) { return gameImage[0xE800 + (address & 0x0F)]; }
void POKEYwrite(uint16_t address, uint8_t value) {
    if (address <= 0xE80F) gameImage[address] = value;
}
void keypad_latch(uint8_t c) { kbcode = c; }
