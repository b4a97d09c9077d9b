// Placeholder palette.
#include "video.h"
// Colour tables with every entry zero; set5200palette leaves pal5200 unchanged.
const std::array<uint32_t, 256> colourtable{};
PALETTE pal5200;
void set5200palette() {}
