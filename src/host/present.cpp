// The picture on the host screen. At scale 1 the frame is blitted as it always was, to an
// 8-bit screen whose pixels the X11 driver converts to the desktop's. Above it, the screen
// takes the desktop's own pixel format, so that the driver converts nothing: the frame is
// enlarged and coloured in one pass (one palette look-up a console pixel, the copies are
// plain stores) into a memory bitmap made when the mode is set, which is blitted whole.
// Only the chunks of the frame that changed since the last one are enlarged and sent, since
// at scale 4 the copy into the X server's image costs more than everything else a frame.
// Full screen uses the desktop's own size, with the enlarged picture centred on black.
// Whatever else draws on a play screen (the menu, the messages) takes its colours through
// screen_colour. A headless run's memory screen takes the frame row by row, and only when
// something is to look at the screen or draw over it (bring_screen_up_to_date).
#include "host/present.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "core/machine.h"
#include "core/video/palette.h"
#include "core/video/wide_vectors.h"
#include "host/host.h"
#include "host/x11_present.h"

int requested_scale = 0;
bool fullscreen_wanted = false;
bool overscan_shown = false;
int picture_x = 0, picture_y = 0, picture_scale = 1;
void (*screen_mode_changed_hook)() = nullptr;

namespace {
constexpr int MONITOR_WIDTH = 640;
constexpr int MONITOR_HEIGHT = 480;
// In debug mode the monitor's status panel stands at x 320, and the picture stays left of it.
constexpr int DEBUG_PICTURE_WIDTH = 320;
// Room for a window's title bar and borders, and for a desktop's panels.
constexpr int FRAME_ROOM_WIDTH = 40;
constexpr int FRAME_ROOM_HEIGHT = 100;
// The program's exit code when it has no screen to draw on.
constexpr int EXIT_NO_SCREEN = 3;

// Headless runs never set a mode: the whole width is blitted, as it always was.
int presented_columns = PICTURE_WIDTH;
// The enlarged picture is made and blitted in bands of this many console rows.
constexpr int BAND_ROWS = 8;
static_assert(SHOWN_ROWS % BAND_ROWS == 0);
BITMAP *scaled_band = nullptr;
// What the screen shows of each band, to leave the bands the frame did not change alone.
std::array<uint8_t, OVERSCAN_COLUMNS * SHOWN_ROWS> shown_picture{};
bool repaint_all = true;
bool in_monitor_mode = false;

// Set from Allegro's keyboard thread, taken by the key poll.
std::atomic<bool> fullscreen_key_pressed{false};

int catch_fullscreen_key(int key_value) {
    if ((key_value >> 8) == KEY_ENTER && (key_shifts & KB_ALT_FLAG)) {
        fullscreen_key_pressed = true;
        return 0;
    }
    return key_value;
}
END_OF_FUNCTION(catch_fullscreen_key)

template <int N>
void widen_row(const uint8_t *src, uint8_t *dst, int columns) {
    for (int x = 0; x < columns; ++x) {
        const uint8_t colour = src[x];
        for (int i = 0; i < N; ++i) dst[x * N + i] = colour;
    }
}

using RowWidener = void (*)(const uint8_t *, uint8_t *, int);
constexpr RowWidener row_wideners[MAX_SCALE + 1] = {
    nullptr, widen_row<1>, widen_row<2>, widen_row<3>, widen_row<4>, widen_row<5>, widen_row<6>,
};

// Scales 2 to 4 take four console pixels at a time, looked up once each and spread over
// N vectors of the enlarged row by shuffles; the rest of the row, and the other scales,
// one pixel at a time.
template <int N>
void widen_and_colour_row(const uint8_t *src, uint32_t *dst, int columns, const uint32_t *colours) {
    int x = 0;
    if constexpr (N >= 2 && N <= 4) {
        for (; x + 4 <= columns; x += 4) {
            const __m128i four = _mm_setr_epi32(static_cast<int>(colours[src[x]]), static_cast<int>(colours[src[x + 1]]),
                                                static_cast<int>(colours[src[x + 2]]),
                                                static_cast<int>(colours[src[x + 3]]));
            auto *out = reinterpret_cast<__m128i *>(dst + x * N);
            if constexpr (N == 2) {
                _mm_storeu_si128(out, _mm_unpacklo_epi32(four, four));
                _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(four, four));
            } else if constexpr (N == 3) {
                _mm_storeu_si128(out, _mm_shuffle_epi32(four, _MM_SHUFFLE(1, 0, 0, 0)));
                _mm_storeu_si128(out + 1, _mm_shuffle_epi32(four, _MM_SHUFFLE(2, 2, 1, 1)));
                _mm_storeu_si128(out + 2, _mm_shuffle_epi32(four, _MM_SHUFFLE(3, 3, 3, 2)));
            } else {
                _mm_storeu_si128(out, _mm_shuffle_epi32(four, _MM_SHUFFLE(0, 0, 0, 0)));
                _mm_storeu_si128(out + 1, _mm_shuffle_epi32(four, _MM_SHUFFLE(1, 1, 1, 1)));
                _mm_storeu_si128(out + 2, _mm_shuffle_epi32(four, _MM_SHUFFLE(2, 2, 2, 2)));
                _mm_storeu_si128(out + 3, _mm_shuffle_epi32(four, _MM_SHUFFLE(3, 3, 3, 3)));
            }
        }
    }
    for (; x < columns; ++x) {
        const uint32_t pixel = colours[src[x]];
        for (int i = 0; i < N; ++i) dst[x * N + i] = pixel;
    }
}

