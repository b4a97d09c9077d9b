// ALSA's own error messages kept off the terminal. Implemented in alsa_quiet.cpp.
#pragma once

// Before Allegro opens a sound device: the ALSA library's complaints (a machine without a
// sound card gets eight) are dropped. Nothing is done where the library is not installed.
void quiet_alsa_library();
