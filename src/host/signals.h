// Ending the window program on SIGINT, SIGTERM or SIGHUP. Allegro's X11 driver installs
// handlers of its own that shut Allegro down inside the handler while the program goes on
// drawing to the freed screen; here the three signals are held in every thread instead and
// taken by a thread of their own, which asks the program to leave as the window's close
// button does: the run stops at its next frame, and Esc is pressed until the program has
// left whatever dialog or prompt it waits in. The program then writes its settings and
// ends with 128 and the signal's number. Implemented in signals.cpp.
#pragma once

// Holds the three signals in this thread and every thread it starts from now on, and
// starts the thread that takes them. Before allegro_init, which starts Allegro's own.
void signals_take_over();
// From now on the signal thread may press Esc: the keyboard is installed.
void signals_keyboard_ready();
// The signal that asks the program to end, or 0.
int signals_received();
// Before the program shuts down on a signal: the signal thread presses no key after this.
void signals_stop_keys();
