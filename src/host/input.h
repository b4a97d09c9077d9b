// Host input turned into console input: the key poll with its hot keys, the mouse poll and
// the joystick calibration. Implemented in input.cpp.
#pragma once

extern int mdx, mdy;

// Set by Esc and F4 besides cutting timerTicks, so that a monitor command that runs the
// processor in many small steps (T) can stop too; whoever acts on it clears it.
extern bool end_run_requested;

void do_keys();
void do_mouse();
int cal_joy();
