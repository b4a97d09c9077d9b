// Writes the emulated picture as an 8-bit paletted PNG. Implemented in picture_png.cpp.
#pragma once
#include <allegro.h>

#include <cstdio>

// Writes the top `rows` rows of the 8-bit bitmap to path with the console palette, each
// pixel's index being its console colour byte, whole or not at all (host/safe_write.h).
// False when the file could not be written; whatever was at `path` then stays.
bool save_picture_png(const char *path, BITMAP *picture, int rows);

// The same for the left `columns` of each row, into a file open for writing (left open).
bool write_picture_png(FILE *f, BITMAP *picture, int columns, int rows);
