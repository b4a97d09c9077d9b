// The console palette: 256 colour bytes (hue in bits 7-4, luminance in bits 3-0) as host
// colours, and their Allegro copy. Implemented in palette.cpp.
#pragma once
#include <allegro.h>
#include <array>
#include <cstdint>

extern const std::array<uint32_t, 256> colourtable;
extern PALETTE pal5200;
void set5200palette();