using ColouringWidener = void (*)(const uint8_t *, uint32_t *, int, const uint32_t *);
constexpr ColouringWidener colouring_wideners[MAX_SCALE + 1] = {
    nullptr,
    widen_and_colour_row<1>, widen_and_colour_row<2>, widen_and_colour_row<3>,
    widen_and_colour_row<4>, widen_and_colour_row<5>, widen_and_colour_row<6>,
};

// The screen's pixel for each console colour, as the palette was last set.
std::array<uint32_t, 256> screen_pixels = [] {
    std::array<uint32_t, 256> identity{};
    for (uint32_t i = 0; i < 256; ++i) identity[i] = i;
    return identity;
}();
int play_depth = 8;

// Truecolour play screens when the desktop has them; 8 bits otherwise, and always at scale 1.
int play_screen_depth(int scale) {
    if (scale == 1) return 8;
    int depth = desktop_color_depth();
    return depth == 32 || depth == 24 ? 32 : 8;
}

[[noreturn]] void no_screen(int w, int h) {
    std::fprintf(stderr, "ERROR: could not set a %dx%d graphics mode: %s\n", w, h, allegro_error);
    std::exit(EXIT_NO_SCREEN);
}

// Allegro's X11 driver sets the truecolour pixel layout to the visual's when it opens a
// truecolour screen, and its 8-bit screens convert wrongly (red and blue swapped) with that
// layout: 8-bit modes get the layout Allegro started with.
struct PixelLayout {
    int r24, g24, b24, r32, g32, b32;
};
PixelLayout starting_layout;
bool starting_layout_saved = false;

// What the screen mode set last was asked to be.
struct ScreenModeAsked {
    bool debug, fullscreen, overscan;
    int scale;
    bool operator==(const ScreenModeAsked &) const = default;
};
ScreenModeAsked mode_standing{};
bool mode_set = false;

bool try_mode(int card, int w, int h) {
    if (!starting_layout_saved) {
        starting_layout = {_rgb_r_shift_24, _rgb_g_shift_24, _rgb_b_shift_24,
                           _rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32};
        starting_layout_saved = true;
    }
    if (get_color_depth() == 8) {
        _rgb_r_shift_24 = starting_layout.r24;
        _rgb_g_shift_24 = starting_layout.g24;
        _rgb_b_shift_24 = starting_layout.b24;
        _rgb_r_shift_32 = starting_layout.r32;
        _rgb_g_shift_32 = starting_layout.g32;
        _rgb_b_shift_32 = starting_layout.b32;
    }
    return set_gfx_mode(card, w, h, 0, 0) == 0;
}

