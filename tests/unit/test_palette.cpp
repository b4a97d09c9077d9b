// The console palette: table entries, the host palette read back, and the colour strip.
#include <allegro.h>
#include <gtest/gtest.h>

#include "core/chips/beam.h"
#include "core/video/palette.h"
#include "host/present.h"

namespace {
// Checks the colour table entry by entry, then what set5200palette makes of it: the six-bit host
// palette in pal5200 and a colour strip on the screen.
TEST(PaletteTest, TableEntriesByHueAndLuminance) {
    struct Case { int colour_byte; uint32_t rgb; };
    for (Case c : {Case{0x00, 0x000000}, {0x07, 0xBCBCBC}, {0x0E, 0xFFFFFF}, {0x10, 0x391701},
                   {0x46, 0xCD3ECF}, {0x94, 0x1C71C6}, {0xA8, 0x61D070}, {0xC7, 0x48C41F},
                   {0xF0, 0x401A02}, {0xFD, 0xFFC671}, {0xFF, 0xFFCB83}}) {
        EXPECT_EQ(colourtable[c.colour_byte], c.rgb) << std::hex << c.colour_byte;
    }
    for (int hue = 0; hue < 16; ++hue) {
        // The top two entries of a hue share one colour, so $FE must equal $FF, $FFCB83; entry 13
        // still has to differ.
        EXPECT_EQ(colourtable[hue * 16 + 14], colourtable[hue * 16 + 15]) << hue;
        EXPECT_NE(colourtable[hue * 16 + 13], colourtable[hue * 16 + 14]) << hue;
    }
}

TEST(PaletteTest, HostPaletteAndStrip) {
    // The fill must come before set5200palette, which draws the strip; $AA then marks the pixels
    // it left alone.
    clear_to_color(screen, 0xAA);
    set5200palette();
    // Allegro's palette has six bits a component: $391701 is 14, 5, 0; $CD3ECF is 51, 15, 51.
    struct Case { int colour_byte; int r, g, b; };
    // Each component drops its low two bits: $94 is $1C71C6, so 28, 113 and 198 become 7, 28 and
    // 49.
    for (Case c : {Case{0x00, 0, 0, 0}, {0x0E, 63, 63, 63}, {0x10, 14, 5, 0}, {0x46, 51, 15, 51},
                   {0x94, 7, 28, 49}, {0xFD, 63, 49, 28}}) {
        EXPECT_EQ(pal5200[c.colour_byte].r, c.r) << std::hex << c.colour_byte;
        EXPECT_EQ(pal5200[c.colour_byte].g, c.g) << std::hex << c.colour_byte;
        EXPECT_EQ(pal5200[c.colour_byte].b, c.b) << std::hex << c.colour_byte;
    }
    for (int i = 0; i < 256; ++i) {
        // Column i shows palette index i on nine rows; the rows and column just outside must keep
        // the fill.
        for (int y = 256; y <= 264; ++y) ASSERT_EQ(getpixel(screen, i, y), i) << i << "," << y;
        EXPECT_EQ(getpixel(screen, i, 255), 0xAA);
        EXPECT_EQ(getpixel(screen, i, 265), 0xAA);
    }
    EXPECT_EQ(getpixel(screen, 256, 260), 0xAA);
    EXPECT_EQ(pal5200[0xFF].r, 63);
    EXPECT_EQ(pal5200[0x0F].b, 63);
}
}  // namespace
