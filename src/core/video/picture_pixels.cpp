// The palette in the front ends' pixel formats (picture_pixels.h).
#include "core/video/picture_pixels.h"

#include "core/video/palette.h"

// Builds each front-end palette from colourtable and returns it by value; the table's 0x00RRGGBB
// entries already are XRGB8888, so that one is a plain copy.
PaletteXrgb8888 palette_xrgb8888() { return colourtable; }

PaletteRgb565 palette_rgb565() {
    PaletteRgb565 out;
    for (int i = 0; i < 256; ++i) {
        const uint32_t rgb = colourtable[i];
        const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
        // Low bits are cut off, not rounded: 0x00FF8040 gives 31, 32 and 8, packed as 0xFC08.
        out[i] = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    }
    return out;
}

std::array<uint32_t, 256> palette_rgba_bytes() {
    std::array<uint32_t, 256> out;
    for (int i = 0; i < 256; ++i) {
        const uint32_t rgb = colourtable[i];
        // Red and blue change places around green: 0x00112233 becomes 0xFF332211.
        out[i] = 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
    }
    return out;
}
