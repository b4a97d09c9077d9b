// Placeholder audio stream feeder.
#include "sound.h"
#include <cstdio>
#include "machine.h"
#include "pokey.h"
// Only initPOKEY does work, resetting the interrupt registers whether or not sound is on; the
// other calls do nothing, and those with results return constants.
AUDIOSTREAM *audbuf = nullptr;
int visualise_sound = 0;
void initPOKEY() {
    irqst = 0xFF;
    irqen = 0;
    if (!sound_on) std::fprintf(stderr, "Sound disabled - POKEY emulation not started.\n");
}
int init5200sound() { return 0; }
int start5200sound() { return 0; }
void stream_pokey() {}
void kill5200sound() {}
bool open_wav_output(const char *path) { return true; }
bool close_wav_output() { return true; }
