// The host side of the machine: the front end's settings, the monitor's bitmaps, the
// frame-rate counters and the host's part of every vertical blank. Implemented in host.cpp.
#pragma once
#include <allegro.h>
#include <atomic>
#include <cstdint>
#include <string>

struct Picture;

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
// rate. Headless runs are never paced.
extern bool paced;

// F9's fast-forward: the frames go fast_forward_rate times as fast (2, 4 or 8; 0 for as fast
// as the host can), with the sound muted. fast_forward_held: it lasts while F9 is held, else
// each press switches it. --turbo starts a window with it on, unlimited.
extern bool fast_forward;
extern int fast_forward_rate;
extern bool fast_forward_held;

// Headless runs draw into memory bitmaps, open no sound device and read scripted input.
extern bool headless;

// Called at every vertical blank right after the picture has been copied to the screen and
// before it is cleared: the headless driver counts and captures frames here, the monitor
// keeps the frame.
extern void (*frame_presented_hook)();

// The window (its play and the monitor's runs) polls the controllers and takes the states'
// turn after its pacing, between frames (host_between_frames), so that what it reads is as
// fresh as the frame that uses it and nothing waits inside the machine's frame; a headless
// run's vertical blank does both, where its script's events for the frame apply.
extern bool input_between_frames;

// The host's part of the vertical blank (the machine's HostSeam::vertical_blank): counts
// the frame, streams a block of sound, copies the picture to the screen with the frame
// rate (in a window only) and a state's message drawn over it (never into the machine's
// picture), calls frame_presented_hook, then host_between_frames unless play does that.
void host_vertical_blank();
void host_between_frames();

// The picture as last presented: the machine's, or the host's copy with messages over it,
// which shares the machine's rows below the messages.
const Picture *presented_picture();

// The frames of the last second in the canvas's top right corner, as far left as its
// digits need.
void draw_frame_rate(BITMAP *canvas);

// Adds the symbols of a label or debug-info file (debug/symbols.h). False with a message
// in error when the file cannot be read (missing, not a regular file, larger than
// SYMBOLS_FILE_CAP) or holds no symbol.
bool load_symbols(const char *path, std::string &error);

// The core's messages on standard error, one line each: host.log of the program. Without
// --verbose only what a player needs: errors, warnings and the notices (the BIOS, the
// cartridge's board); with it every line, the progress and the chips' oddities too.
enum class LogLevel : uint8_t;
void host_log(void *context, LogLevel level, const char *message);
extern bool log_verbose;

// The host's own progress lines ("Joystick config loaded"), on standard error with --verbose.
[[gnu::format(printf, 1, 2)]] void host_progress(const char *format, ...);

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

// Creates the host's bitmaps once (the monitor's panel, the sound strip, the messages'
// canvas); false when any cannot be created.
bool create_machine_bitmaps();

// Starts Allegro without a window for a headless run, the tests or the benchmarks: memory
// bitmaps only, 8-bit colour, the host's bitmaps, and `screen` a memory bitmap of the given
// size. False when a bitmap cannot be created.
bool start_headless_allegro(int screen_w, int screen_h);
