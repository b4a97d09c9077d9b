// Writes the emulated picture as an 8-bit paletted PNG. Implemented in picture_png.cpp.
#pragma once
#include <cstdint>
#include <cstdio>

// Writes the left `columns` of the top `rows` rows of an 8-bit picture (its rows: a
// Picture's `line`, or a memory bitmap's) to path with the console palette, each pixel's
// index being its console colour byte, whole or not at all (host/safe_write.h). False when
// the file could not be written; whatever was at `path` then stays.
bool save_picture_png(const char *path, const uint8_t *const *picture, int columns, int rows);

// The same into a file open for writing (left open).
bool write_picture_png(FILE *f, const uint8_t *const *picture, int columns, int rows);
