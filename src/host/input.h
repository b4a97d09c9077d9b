// Host input turned into console input: the triggers and pots the chips ask for, the key
// poll with its hot keys, the mouse poll and the joystick calibration. Implemented in
// input.cpp.
#pragma once
#include <cstdint>

extern int mdx, mdy;

// The console's view of the host controllers, read from Allegro's key[], key_shifts,
// mouse_b and joy[] (which the input script writes in a headless run).
bool host_trigger_held(int trigger);
bool host_lower_button_held(int controller);
uint8_t host_pot_position(int pot);

// Puts the four functions above and do_keys into the machine's host seam.
void install_host_input();

// Once a frame: the joystick driver (windowed runs), the key poll and the mouse.
void poll_controllers();

void do_keys();
void do_mouse();
int cal_joy();
