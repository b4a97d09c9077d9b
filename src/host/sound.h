// The audio stream feeder and the oscilloscope strip. Implemented in sound.cpp.
#pragma once
#include <allegro.h>
#include <cstdint>

extern AUDIOSTREAM *audbuf;
extern int visualise_sound;

// Which output the window plays: the high-quality one (pokey_hq.h) or the classic
// 21,280 Hz 8-bit stream. Taken up when a run's stream opens.
enum class SoundQuality { classic, high };
extern SoundQuality sound_quality;

// At the start of a new game: with sound on the sound model and the stream (exiting with 1
// when the stream cannot be had), else a line that says sound is off.
void start_run_sound();
// When a stopped game resumes: the stream only, since the sound model still holds the
// registers and counters the game left.
void resume_run_sound();
// The sound model afresh, then start5200sound.
int init5200sound();
// Opens the stream (the window's, or the headless one) and starts the sound model's
// timeline at the current cycle; the model's registers are left as they are.
int start5200sound();
// At every vertical blank: runs the sound model up to the current cycle and hands what it
// made to the stream or the WAV file; draws the strip while visualising.
void stream_pokey();
// During fast-forward: the sound model kept up with emulated time, what it made dropped and
// the window's stream paused, so that nothing plays sped up or cut to pieces.
void stream_pokey_muted();
// Pauses the window's stream while the emulation stands still; the next stream_pokey goes
// on where it stopped. Does nothing without a window stream or when already paused.
void pause_sound_stream();
// Closes the stream; headless, the samples up to the current cycle go to the WAV first.
void kill5200sound();

// Draws every eighth sample of a 2048-sample block into sndgfx and copies the strip to
// the screen at (0, 416).
void draw_sound_strip(const uint8_t *block);

// Headless runs have no device: their samples go to a WAV file when one is open, the
// classic stream's (21,280 Hz, 8-bit unsigned, mono) and the high-quality output's
// (48,000 Hz, 16-bit signed, mono). Open them before the run's sound starts. Each is
// written under a temporary name beside its path and takes the path's place only at the
// close, when every write went well: a run that fails or is killed leaves the file that
// was there.
bool open_wav_output(const char *path);  // false if it cannot be made (or the path is no regular file)
bool close_wav_output();                 // finishes the header and puts it in place; false if any write failed
bool open_wav_hq_output(const char *path);
bool close_wav_hq_output();
void abandon_wav_outputs();              // the temporary files removed, the paths left as they were

// Headless: the samples due by now into the WAV file at once, so that a state saved next
// holds none that the file has already had.
void drain_sound_to_wav();
