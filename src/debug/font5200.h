// The program's 8 x 8 font: 128 glyphs of the console's character shapes, glyph i showing
// console code (i + 32) mod 128, installed as Allegro's global font. font5200.cpp is
// generated at build time from the glyph source rom/glyphs.txt.
#pragma once
#include <allegro.h>
#include <cstdint>

extern const uint8_t font5200[1024];

// Allegro font over font5200: host codes 32..159 draw glyphs 0..127, codes below 32 a blank.
FONT *atarifont();
