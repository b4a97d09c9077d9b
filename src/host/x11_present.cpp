// The scale-1 picture on Allegro's X11 window driver. The play screen at scale 1 is an
// 8-bit screen (F12's dump keeps the console's colour numbers), which the driver keeps as
// its own 8-bit copy and converts, at every blit, into the 32-bit image it sends to the X
// server. That conversion (a look-up a pixel through Allegro's general converter) cost a
// third of a paced frame's processor time. Here the frame goes into the same two buffers
// through the driver's public state (xalleg.h): the 8-bit rows are copied into the
// screen's memory, and the image's rows are made with a look-up table that Allegro's own
// converter fills, by converting one row of the 256 colour numbers first, so that the
// pixels are the ones it would have made for any visual and palette. Only what differs
// from what the screen shows is made, and sent as the driver sends it (shared memory when
// it has it), under the driver's lock, which its background thread also takes.
//
// That background thread runs the driver's input turn a hundred times a second, and each
// turn waits for a round trip to the X server (XSync) before it looks for events: in play
// the wait, and the wake-up when the reply comes, cost more than the rest of the turn. The
// driver takes an input handler of the program's (its public hook), which in play sends
// what is queued and looks at what has arrived without waiting, and hands the turn to the
// driver's own handler when there is something to read, or while the driver counts turns
// since it warped the mouse pointer (at the count's end it lets the pointer go).
#include "host/x11_present.h"

#include "core/machine.h"

#include <xalleg.h>
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

bool x11_direct_present = [] {
    const char *off = std::getenv("KIV_ALLEGRO_BLIT");
    return !(off && off[0] == '1');
}();

