// The host screen and the picture on it: the screen modes of play and of the monitor, the
// whole-pixel scale, full screen, the columns shown, and the copy of every frame. Implemented
// in present.cpp.
#pragma once
#include <allegro.h>

#include <cstdint>

inline constexpr int MAX_SCALE = 6;
inline constexpr int SHOWN_ROWS = 240;        // the picture's rows 0..239 are the console's screen
inline constexpr int NARROW_COLUMNS = 320;    // the columns a television shows
inline constexpr int OVERSCAN_COLUMNS = 384;  // everything the renderers draw

// What the player asked for. scale 0 is the largest whole scale for which the window and
// its frame fit on the desktop. Full screen always takes the largest scale the screen holds.
extern int requested_scale;
extern bool fullscreen_wanted;
extern bool overscan_shown;

// The picture's top-left corner on the screen and its scale, as the last mode set them.
extern int picture_x, picture_y, picture_scale;

// Called with no arguments after every mode change, once the palette is set: the front
// end's window title, close button and dialog colours go here.
extern void (*screen_mode_changed_hook)();

// The largest scale in 1..MAX_SCALE at which columns x SHOWN_ROWS fits in width x height;
// 1 when none does.
int fitting_scale(int width, int height, int columns);

// The scale a window takes on a desktop of that size: the request, or the largest that
// leaves room for the window's frame and the desktop's panels.
int window_scale(int desktop_width, int desktop_height, int columns);

// Sets the screen for play (the picture scaled, in a window or full screen) or for the
// monitor (its 640 x 480 window at its own size), then the console palette. A failed full
// screen falls back to a window the desktop's size; when no mode can be set the program
// ends with the no-display message and exit code 3.
void set_screen_mode(bool debug);

// Alt+Enter during play: between the window and full screen. Ignored in the monitor.
void toggle_fullscreen();

// Catches Alt+Enter as it is pressed (Alt may be up again by the next key poll) and keeps
// it out of the key buffer; take_fullscreen_key reports one waiting press and forgets it.
void watch_fullscreen_key();
bool take_fullscreen_key();

// The vertical blank's copy of a picture (the machine's, or the host's with a message over
// it) to the screen. On a scaled screen only what changed since the last frame is drawn
// again, in chunks of 8 rows by 16 columns.
struct Picture;
void present_picture(const Picture *picture);
// A headless run's screen takes the last presented picture when something is to look at
// it or draw over it: whatever does calls this first.
void bring_screen_up_to_date();

// The columns of the picture the screen shows: 320, or 384 with the overscan.
int presented_picture_columns();

// The next present_picture draws every band: something else drew over the picture.
void repaint_whole_picture();

// The left `columns` of the picture's top `rows` rows into the bitmap at (x, y), as blit
// would draw an 8-bit bitmap of them: row by row into an 8-bit memory bitmap, within its
// clipping rectangle; into any other through an 8-bit memory bitmap of this module's.
void picture_copy_to_bitmap(const Picture *picture, int columns, int rows, BITMAP *target, int x, int y);

// Nearest-neighbour whole-pixel enlargement of the left `columns` of an 8-bit bitmap's
// rows first_row .. first_row + rows - 1 into the top of dst (at least columns * scale by
// rows * scale), scale 1..MAX_SCALE.
void scale_picture(BITMAP *src, int first_row, int columns, int rows, int scale, BITMAP *dst);

// The same enlargement into a 32-bit bitmap, each console colour c becoming colours[c].
void scale_and_colour_picture(BITMAP *src, int first_row, int columns, int rows, int scale,
                              const uint32_t *colours, BITMAP *dst);

// Creates the bitmap the enlarged picture is made in, for a scale and pixel depth (8 or 32),
// without a mode change (the benchmark).
bool prepare_scaled_picture(int columns, int scale, int depth);

// The console palette (colourtable) as the host display's, loaded into it with a strip of
// all 256 colours below the play screen (shown only in the 640 x 480 mode).
extern PALETTE pal5200;
void set5200palette();

// The screen's pixel value for a console colour: the colour itself on an 8-bit screen.
// Text and dialogs drawn on a play screen take their colours through it.
int screen_colour(int console_colour);
