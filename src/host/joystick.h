// The host joysticks as the console's sticks: the dead zone, and whether a second joystick
// drives controller 2. Implemented in joystick.cpp.
#pragma once

// Axis positions within this distance of the centre (of Allegro's -128..128) read as the
// centre. Windowed runs take it from the settings; scripted positions are exact, so headless
// runs keep 0.
inline constexpr int DEFAULT_DEAD_ZONE = 8;
extern int joystick_dead_zone;

// When set and a second joystick is present, it drives controller 2 beside the keys.
extern bool controller2_joystick;

// The joystick's axis position with the dead zone applied; 0 for a joystick not present.
int joystick_axis(int joystick, int axis);

// True while the joystick's button is held; false for one not present.
bool joystick_button(int joystick, int button);

// True when controller 2 reads the second joystick.
bool controller2_reads_joystick();
