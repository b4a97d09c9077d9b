// The generated font and BIOS character set: glyphs land in the orders that Allegro
// (glyph i = console code (i + 32) mod 128) and ANTIC (internal screen codes) expect.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "debug/font5200.h"

namespace {
using Glyph = std::array<uint8_t, 8>;

Glyph font_glyph(int index) {
    Glyph g;
    std::memcpy(g.data(), font5200 + index * 8, 8);
    return g;
}

std::vector<uint8_t> charset() {
    std::ifstream in(KIV_BUILD_DIR "/generated/charset.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Glyph charset_glyph(const std::vector<uint8_t> &set, int internal) {
    Glyph g;
    std::memcpy(g.data(), set.data() + internal * 8, 8);
    return g;
}

constexpr Glyph LETTER_A = {0x00, 0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x00};
constexpr Glyph BLANK = {};
}  // namespace

TEST(FontGlyphs, ConsoleCodesLandAtHostCodeMinus32) {
    EXPECT_EQ(font_glyph(0), BLANK);          // space, host code 32
    EXPECT_EQ(font_glyph(65 - 32), LETTER_A);  // 'A', host code 65
    // Host codes 128..159 show the console's graphics characters 0..31: glyph 96 is code 0,
    // the heart, whose top row is blank and whose second row has two lobes.
    EXPECT_EQ(font_glyph(96)[0], 0x00);
    EXPECT_EQ(font_glyph(96)[1], 0x36);
}

TEST(FontGlyphs, LettersKeepRightColumnAndBottomRowBlank) {
    for (int code = 'A'; code <= 'Z'; ++code) {
        const Glyph g = font_glyph(code - 32);
        EXPECT_EQ(g[7], 0) << char(code);
        for (uint8_t row : g) EXPECT_EQ(row & 0x01, 0) << char(code);
    }
}

TEST(FontGlyphs, CharsetHoldsSameShapesInInternalOrder) {
    const std::vector<uint8_t> set = charset();
    ASSERT_EQ(set.size(), 1024u);
    // internal 0-63 = codes 32-95, 64-95 = codes 0-31, 96-127 = codes 96-127
    for (int code = 0; code < 128; ++code) {
        const int internal = code < 32 ? code + 64 : code < 96 ? code - 32 : code;
        EXPECT_EQ(charset_glyph(set, internal), font_glyph((code + 96) % 128)) << "code " << code;
    }
    EXPECT_EQ(charset_glyph(set, 33), LETTER_A);
}