void after_mode_change() {
    set5200palette();
    // palette_color follows the colour depth that was asked for last: read it before the
    // depth goes back to 8 bits for the memory bitmaps made from here on.
    for (int i = 0; i < 256; ++i) screen_pixels[i] = static_cast<uint32_t>(palette_color[i]);
    set_color_depth(8);
    clear_to_color(screen, screen_colour(0));
    repaint_all = true;
    if (screen_mode_changed_hook) screen_mode_changed_hook();
}

bool try_play_mode(int card, int w, int h, int scale) {
    play_depth = play_screen_depth(scale);
    set_color_depth(play_depth);
    if (try_mode(card, w, h)) return true;
    if (play_depth == 8) return false;
    play_depth = 8;
    set_color_depth(8);
    return try_mode(card, w, h);
}

int scale_reduction_told = 0;  // the request last told to be too large

void set_play_mode() {
    int columns = overscan_shown ? OVERSCAN_COLUMNS : NARROW_COLUMNS;
    int desktop_w = 0, desktop_h = 0;
    if (get_desktop_resolution(&desktop_w, &desktop_h) != 0) desktop_w = desktop_h = 0;
    int scale = 1, screen_w = 0, screen_h = 0;
    bool set = false;
    if (fullscreen_wanted && desktop_w > 0) {
        scale = fitting_scale(desktop_w, desktop_h, columns);
        set = try_play_mode(GFX_AUTODETECT_FULLSCREEN, desktop_w, desktop_h, scale) ||
              try_play_mode(GFX_AUTODETECT_WINDOWED, desktop_w, desktop_h, scale);
        screen_w = desktop_w;
        screen_h = desktop_h;
    }
    if (!set) {
        scale = window_scale(desktop_w, desktop_h, columns);
        // A scale asked for that the screen cannot hold at all is brought down to one it can.
        if (int fits = fitting_scale(desktop_w, desktop_h, columns); desktop_w > 0 && scale > fits) {
            if (scale_reduction_told != requested_scale)
                std::fprintf(stderr, "kiv5200: scale %d does not fit the %dx%d screen; playing at scale %d\n", scale,
                             desktop_w, desktop_h, fits);
            scale_reduction_told = requested_scale;
            scale = fits;
        }
        screen_w = columns * scale;
        screen_h = SHOWN_ROWS * scale;
        if (!try_play_mode(GFX_AUTODETECT_WINDOWED, screen_w, screen_h, scale)) no_screen(screen_w, screen_h);
    }
    picture_scale = scale;
    picture_x = (SCREEN_W - columns * scale) / 2;
    picture_y = (SCREEN_H - SHOWN_ROWS * scale) / 2;
    presented_columns = columns;
    if (!prepare_scaled_picture(columns, scale, play_depth)) no_screen(screen_w, screen_h);
}
}  // namespace

int fitting_scale(int width, int height, int columns) {
    int scale = MAX_SCALE;
    while (scale > 1 && (columns * scale > width || SHOWN_ROWS * scale > height)) --scale;
    return scale;
}

int window_scale(int desktop_width, int desktop_height, int columns) {
    if (requested_scale >= 1) return requested_scale;
    if (desktop_width <= 0 || desktop_height <= 0) return 1;
    return fitting_scale(desktop_width - FRAME_ROOM_WIDTH, desktop_height - FRAME_ROOM_HEIGHT, columns);
}

int screen_colour(int console_colour) { return static_cast<int>(screen_pixels[console_colour & 0xFF]); }

bool prepare_scaled_picture(int columns, int scale, int depth) {
    if (scaled_band) destroy_bitmap(scaled_band);
    scaled_band = nullptr;
    picture_scale = scale;
    presented_columns = columns;
    repaint_all = true;
    if (scale == 1) return true;
    scaled_band = create_bitmap_ex(depth, columns * scale, BAND_ROWS * scale);
    if (!scaled_band) return false;
    // The rows of one console row are one row in memory: the blit copies it `scale` times,
    // and the enlargement writes each only once.
    for (int y = 0; y < scaled_band->h; ++y) scaled_band->line[y] = scaled_band->line[y - y % scale];
    return true;
}

