// What the program does in place of Allegro's X11 window driver, through the driver's
// public state: the scale-1 picture sent without its colour conversion, and the input turns
// of play without a round trip to the X server. Implemented in x11_present.cpp.
#pragma once
#include <allegro.h>

#include <cstdint>

// Copies the left `columns` of the picture's first `rows` rows to the 8-bit screen at
// (x, y) and sends them to the X server, as blit(picture, screen, ...) does on the X11
// window driver, with the same screen contents and the same pixels in the window. False,
// with nothing done, where the driver's buffers are not the kind this serves (no X11
// window, a screen the driver does not convert, a 32-bit image it does not hold): the
// caller then blits.
struct Picture;
bool send_picture_to_x11(const Picture *picture, int columns, int rows, int x, int y);

// The rows of the X11 driver's 32-bit screen where they are the very rows of the image it
// sends to the X server (the screen's pixel format is the window's, so the driver converts
// nothing and its screen bitmap draws into the image), for a w x h rectangle at (x, y), with
// the driver's lock taken: what is written there is on the screen bitmap at once, and goes
// to the window with x11_send_image_and_unlock. Null, with no lock taken, on every other
// driver, screen or image: the caller then blits.
uint8_t *const *x11_lock_screen_image(int x, int y, int w, int h);
// Sends the image's w x h rectangle at (x, y) to the window (nothing when it is empty) and
// gives the driver's lock back.
void x11_send_image_and_unlock(int x, int y, int w, int h);

// Off, every picture goes through Allegro's blit (KIV_ALLEGRO_BLIT=1 in the environment
// turns it off at start-up, so that a test can compare both ways).
extern bool x11_direct_present;

// During play the driver's background turn sends what was drawn and reads the events the
// server has sent, without waiting for the server (Allegro's turn waits for a reply each
// time); Allegro's own turn runs when events have come, and while it counts turns after a
// pointer warp. Off again, every turn is Allegro's. Does nothing without an X11 window.
// Without a sound device, on also holds Allegro's background thread, whose wake-ups cost
// more than the play, and the play takes the turn itself between frames with
// take_x11_turn_between_frames (which does nothing while the thread runs).
void light_x11_turns(bool on);
void take_x11_turn_between_frames();

// While `hold` the pointer cannot leave the program's window (a grab confined to it), so
// that a stick that follows the pointer is never let go at the window's edge; false lets
// it go. Only changes are sent to the X server; nothing off the X11 driver.
void hold_x11_pointer(bool hold);

// The X server's waiting events taken now (keys, the pointer, its buttons), as Allegro's
// background thread takes them; nothing off the X11 driver.
void take_x11_events();
