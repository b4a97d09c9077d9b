// Placeholder script input.
#include "script.h"
#include "hostkeys.h"
// Stub hooks with fixed answers: loading a script succeeds without touching `error`, and the
// monitor is told on each call that key 27 waits.
bool load_input_script(const char *path, std::string &error) { return true; }
void install_script_keyboard() {}
void apply_script_events(int frame_number) {}
void script_mouse_mickeys(int *dx, int *dy) { *dx = *dy = 0; }
int script_queued_keys() { return 0; }
bool monitor_keypressed() { return true; }
int monitor_readkey() { return 27; }
void monitor_clear_keybuf() {}
