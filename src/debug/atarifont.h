// The program's font as an Allegro FONT, installed as the global font for the monitor, the
// menu and the messages. Implemented in atarifont.cpp.
#pragma once
#include <allegro.h>

// Allegro font over font5200: host codes 32..159 draw glyphs 0..127, codes below 32 a blank.
FONT *atarifont();

// The same glyphs, each pixel a square of scale x scale (1..6): the menu, the file selector
// and the alerts drawn at the picture's scale. Made once for each scale.
FONT *atarifont_scaled(int scale);