void watch_fullscreen_key() {
    LOCK_FUNCTION(catch_fullscreen_key);
    LOCK_VARIABLE(fullscreen_key_pressed);
    keyboard_callback = catch_fullscreen_key;
}

bool take_fullscreen_key() { return fullscreen_key_pressed.exchange(false); }

void set_screen_mode(bool debug) {
    // An Alt+Enter pressed in the menu is not kept for the next game.
    fullscreen_key_pressed = false;
    // The X11 driver makes a new window for every mode it sets, which costs tens of
    // milliseconds and a flicker: a mode that stands as asked is only cleared and repainted.
    ScreenModeAsked asked{debug, fullscreen_wanted, overscan_shown, requested_scale};
    bool same = mode_set && asked == mode_standing;
    mode_set = true;
    mode_standing = asked;
    if (same) {
        // The screen's pixels are read from palette_color, which follows the depth asked last.
        set_color_depth(play_depth);
        after_mode_change();
        return;
    }
    in_monitor_mode = debug;
    if (debug) {
        play_depth = 8;
        set_color_depth(8);
        // The monitor draws its panels at fixed places: it keeps its own size.
        if (!try_mode(GFX_AUTODETECT_WINDOWED, MONITOR_WIDTH, MONITOR_HEIGHT))
            no_screen(MONITOR_WIDTH, MONITOR_HEIGHT);
        prepare_scaled_picture(PICTURE_WIDTH, 1, 8);
        picture_x = picture_y = 0;
        picture_scale = 1;
        presented_columns = PICTURE_WIDTH;
    } else {
        set_play_mode();
    }
    after_mode_change();
}

void toggle_fullscreen() {
    if (in_monitor_mode || headless) return;
    fullscreen_wanted = !fullscreen_wanted;
    set_screen_mode(false);
}

void scale_picture(BITMAP *src, int first_row, int columns, int rows, int scale, BITMAP *dst) {
    const RowWidener widen = row_wideners[scale];
    const size_t row_bytes = static_cast<size_t>(columns) * scale;
    for (int y = 0; y < rows; ++y) {
        uint8_t *first = dst->line[y * scale];
        widen(src->line[first_row + y], first, columns);
        for (int i = 1; i < scale; ++i) {
            if (dst->line[y * scale + i] != first) std::memcpy(dst->line[y * scale + i], first, row_bytes);
        }
    }
}

void scale_and_colour_picture(BITMAP *src, int first_row, int columns, int rows, int scale,
                              const uint32_t *colours, BITMAP *dst) {
    const ColouringWidener widen = colouring_wideners[scale];
    const size_t row_bytes = static_cast<size_t>(columns) * scale * sizeof(uint32_t);
    for (int y = 0; y < rows; ++y) {
        auto *first = reinterpret_cast<uint32_t *>(dst->line[y * scale]);
        widen(src->line[first_row + y], first, columns, colours);
        for (int i = 1; i < scale; ++i) {
            if (dst->line[y * scale + i] != reinterpret_cast<uint8_t *>(first))
                std::memcpy(dst->line[y * scale + i], first, row_bytes);
        }
    }
}