namespace {
constexpr int COLOURS = 256;

bool is_x11_driver() {
    return gfx_driver && (gfx_driver->id == GFX_XWINDOWS || gfx_driver->id == GFX_XWINDOWS_FULLSCREEN);
}

// What this path serves: the X11 window driver's 8-bit screen, unscrolled, kept apart from
// a 32-bit image of the window's size, and a picture that lies within both.
bool driver_buffers_fit(int columns, int rows, int x, int y) {
    if (!is_x11_driver())
        return false;
    if (!screen || bitmap_color_depth(screen) != 8 || _xwin.screen_depth != 8) return false;
    if (!_xwin.display || !_xwin.ximage || _xwin.matching_formats || !_xwin.screen_to_buffer) return false;
    if (!_xwin.screen_line || !_xwin.buffer_line || _xwin.ximage->bits_per_pixel != 32) return false;
    if (_xwin.scroll_x != 0 || _xwin.scroll_y != 0) return false;
    if (_xwin.virtual_width != _xwin.window_width || _xwin.virtual_height != _xwin.window_height) return false;
    if (_xwin.ximage->width < _xwin.window_width || _xwin.ximage->height < _xwin.window_height) return false;
    // The colour probe takes one row of COLOURS pixels of the picture's place.
    if (columns < COLOURS || rows < 1 || x < 0 || y < 0) return false;
    return x + columns <= _xwin.window_width && y + rows <= _xwin.window_height;
}

// The image's pixel for each colour number, as the driver's converter makes it now: it
// converts the numbers 0..255 written into the screen's row y at x, which are then put
// back as they were, the image's pixels for them with them.
void probe_driver_colours(int x, int y, std::array<uint32_t, COLOURS> &pixels) {
    uint8_t *numbers = _xwin.screen_line[y] + x;
    std::array<uint8_t, COLOURS> shown;
    std::memcpy(shown.data(), numbers, COLOURS);
    for (int i = 0; i < COLOURS; ++i) numbers[i] = static_cast<uint8_t>(i);
    _xwin.screen_to_buffer(x, y, COLOURS, 1);
    auto *image = reinterpret_cast<uint32_t *>(_xwin.buffer_line[y]) + x;
    std::memcpy(pixels.data(), image, sizeof pixels);
    std::memcpy(numbers, shown.data(), COLOURS);
    for (int i = 0; i < COLOURS; ++i) image[i] = pixels[shown[i]];
}

// The probe's pixels, made again only when what decides them may have changed: the palette,
// or the window and its image (a new mode makes new ones).
const std::array<uint32_t, COLOURS> &driver_colours(int x, int y) {
    static std::array<uint32_t, COLOURS> pixels;
    static PALETTE probed_palette;
    static const XImage *probed_image = nullptr;
    static Window probed_window = None;
    PALETTE now;
    get_palette(now);
    if (probed_image != _xwin.ximage || probed_window != _xwin.window ||
        std::memcmp(now, probed_palette, sizeof now) != 0) {
        probe_driver_colours(x, y, pixels);
        std::memcpy(probed_palette, now, sizeof now);
        probed_image = _xwin.ximage;
        probed_window = _xwin.window;
    }
    return pixels;
}

// Whether 16 bytes differ, in one compare.
bool chunk_differs(const uint8_t *a, const uint8_t *b) {
    const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
    return _mm_movemask_epi8(same) != 0xFFFF;
}

// The image is shared with the X server, which reads what it is sent of it: the chunks of
// a row that the screen shows already are left alone, and the others are written with
// stores that go past the cache (streaming stores, four pixels at a time), which spare
// each of the image's cache lines the trip back from the server's core before it is
// written. A chunk is one cache line of the image.
constexpr int CHUNK = 16;

struct ChangedSpan {
    int first = INT_MAX, end = -1;  // columns, of whole chunks
};

// The chunks of the row that differ from the screen's row are taken into it and made in
// the image; the span they lie in grows to hold them.
void update_row(const uint8_t *src, uint8_t *shown, uint32_t *image, int columns, const uint32_t *pixels,
                ChangedSpan &span) {
    const bool streamed = (reinterpret_cast<uintptr_t>(image) & 15) == 0;
    for (int i = 0; i < columns; i += CHUNK) {
        const int n = std::min(CHUNK, columns - i);
        const bool differs =
            n == CHUNK ? chunk_differs(shown + i, src + i) : std::memcmp(shown + i, src + i, n) != 0;
        if (!differs) continue;
        span.first = std::min(span.first, i);
        span.end = std::max(span.end, i + n);
        std::memcpy(shown + i, src + i, n);
        if (streamed && n == CHUNK) {
            for (int k = i; k < i + CHUNK; k += 4) {
                const __m128i four =
                    _mm_setr_epi32(static_cast<int>(pixels[src[k]]), static_cast<int>(pixels[src[k + 1]]),
                                   static_cast<int>(pixels[src[k + 2]]), static_cast<int>(pixels[src[k + 3]]));
                _mm_stream_si128(reinterpret_cast<__m128i *>(image + k), four);
            }
        } else {
            for (int k = i; k < i + n; ++k) image[k] = pixels[src[k]];
        }
    }
}

void send_rectangle(int x, int y, int w, int h) {
    if (_xwin.window == None) return;
#ifdef ALLEGRO_XWINDOWS_WITH_SHM
    if (_xwin.use_shm) {
        XShmPutImage(_xwin.display, _xwin.window, _xwin.gc, _xwin.ximage, x, y, x, y, w, h, False);
        return;
    }
#endif
    XPutImage(_xwin.display, _xwin.window, _xwin.gc, _xwin.ximage, x, y, x, y, w, h);
}
}  // namespace

uint8_t *const *x11_lock_screen_image(int x, int y, int w, int h) {
    if (!x11_direct_present || !is_x11_driver() || !screen || bitmap_color_depth(screen) != 32) return nullptr;
    XLOCK();
    // With the formats matching, the driver keeps no screen of its own: its rows are the
    // image's, and so are the screen bitmap's, so that what Allegro draws over the picture
    // and what is written here are one picture.
    const XImage *image = _xwin.ximage;
    bool image_is_screen = _xwin.display && image && image->data && _xwin.matching_formats &&
                           _xwin.screen_depth == 32 && image->bits_per_pixel == 32 && _xwin.screen_line &&
                           _xwin.scroll_x == 0 && _xwin.scroll_y == 0 && _xwin.virtual_width == _xwin.window_width &&
                           _xwin.virtual_height == _xwin.window_height && image->width >= _xwin.window_width &&
                           image->height >= _xwin.window_height && screen->w == _xwin.window_width &&
                           screen->h == _xwin.window_height && x >= 0 && y >= 0 && w > 0 && h > 0 &&
                           x + w <= _xwin.window_width && y + h <= _xwin.window_height;
    for (int row = y; image_is_screen && row < y + h; ++row) {
        const auto *image_row = reinterpret_cast<uint8_t *>(image->data) + static_cast<size_t>(row) * image->bytes_per_line;
        image_is_screen = _xwin.screen_line[row] == image_row && screen->line[row] == image_row;
    }
    if (image_is_screen) return _xwin.screen_line;
    XUNLOCK();
    return nullptr;
}

