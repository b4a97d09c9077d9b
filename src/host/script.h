// Scripted host input for headless runs (--input FILE): key presses for the key poll, held
// keys, mouse movement, joystick axes and buttons, keyed by frame number, and the keys that
// the monitor reads. Implemented in script.cpp.
#pragma once
#include <string>

// Reads a script, a regular file of at most INPUT_SCRIPT_CAP bytes, in whole lines however
// long; on failure returns false and sets error to "line N: what is wrong", or to why the
// file cannot be read ("cannot open the input script" for a missing one).
bool load_input_script(const char *path, std::string &error);

// Makes Allegro's keypressed/readkey read the script's key queue (headless runs only).
void install_script_keyboard();

// Applies every event stamped with this frame number. Frame 0 applies before the first
// frame; frame n applies when the n-th picture has been presented.
void apply_script_events(int frame_number);

// Mouse movement the script gives for the current frame (read by do_mouse in headless runs).
void script_mouse_mickeys(int *dx, int *dy);


// Drops any monitor keys still waiting and queues these in their place, as a script's
// "monitor" lines would: (KEY_ scancode << 8) | character each.
void queue_monitor_keys(const int *keys, int count);

// Keys for the monitor's prompt and views. In a window they are Allegro's keyboard buffer;
// in a headless run they are the "monitor" lines of the script, handed out one at a time as
// the monitor asks; once the script has none left, Esc (and Enter after it, to end a line
// being typed).
bool monitor_keypressed();   // a key is waiting (does not take it)
int monitor_readkey();       // waits for and takes a key: (KEY_ scancode << 8) | character
void monitor_clear_keybuf(); // drops any waiting key
