// POKEY registers at $E800: pots, keypad code, RANDOM, IRQEN/IRQST, and the sound
// registers forwarded to the sound model. Implemented in pokey.cpp.
#pragma once
#include <cstdint>

// POKEY's machine state, its saved section ("POKY") and its values at power-on. To add a
// field: declare it here with its power-on value, and add io(field) at the end of
// serialise (a state saved before it then loads it as that value).
struct Pokey {
    uint8_t irqen = 0;
    uint8_t irqst = 0xFF;         // active low
    uint8_t kbcode = 0;
    bool break_key_held = false;  // a lower fire button was down at the last scan

    template <class Io>
    void serialise(Io &io) {
        io(irqen), io(irqst), io(kbcode), io(break_key_held);
    }
    bool valid() const { return kbcode <= 15; }
};
extern Pokey pokey;

uint8_t POKEYread(uint16_t address);
void POKEYwrite(uint16_t address, uint8_t value);

// POKEY's state at its power-on values (pokey as declared).
void pokey_power_on();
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

// ---- The accurate profile's POKEY: timers, polynomial counters, pot scan --------------
// Times are the machine's clock (beam_cycles()), one count a machine cycle.

// The four polynomial counters step once a machine cycle, from the moment SKCTL last let
// them out of reset (bits 1-0 of 00 hold them; a reset of the machine starts them). Their
// sequences are the real chip's (the 4-bit one is 000011101100101): each is a shift
// register whose feedback is the XOR of its last bit and the tap named, taken inverted.
enum class PokeyPoly : uint8_t { bits4, bits5, bits9, bits17 };
// The output bit (0 or 1) of `poly` at machine cycle `cycle`. The sound model's noise
// takes its bits here, so that the noise and RANDOM are one generator, as on the chip.
uint8_t pokey_poly_bit(PokeyPoly poly, uint64_t cycle);
// RANDOM as read at `cycle`: the last eight bits of the 17-bit counter (the 9-bit one with
// AUDCTL bit 7), the newest in bit 0, so a read k cycles later is this one shifted left k.
uint8_t pokey_random_at(uint64_t cycle);

// The counters behind the timers and the pots. Timers 1, 2 and 4 underflow every N clocks
// (N = AUDF+1 on 64 or 15 kHz, AUDF+4 on 1.79 MHz, the joined pair's AUDF+7 on 1.79 MHz
// and AUDF+1 otherwise); an underflow whose IRQEN bit is set clears its IRQST bit.
struct PokeyCounters {
    uint8_t audf[4] = {};
    uint8_t audctl = 0;
    uint8_t skctl = 0;
    bool polys_held = false;
    uint64_t next_underflow[4] = {};  // channels 1-4; 3 raises no interrupt
    uint64_t clock_origin = 0;        // the reset's cycle: the 64 and 15 kHz clocks tick from it
    uint64_t poly_origin = 0;         // the cycle the polynomial counters last left reset
    uint64_t potgo_time = 0;          // the cycle of the last POTGO
    uint32_t unwired_accesses = 0;    // reads and writes of the registers the console leaves unwired
    uint16_t first_unwired = 0;
};
extern PokeyCounters pokey_counters;
// The machine cycle of the next underflow that would raise an interrupt, or UINT64_MAX:
// worked out again wherever a timer, IRQEN or IRQST changes, as the beam asks for it at
// every line's end.
extern uint64_t pokey_next_timer_event;
inline uint64_t pokey_next_event() { return pokey_next_timer_event; }
// The underflows up to `now`: their IRQST bits.
void pokey_timers_run(uint64_t now);
// The accurate profile's count of unwired-register accesses, as one line on standard
// error ("POKEY: N accesses of unwired registers, the first at ADDR"); then counted anew.
void pokey_report_unwired();
void pokey_counters_save_state(StateWriter &out);
bool pokey_counters_load_state(StateReader &in, bool apply);
