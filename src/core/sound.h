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
