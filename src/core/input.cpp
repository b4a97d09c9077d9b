// Placeholder host input.
#include "input.h"
int mdx, mdy;
bool end_run_requested = false;
void do_keys() {}
void do_mouse() {}
int cal_joy() { return 1; }
