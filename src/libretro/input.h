// The front end's controllers as the console's: the RetroPad of each of the two ports as a
// controller (stick, both fire buttons, Start, Pause and six keypad keys), the keyboard as
// the keypad, and the console's Reset key. Implemented in input.cpp.
#pragma once
#include <cstdint>

#include "libretro/libretro_api.h"

inline constexpr int LIBRETRO_PORTS = 2;

// The console's keypad codes (KBCODE / 2), as POKEY's scan reports each key.
namespace keypad {
inline constexpr uint8_t HASH = 1, ZERO = 2, STAR = 3, RESET = 4, NINE = 5, EIGHT = 6, SEVEN = 7, PAUSE = 8,
                         SIX = 9, FIVE = 10, FOUR = 11, START = 12, THREE = 13, TWO = 14, ONE = 15;
}

// The button descriptions, the two ports' controller types and the keyboard callback, told
// to the front end.
void libretro_input_announce(retro_environment_t environment);

// Puts the controllers into the machine's host seam, all released, with no key waiting.
void libretro_input_install();

// Positions this close to the centre, in percent of the analogue stick's travel, read as
// the centre.
void libretro_input_set_dead_zone(int percent);

// Once a frame, first thing: reads both ports. After the first frame of a run it also
// does what the vertical blank's poll of a keyboard would have done at the end of the last
// frame: takes one waiting key into the keypad latch and scans the lower fire buttons.
void libretro_input_read_frame(retro_input_poll_t poll, retro_input_state_t state, bool after_a_frame);

// Queues a keypad key (one is taken at each key poll, as a keyboard's are).
void libretro_input_queue_key(uint8_t code);
