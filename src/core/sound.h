// The audio stream feeder and the oscilloscope strip. Implemented in sound.cpp.
#pragma once
#include <allegro.h>

extern AUDIOSTREAM *audbuf;
extern int visualise_sound;

void initPOKEY();
int init5200sound();
int start5200sound();
void stream_pokey();
void kill5200sound();

// Headless runs: the sound goes to a WAV file instead of a device.
bool open_wav_output(const char *path);
bool close_wav_output();
