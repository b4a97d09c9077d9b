// POKEY registers at $E800: pots, keypad code, RANDOM, IRQEN/IRQST, and the sound
// registers forwarded to the sound model. Implemented in pokey.cpp.
#pragma once
#include <cstdint>

extern uint8_t irqen;
extern uint8_t irqst;   // active low
extern uint8_t kbcode;

uint8_t POKEYread(uint16_t address);
void POKEYwrite(uint16_t address, uint8_t value);

// IRQEN cleared and every interrupt request withdrawn.
void initPOKEY();

// Latches keypad code c (0..15) taken by the host key poll, and requests the interrupt.
void keypad_latch(uint8_t c);
