// The program's 8 x 8 font data: 128 glyphs of the console's character shapes, glyph i
// showing console code (i + 32) mod 128. font5200.cpp is generated at build time from the
// glyph source rom/glyphs.txt.
#pragma once
#include <cstdint>

extern const uint8_t font5200[1024];
