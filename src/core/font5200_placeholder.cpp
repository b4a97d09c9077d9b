// Placeholder glyphs until the generated font lands.
#include "font5200.h"
const uint8_t font5200[1024] = {};
