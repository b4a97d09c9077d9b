// Host input turned into console input: the key poll with its hot keys, the mouse poll and
// the joystick calibration. Implemented in input.cpp.
#pragma once

extern int mdx, mdy;

void do_keys();
void do_mouse();
int cal_joy();