void x11_send_image_and_unlock(int x, int y, int w, int h) {
    _mm_sfence();
    if (w > 0 && h > 0) send_rectangle(x, y, w, h);
    XUNLOCK();
}

bool send_picture_to_x11(const Picture *picture, int columns, int rows, int x, int y) {
    if (!x11_direct_present) return false;
    columns = std::min(columns, picture->w);
    rows = std::min(rows, picture->h);
    XLOCK();
    if (!driver_buffers_fit(columns, rows, x, y)) {
        XUNLOCK();
        return false;
    }
    const std::array<uint32_t, COLOURS> &pixels = driver_colours(x, y);
    // What changed is sent as one rectangle: the rows from the first to the last that
    // changed, the columns from the first changed chunk of any of them to the last.
    int first_sent = -1, last_sent = -1;
    ChangedSpan columns_sent;
    for (int row = 0; row < rows; ++row) {
        ChangedSpan span;
        update_row(picture->line[row], _xwin.screen_line[y + row] + x,
                   reinterpret_cast<uint32_t *>(_xwin.buffer_line[y + row]) + x, columns, pixels.data(), span);
        if (span.end < 0) continue;
        if (first_sent < 0) first_sent = row;
        last_sent = row;
        columns_sent.first = std::min(columns_sent.first, span.first);
        columns_sent.end = std::max(columns_sent.end, span.end);
    }
    _mm_sfence();
    if (first_sent >= 0)
        send_rectangle(x + columns_sent.first, y + first_sent, columns_sent.end - columns_sent.first,
                       last_sent - first_sent + 1);
    XUNLOCK();
    return true;
}

namespace {
void take_x11_input_lightly() {
    if (!_xwin.display) return;
    if (_xwin.mouse_warped == 0 && XEventsQueued(_xwin.display, QueuedAfterFlush) == 0) return;
    _xwin_private_handle_input();
}
}  // namespace

void hold_x11_pointer(bool hold) {
    static bool held = false;
    static Window held_window = 0;
    if (!is_x11_driver()) {
        held = false;
        return;
    }
    // A new screen mode is a new window: the old grab went with the old one.
    if (hold == held && (!hold || held_window == _xwin.window)) return;
    XLOCK();
    if (hold) {
        const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        held = XGrabPointer(_xwin.display, _xwin.window, True, mask, GrabModeAsync, GrabModeAsync, _xwin.window,
                            None, CurrentTime) == GrabSuccess;
        held_window = _xwin.window;
    } else {
        XUngrabPointer(_xwin.display, CurrentTime);
        held = false;
    }
    XFlush(_xwin.display);
    XUNLOCK();
}

void take_x11_events() {
    if (!is_x11_driver()) return;
    _xwin_handle_input();
}

namespace {
// Allegro's background thread wakes a thousand times a second, whatever it has to do (its
// turns run every hundredth): in paced play those wake-ups alone cost as much as the rest
// of the program. Without a sound device the play needs nothing of it but the X server's
// turn, which the play then takes itself between frames, so the thread is held for the
// play (as the menu holds it) and let go at its end, or at the program's end, whose
// shutdown waits for the thread.
bool background_held = false;

void release_held_background() {
    if (!background_held) return;
    background_held = false;
    _unix_bg_man->enable_interrupts();
}
}  // namespace

void light_x11_turns(bool on) {
    if (!is_x11_driver()) return;
    XLOCK();
    _xwin_input_handler = on ? take_x11_input_lightly : nullptr;
    XUNLOCK();
    // A sound device is fed by the thread even when a play has no sound (its silence).
    const bool sound_device = digi_driver && digi_driver->id != DIGI_NONE;
    if (on && !sound_device && !background_held) {
        static const bool released_at_exit = std::atexit(release_held_background) == 0;
        if (!released_at_exit) return;
        _unix_bg_man->disable_interrupts();
        background_held = true;
    } else if (!on) {
        release_held_background();
    }
}

void take_x11_turn_between_frames() {
    if (!background_held) return;
    // At fast-forward's full speed a turn every frame would cost a fifth of the frame: the
    // turns keep to the background thread's pace, or twice it.
    using Clock = std::chrono::steady_clock;
    static Clock::time_point last_turn;
    const Clock::time_point now = Clock::now();
    if (now - last_turn < std::chrono::milliseconds(5)) return;
    last_turn = now;
    _xwin_handle_input();
}