namespace {
// The columns of a band that differ from what the screen shows, in chunks of
// CHUNK_COLUMNS, and the band taken into shown_picture. Moving players change a few chunks
// of most bands; the rest of the band is left as it is on the screen.
constexpr int CHUNK_COLUMNS = 16;  // one SSE compare
constexpr int MAX_CHUNKS = OVERSCAN_COLUMNS / CHUNK_COLUMNS;
static_assert(NARROW_COLUMNS % CHUNK_COLUMNS == 0 && OVERSCAN_COLUMNS % CHUNK_COLUMNS == 0);
using ChangedChunks = std::array<bool, MAX_CHUNKS>;

struct ColumnSpan {
    int first, end;
};

void find_changed_chunks(const Picture *picture, int first_row, int columns, ChangedChunks &changed) {
    changed.fill(false);
    for (int y = first_row; y < first_row + BAND_ROWS; ++y) {
        uint8_t *shown = &shown_picture[static_cast<size_t>(y) * OVERSCAN_COLUMNS];
        const uint8_t *now = picture->line[y];
        if (std::memcmp(shown, now, columns) == 0) continue;
        for (int chunk = 0; chunk < columns / CHUNK_COLUMNS; ++chunk) {
            const int x = chunk * CHUNK_COLUMNS;
            const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(shown + x)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(now + x)));
            if (_mm_movemask_epi8(same) != 0xFFFF) changed[chunk] = true;
        }
        std::memcpy(shown, now, columns);
    }
}

// The band's columns [first, end) enlarged into scaled_band at the same place. The rows of
// one console row share their memory (see prepare_scaled_picture): one widening does.
void enlarge_band(const Picture *picture, int first_row, ColumnSpan span, bool truecolour) {
    const int scale = picture_scale;
    const int count = span.end - span.first;
    for (int y = 0; y < BAND_ROWS; ++y) {
        const uint8_t *src = picture->line[first_row + y] + span.first;
        uint8_t *dst_row = scaled_band->line[y * scale];
        if (truecolour)
            colouring_wideners[scale](src, reinterpret_cast<uint32_t *>(dst_row) + span.first * scale, count,
                                      screen_pixels.data());
        else
            row_wideners[scale](src, dst_row + span.first * scale, count);
    }
}

#ifdef KIV_HAVE_AVX2
[[gnu::target("avx2")]] void stream_32_bytes_at_a_time(const uint32_t *src, uint32_t *dst, int count) {
    for (int k = 0; k < count; k += 8)
        _mm256_stream_si256(reinterpret_cast<__m256i *>(dst + k),
                            _mm256_load_si256(reinterpret_cast<const __m256i *>(src + k)));
}
#endif

// Copies `count` pixels (a multiple of 8, from a 32-byte aligned buffer) into the X11 image with
// stores that go past the cache where the row allows them (16-byte aligned, or 32 with
// AVX2): the X server reads the image, and the lines written need not come back from its
// core first.
void stream_to_image(const uint32_t *src, uint32_t *dst, int count) {
    const auto address = reinterpret_cast<uintptr_t>(dst);
#ifdef KIV_HAVE_AVX2
    if (host_has_avx2 && (address & 31) == 0) return stream_32_bytes_at_a_time(src, dst, count);
#endif
    if ((address & 15) != 0) {
        std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(uint32_t));
        return;
    }
    for (int k = 0; k < count; k += 4)
        _mm_stream_si128(reinterpret_cast<__m128i *>(dst + k),
                         _mm_load_si128(reinterpret_cast<const __m128i *>(src + k)));
}

// The band's columns [first, end) enlarged and coloured straight into the screen's image
// rows: each console row widened once, then copied to its `scale` rows of the image, past
// the cache into the X server's image, plainly into a memory screen that stays in it.
void enlarge_band_into_image(const Picture *picture, int first_row, ColumnSpan span, uint8_t *const *image_rows,
                             bool streamed) {
    const int scale = picture_scale;
    const int count = span.end - span.first;
    alignas(32) static std::array<uint32_t, OVERSCAN_COLUMNS * MAX_SCALE> widened;
    for (int y = first_row; y < first_row + BAND_ROWS; ++y) {
        colouring_wideners[scale](picture->line[y] + span.first, widened.data(), count, screen_pixels.data());
        for (int i = 0; i < scale; ++i) {
            auto *dst = reinterpret_cast<uint32_t *>(image_rows[picture_y + y * scale + i]) + picture_x +
                        span.first * scale;
            if (streamed) stream_to_image(widened.data(), dst, count * scale);
            else std::memcpy(dst, widened.data(), static_cast<size_t>(count) * scale * sizeof(uint32_t));
        }
    }
}
}  // namespace

