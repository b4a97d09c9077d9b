// Keys for the monitor's prompt and views. In a window they are Allegro's keyboard buffer;
// in a headless run they are the "monitor" lines of the --input script, handed out one at a
// time as the monitor asks; once the script has none left, Esc (and Enter after it, to end
// a line being typed). Implemented in script.cpp.
#pragma once

bool monitor_keypressed();   // a key is waiting (does not take it)
int monitor_readkey();       // waits for and takes a key: (KEY_ scancode << 8) | character
void monitor_clear_keybuf(); // drops any waiting key
