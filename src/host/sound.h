// The audio stream feeder and the oscilloscope strip. Implemented in sound.cpp.
#pragma once
#include <allegro.h>
#include <cstdint>

extern AUDIOSTREAM *audbuf;
extern int visualise_sound;

// At the start of every run: with sound on the sound model and the stream (exiting with 1
// when the stream cannot be had), else a line that says sound is off.
void start_run_sound();
int init5200sound();
int start5200sound();
void stream_pokey();
void kill5200sound();

// Draws every eighth sample of a 2048-sample block into sndgfx and copies the strip to
// the screen at (0, 416).
void draw_sound_strip(const uint8_t *block);

// Headless runs have no device: their stream is paced in emulated time and its blocks go
// to a WAV file (21,280 Hz, 8-bit unsigned, mono) when one is open.
bool open_wav_output(const char *path);  // false if it cannot be opened
bool close_wav_output();                 // finishes the header; false if any write failed