void repaint_whole_picture() { repaint_all = true; }

void picture_copy_to_bitmap(const Picture *picture, int columns, int rows, BITMAP *target, int x, int y) {
    columns = std::min(columns, Picture::w);
    rows = std::min(rows, Picture::h);
    if (columns <= 0 || rows <= 0 || !target) return;
    if (is_memory_bitmap(target) && bitmap_color_depth(target) == 8) {
        // Row by row, within the clipping rectangle as blit keeps to it (or the bitmap).
        const int left = std::max(x, target->clip ? target->cl : 0);
        const int top = std::max(y, target->clip ? target->ct : 0);
        const int right = std::min(x + columns, target->clip ? target->cr : target->w);
        const int bottom = std::min(y + rows, target->clip ? target->cb : target->h);
        for (int row = top; row < bottom && left < right; ++row)
            std::memcpy(target->line[row] + left, picture->line[row - y] + (left - x), static_cast<size_t>(right - left));
        return;
    }
    // Any other bitmap (a screen) is drawn by its own driver: from a memory bitmap of ours.
    static BITMAP *const staging = create_bitmap_ex(8, Picture::w, Picture::h);
    if (!staging) return;
    for (int row = 0; row < rows; ++row) std::memcpy(staging->line[row], picture->line[row], static_cast<size_t>(columns));
    blit(staging, target, 0, 0, x, y, columns, rows);
}

int presented_picture_columns() { return presented_columns; }

namespace {
// A memory screen of 32 bits that holds the enlarged picture within its clipping rectangle:
// its rows take it as the blit would have drawn it.
bool screen_rows_take_picture(int width, int height) {
    BITMAP *const d = screen;
    if (!is_memory_bitmap(d) || bitmap_color_depth(d) != 32 || picture_x < 0 || picture_y < 0) return false;
    const int right = d->clip ? d->cr : d->w, bottom = d->clip ? d->cb : d->h;
    return (!d->clip || (d->cl <= picture_x && d->ct <= picture_y)) && picture_x + width <= right &&
           picture_y + height <= bottom;
}

// A memory screen of 8 bits whose clipping rectangle is the whole screen, the picture at its
// corner: a headless run's.
bool screen_takes_row_copies() {
    BITMAP *const d = screen;
    return is_memory_bitmap(d) && bitmap_color_depth(d) == 8 && picture_x == 0 && picture_y == 0 && d->clip &&
           d->cl == 0 && d->ct == 0 && d->cr == d->w && d->cb == d->h;
}

// A headless run's screen is looked at only now and then (a screen dump, the sound strip
// drawn over it), so a finished picture is copied there only when something is about to
// look, or when the picture bitmap is about to be drawn again.
const Picture *picture_owed = nullptr;
int owed_columns = 0;

// A presented picture with a message over it shares all but its top rows with the
// machine's (host.cpp), so its last row tells which one it shows.
void settle_for_reuse(const Picture *picture) {
    if (picture_owed && picture_owed->line[SHOWN_ROWS - 1] == picture->line[SHOWN_ROWS - 1]) bring_screen_up_to_date();
}
}  // namespace

void bring_screen_up_to_date() {
    if (!picture_owed) return;
    const Picture *picture = picture_owed;
    picture_owed = nullptr;
    picture_copy_to_bitmap(picture, owed_columns, SHOWN_ROWS, screen, picture_x, picture_y);
}

