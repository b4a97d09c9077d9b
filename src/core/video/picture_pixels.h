// The machine's picture as a front end's pixels: the palette in the pixel formats front ends
// take (XRGB8888, RGB565, and the R, G, B, A bytes of a browser's canvas), and a converter
// that turns a picture's colour bytes into such pixels row by row. A row the machine drew
// the same as the last time it was converted is skipped: most of a game's screen stays
// from frame to frame, and converting every row costs more than emulating the frame.
// Used by the libretro core and the web player; implemented in picture_pixels.cpp.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

#include "core/machine.h"

using PaletteXrgb8888 = std::array<uint32_t, 256>;
using PaletteRgb565 = std::array<uint16_t, 256>;
PaletteXrgb8888 palette_xrgb8888();
PaletteRgb565 palette_rgb565();
// Each entry's bytes in memory R, G, B, A (opaque): a little-endian 0xFFBBGGRR.
std::array<uint32_t, 256> palette_rgba_bytes();

class PictureConverter {
public:
    // The first `rows` rows and `width` columns of `picture` into `out`, `width` pixels a
    // row, through `palette`. `out` must hold what the last call left there, or call
    // forget first (another width, another buffer, a buffer cleared).
    template <typename Pixel>
    void convert(const Picture &picture, const std::array<Pixel, 256> &palette, Pixel *out, unsigned width,
                 unsigned rows) {
        for (unsigned y = 0; y < rows; ++y) {
            const uint8_t *row = picture.line[y];
            uint8_t *last = converted.data() + y * width;
            if (valid && std::memcmp(row, last, width) == 0) continue;
            std::memcpy(last, row, width);
            Pixel *to = out + y * width;
            for (unsigned x = 0; x < width; ++x) to[x] = palette[row[x]];
        }
        valid = true;
    }
    void forget() { valid = false; }

private:
    std::array<uint8_t, PICTURE_WIDTH * PICTURE_HEIGHT> converted;
    bool valid = false;
};
