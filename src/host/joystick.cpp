// Joystick positions and buttons as the pot and trigger reads see them. Allegro's joy[]
// is written by its driver (or by the input script in a headless run); a worn stick rarely
// rests at exactly 0, hence the dead zone before the pot formula.
#include "host/joystick.h"

#include <allegro.h>

int joystick_dead_zone = 0;
bool controller2_joystick = false;

int joystick_axis(int joystick, int axis) {
    // Joystick 1 is read whatever the driver counts, as the pot read always has.
    if (joystick > 0 && joystick >= num_joysticks) return 0;
    int pos = joy[joystick].stick[0].axis[axis].pos;
    return pos >= -joystick_dead_zone && pos <= joystick_dead_zone ? 0 : pos;
}

bool joystick_button(int joystick, int button) {
    if (joystick > 0 && joystick >= num_joysticks) return false;
    return joy[joystick].button[button].b != 0;
}

bool controller2_reads_joystick() { return controller2_joystick && num_joysticks >= 2; }