void present_picture(const Picture *picture) {
    if (!scaled_band) {
        const int columns = debug_mode ? DEBUG_PICTURE_WIDTH : presented_columns;
        if (screen_takes_row_copies() && headless && !debug_mode) {
            // A picture owed before is covered whole by this one, at the same width.
            if (picture_owed && owed_columns != columns) bring_screen_up_to_date();
            picture_owed = picture;
            owed_columns = columns;
            picture_reuse_hook = settle_for_reuse;
            return;
        }
        bring_screen_up_to_date();
        if (screen_takes_row_copies() || !send_picture_to_x11(picture, columns, SHOWN_ROWS, picture_x, picture_y))
            picture_copy_to_bitmap(picture, columns, SHOWN_ROWS, screen, picture_x, picture_y);
        return;
    }
    bring_screen_up_to_date();
    // A band at a time: the enlarged rows are still in the cache when the blit copies them.
    // Where the screen's rows can be written as they are (the X11 window's image itself, or
    // a memory screen of 32 bits), the enlargement writes there, and on the window the
    // rectangle that holds what changed is sent once.
    const bool truecolour = bitmap_color_depth(scaled_band) == 32;
    const int scale = picture_scale;
    const int width = presented_columns * scale, height = SHOWN_ROWS * scale;
    uint8_t *const *image_rows = nullptr;
    bool sent_to_x11 = false;
    if (truecolour && screen_rows_take_picture(width, height)) image_rows = screen->line;
    else if (truecolour) {
        image_rows = x11_lock_screen_image(picture_x, picture_y, width, height);
        sent_to_x11 = image_rows != nullptr;
    }
    ColumnSpan columns_sent{OVERSCAN_COLUMNS, 0};
    int first_row_sent = SHOWN_ROWS, end_row_sent = 0;
    for (int row = 0; row < SHOWN_ROWS; row += BAND_ROWS) {
        ChangedChunks changed;
        find_changed_chunks(picture, row, presented_columns, changed);
        if (repaint_all) changed.fill(true);
        // Each run of changed chunks is enlarged and blitted as one rectangle.
        const int chunks = presented_columns / CHUNK_COLUMNS;
        for (int chunk = 0; chunk < chunks; ++chunk) {
            if (!changed[chunk]) continue;
            int end = chunk + 1;
            while (end < chunks && changed[end]) ++end;
            const ColumnSpan span{chunk * CHUNK_COLUMNS, end * CHUNK_COLUMNS};
            if (image_rows) {
                enlarge_band_into_image(picture, row, span, image_rows, sent_to_x11);
                columns_sent = {std::min(columns_sent.first, span.first), std::max(columns_sent.end, span.end)};
                first_row_sent = std::min(first_row_sent, row);
                end_row_sent = row + BAND_ROWS;
            } else {
                enlarge_band(picture, row, span, truecolour);
                blit(scaled_band, screen, span.first * scale, 0, picture_x + span.first * scale,
                     picture_y + row * scale, (span.end - span.first) * scale, BAND_ROWS * scale);
            }
            chunk = end;
        }
    }
    if (sent_to_x11) {
        const bool any = end_row_sent > first_row_sent;
        x11_send_image_and_unlock(picture_x + columns_sent.first * scale, picture_y + first_row_sent * scale,
                                  any ? (columns_sent.end - columns_sent.first) * scale : 0,
                                  any ? (end_row_sent - first_row_sent) * scale : 0);
    }
    repaint_all = false;
}

// ---- The console palette on the host display ---------------------------------------------
// The colour byte is the palette index of every 8-bit bitmap.
PALETTE pal5200;

namespace {
constexpr int STRIP_TOP = 256;
constexpr int STRIP_BOTTOM = 264;

// The host palette takes 6 bits a channel.
RGB host_colour(uint32_t rgb) {
    return RGB{static_cast<unsigned char>((rgb >> 16 & 0xFF) >> 2),
               static_cast<unsigned char>((rgb >> 8 & 0xFF) >> 2),
               static_cast<unsigned char>((rgb & 0xFF) >> 2), 0};
}
}  // namespace

void set5200palette() {
    for (int i = 0; i < PAL_SIZE; ++i) pal5200[i] = host_colour(colourtable[i]);
    // All of it at once: an 8-bit window on a truecolour desktop is redrawn whole at every
    // palette change, which colour by colour cost a sixtieth of a second.
    set_palette_range(pal5200, 0, PAL_SIZE - 1, FALSE);
    // A strip of all 256 colours below the play screen; it shows only in the 640 x 480 mode.
    for (int i = 0; i < 256; ++i) vline(screen, i, STRIP_TOP, STRIP_BOTTOM, i);
}
