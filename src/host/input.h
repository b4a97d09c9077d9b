// Host input turned into console input: the triggers and pots the chips ask for, the key
// poll with its hot keys, the mouse poll and the joystick calibration. Implemented in
// input.cpp.
#pragma once
#include <allegro.h>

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
// The calibration flow: Allegro's steps, the result in joy.ini, and its messages held on
// the screen until a key or a click.
int cal_joy();
// At start-up: the saved calibration; else the calibration flow when a joystick is plugged
// in; a machine with neither goes straight on, with one line on standard error.
void set_up_joystick_at_start();

// F12: a screenshot (screenshots.h): in play the console's picture of the next vertical
// blank, in debug mode the monitor's screen at once; the message on the screen names the
// file written (or says that none could be).
void save_screen_dump();

// At the vertical blank, before anything is drawn over the picture: the screenshot F12
// asked for, of the picture's left `columns`.
struct Picture;
void take_requested_screenshot(const Picture *picture, int columns);
