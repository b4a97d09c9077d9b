// Placeholder host input.
#include "input.h"
int mdx, mdy;
void do_keys() {}
void do_mouse() {}
int cal_joy() { return 1; }
