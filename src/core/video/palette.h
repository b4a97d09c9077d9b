// The console palette: 256 colour bytes (hue in bits 7-4, luminance in bits 3-0) as
// 0x00RRGGBB, for a front end to turn into its own pixels. Implemented in palette.cpp.
#pragma once
#include <array>
#include <cstdint>

extern const std::array<uint32_t, 256> colourtable;
