// PNG output of the emulated picture: 8-bit paletted, the palette the console's colours at
// full 8-bit precision, so a test or a user reads colour bytes straight from the file.
#include "host/picture_png.h"

#include <png.h>

#include <cstdio>

#include "core/chips/beam.h"
#include "host/safe_write.h"
#include "core/video/palette.h"

bool write_picture_png(FILE *f, const uint8_t *const *picture, int columns, int rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Also reached when only the info struct failed; libpng accepts a null pointer for either
        // one here.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // With no error handler given, libpng reports a failure in any later call by jumping back
    // here, so this must come before the first write. Both pointers are set by then and stay
    // unchanged, so they can still be freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, columns, rows, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
        // Colours are packed as 0xRRGGBB: 0x12AB34 gives red 0x12, green 0xAB, blue 0x34.
        palette[i].red = (colourtable[i] >> 16) & 0xFF;
        palette[i].green = (colourtable[i] >> 8) & 0xFF;
        palette[i].blue = colourtable[i] & 0xFF;
    }
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    // At 8 bits a pixel libpng takes `columns` bytes from each row, so wider rows are cropped on
    // the right.
    for (int y = 0; y < rows; ++y) png_write_row(png, picture[y]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return !std::ferror(f);
}

bool save_picture_png(const char *path, const uint8_t *const *picture, int columns, int rows) {
    SafeWrite w;
    if (!safe_write_begin(w, path)) return false;
    // Once begun, the write ends in exactly one of abandon or commit.
    if (!write_picture_png(w.stream, picture, columns, rows)) {
        safe_write_abandon(w);
        return false;
    }
    return safe_write_commit(w);
}
