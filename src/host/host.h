// The host side of the machine: the front end's settings, the monitor's bitmaps, the
// frame-rate counters and the host's part of every vertical blank. Implemented in host.cpp.
#pragma once
#include <allegro.h>
#include <atomic>
#include <cstdint>

extern BITMAP *buffer;   // 320 x 240 monitor panel canvas
extern BITMAP *sndgfx;   // 256 x 64 oscilloscope strip

extern int whichcon;     // 0 keyboard, 1 joystick, 2 mouse
extern int debug_mode;
extern int sound_on;
extern int sound_vol;    // 0..252

// Written by the emulation thread, read and reset by Allegro's timer thread.
extern std::atomic<int> frame;
extern std::atomic<int> fps;

extern const char emu_version[];

// Windowed runs wait at each vertical blank so that the game runs at the console's frame
// rate; F9 and --turbo switch to full speed. Headless runs are never paced.
extern bool paced;

// Headless runs draw into memory bitmaps, open no sound device and read scripted input.
extern bool headless;

// Called at every vertical blank right after the picture has been copied to the screen and
// before it is cleared: the front end paces, counts and captures frames here.
extern void (*frame_presented_hook)();

// The host's part of the vertical blank (the machine's HostSeam::vertical_blank): counts
// the frame, streams a block of sound, writes the frame rate on the picture (in a window
// only), copies it to the screen, calls frame_presented_hook and polls the controllers and
// the keys.
void host_vertical_blank();

// The frames of the last second in the picture's top right corner, as far left as its
// digits need.
void draw_frame_rate();

// The core's messages on standard error, one line each: host.log of the program.
enum class LogLevel : uint8_t;
void host_log(void *context, LogLevel level, const char *message);

// Prints a failed load's message, and its second line, on its stream; nothing for a good
// load. exit_on_load_error then ends the program with its exit code, as the command line's
// loads do.
struct LoadResult;
void report_load_error(const LoadResult &result);
void exit_on_load_error(const LoadResult &result);

// Fills the machine's host seam with this host: the Allegro keyboard, mouse and joystick
// state (written by the drivers, or by the input script in a headless run) and the
// vertical blank above.
void install_host();

// The machine's picture as an 8-bit memory bitmap over the same rows, for the library's
// blits and text: what is drawn through it is drawn into the picture.
struct Picture;
BITMAP *picture_bitmap(const Picture *picture);

// Creates the two host bitmaps once; false when any cannot be created.
bool create_machine_bitmaps();

// Starts Allegro without a window for a headless run, the tests or the benchmarks: memory
// bitmaps only, 8-bit colour, the three bitmaps, and `screen` a memory bitmap of the given
// size. False when a bitmap cannot be created.
bool start_headless_allegro(int screen_w, int screen_h);
