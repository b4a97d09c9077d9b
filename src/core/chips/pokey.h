// POKEY registers at $E800: pots, keypad code, RANDOM, IRQEN/IRQST, and the sound
// registers forwarded to the sound model. Implemented in pokey.cpp.
#pragma once
#include <cstdint>

extern uint8_t irqen;
extern uint8_t irqst;   // active low
extern uint8_t kbcode;
extern bool break_key_held;  // a lower fire button was down at the last scan

uint8_t POKEYread(uint16_t address);
void POKEYwrite(uint16_t address, uint8_t value);

// IRQEN cleared and every interrupt request withdrawn.
void initPOKEY();
// Every interrupt request withdrawn, IRQEN kept: a stopped game that resumes.
void withdraw_pokey_requests();

// Latches keypad code c (0..15) taken by the host key poll, and requests the interrupt.
void keypad_latch(uint8_t c);

// The break key, which the console wires to the controllers' lower fire buttons: IRQST
// bit 7 goes to 0, and the interrupt is requested when IRQEN bit 7 is set.
void break_key_press();
// POKEY's keyboard scan of the lower fire buttons, once a frame: asks the host whether
// any is held and presses the break key when one has gone down since the last scan.
void scan_lower_buttons();
struct StateWriter;
struct StateReader;
void pokey_save_state(StateWriter &out);
bool pokey_load_state(StateReader &in, bool apply);
