// The playfield renderer on small display lists: blank rows, JMP and JVB, DLI rows, line
// widths and horizontal scroll, vertically scrolled runs, the character and bitmap modes
// with their row and byte counts, mode 15's GTIA modes, and addresses that wrap.
#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <vector>

#include "core/bus/cartridge.h"
#include "core/machine.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "core/video/playfield.h"
#include "core/chips/beam.h"

namespace {
constexpr uint16_t DL = 0x1000;       // display list
constexpr uint16_t SCREEN = 0x2000;   // playfield data
constexpr uint16_t CHARSET = 0x3000;  // CHBASE $30
constexpr uint8_t BK = 0x02, PF0 = 0x24, PF1 = 0x46, PF2 = 0x68, PF3 = 0x8A;
constexpr uint8_t UNTOUCHED = 0;  // the cleared picture
constexpr uint8_t WIDTH_NORMAL = 2;

int px(int x, int y) { return gfxdest->line[y][x]; }

// The colours of row y from x0 to x1 inclusive.
std::vector<int> row_span(int y, int x0, int x1) {
    std::vector<int> v;
    for (int x = x0; x <= x1; ++x) v.push_back(px(x, y));
    return v;
}

class PlayfieldTest : public testing::Test {
protected:
    void SetUp() override {
        initimage();
        picture_fill(UNTOUCHED);
        beam.vscroll = beam.scrolltrig = 0;
        beam.scanline = 0;
        beam.next_dli = 300;
        beam.dladdr = DL;
        playfield.scanaddr = 0;
        gameImage[0xC01A] = BK;
        gameImage[0xC016] = PF0;
        gameImage[0xC017] = PF1;
        gameImage[0xC018] = PF2;
        gameImage[0xC019] = PF3;
        gameImage[0xD409] = CHARSET >> 8;
        set_width(WIDTH_NORMAL);
    }
    static void set_width(uint8_t w) { gameImage[0xD400] = w; }
    static void display_list(std::initializer_list<uint8_t> bytes) {
        uint16_t a = DL;
        for (uint8_t b : bytes) gameImage[a++] = b;
    }
    static void glyph(uint8_t code, std::initializer_list<uint8_t> rows) {
        uint16_t a = CHARSET + code * 8;
        for (uint8_t b : rows) gameImage[a++] = b;
    }
    static void screen_bytes(int count, uint8_t value) {
        for (int i = 0; i < count; ++i) gameImage[SCREEN + i] = value;
    }
};

constexpr uint8_t LO = SCREEN & 0xFF, HI = SCREEN >> 8;

TEST_F(PlayfieldTest, BlankRowsJmpAndJvb) {
    struct Case {
        uint8_t instruction;
        int rows_filled;
        int scanline_after;
        uint16_t dladdr_after;
    };
    for (Case c : {Case{0x00, 1, 11, DL + 1}, Case{0x70, 8, 18, DL + 1}, Case{0x50, 6, 16, DL + 1},
                   Case{0x01, 1, 11, 0x4567},   // JMP costs one COLBK row
                   Case{0x41, 0, 0, 0x4567}}) {  // JVB draws nothing and restarts at row 0
        SetUp();
        display_list({c.instruction, 0x67, 0x45});
        beam.scanline = 10;
        pf_line_render();
        EXPECT_EQ(beam.scanline, c.scanline_after) << std::hex << int(c.instruction);
        EXPECT_EQ(beam.dladdr, c.dladdr_after) << std::hex << int(c.instruction);
        for (int y = 9; y < 20; ++y) {
            const bool filled = y >= 10 && y < 10 + c.rows_filled;
            EXPECT_EQ(px(0, y), filled ? BK : UNTOUCHED) << y;
            EXPECT_EQ(px(319, y), filled ? BK : UNTOUCHED) << y;
            EXPECT_EQ(px(320, y), UNTOUCHED) << y;  // fills stop at x 319
        }
    }
}

TEST_F(PlayfieldTest, DliFallsOnTheLastRowOfItsInstruction) {
    struct Case {
        std::vector<uint8_t> list;
        int expected;
    };
    for (const Case &c : {Case{{0x81, 0x00, 0x10}, 20},          // JMP: its single row
                          Case{{0xF0}, 27},                      // eight blank rows
                          Case{{0xC2, LO, HI}, 27},              // mode 2 with LMS
                          Case{{0x8F}, 20},                      // mode 15
                          Case{{0xC1, 0x00, 0x10}, -1},          // JVB: scanline becomes 0
                          Case{{0x70}, 300}}) {                  // no DLI bit: left alone
        SetUp();
        for (size_t i = 0; i < c.list.size(); ++i) gameImage[DL + i] = c.list[i];
        beam.scanline = 20;
        pf_line_render();
        EXPECT_EQ(beam.next_dli, c.expected) << std::hex << int(c.list[0]);
        EXPECT_EQ(playfield.dli, (c.list[0] & 0x80) ? -1 : 0);
    }
}

TEST_F(PlayfieldTest, LineWidthsPlaceAndCountTheDataBytes) {
    struct Case {
        uint8_t width;
        uint8_t instruction;
        uint8_t hscrol;
        int first_x, last_x;  // the covered span; -1 for none
        int bytes;
    };
    for (Case c : {Case{0, 0x42, 0, -1, -1, 0},
                   Case{1, 0x42, 0, 32, 287, 32},
                   Case{2, 0x42, 0, 0, 319, 40},
                   Case{3, 0x42, 0, 0, 383, 48},
                   Case{2, 0x52, 5, 10, 383, 48},   // scrolled normal line fetches a wide line
                   Case{1, 0x52, 5, 42, 361, 40},   // scrolled narrow line fetches a normal line
                   Case{3, 0x52, 5, 10, 383, 48}}) {
        SetUp();
        glyph(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        screen_bytes(64, 1);
        set_width(c.width);
        gameImage[0xD404] = c.hscrol;
        display_list({c.instruction, LO, HI});
        beam.scanline = 40;
        pf_line_render();
        EXPECT_EQ(beam.scanline, 48);
        EXPECT_EQ(playfield.scanaddr, SCREEN + c.bytes) << int(c.width);
        for (int y = 40; y < 48; ++y)
            for (int x = 0; x < 384; ++x) {
                const bool data = x >= c.first_x && x <= c.last_x;
                const int want = data ? PF1 : x < 320 ? BK : UNTOUCHED;
                ASSERT_EQ(px(x, y), want) << "width " << int(c.width) << " x " << x << " y " << y;
            }
        // Pixels past x 383 are clipped, never carried into the next row.
        EXPECT_EQ(row_span(48, 0, 383), std::vector<int>(384, UNTOUCHED));
    }
}

// COLBK fills x 0..319 only: a glyph's clear bits show COLBK there and, past it, whatever
// the row held; a cell across x 319/320 shows both.
TEST_F(PlayfieldTest, Mode2ClearBitsPastTheFilledSpanKeepTheRow) {
    constexpr uint8_t HELD = 0x77;
    for (int y = 40; y < 48; ++y) std::fill(gfxdest->line[y], gfxdest->line[y] + 384, HELD);
    glyph(1, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
    screen_bytes(64, 1);
    gameImage[0xD404] = 5;        // HSCROL: the line starts at x 10 and fetches 48 bytes
    display_list({0x52, LO, HI});
    beam.scanline = 40;
    pf_line_render();
    for (int y = 40; y < 48; ++y)
        for (int x = 0; x < 384; ++x) {
            const bool set = x >= 10 && (x - 10) % 2 == 0;
            const int want = set ? PF1 : x < 320 ? BK : HELD;
            ASSERT_EQ(px(x, y), want) << "x " << x << " y " << y;
        }
}

TEST_F(PlayfieldTest, Mode2InverseCharacterShowsColpf1WhereTheGlyphIsClear) {
    glyph(1, {0xF0, 0x81, 0, 0, 0, 0, 0, 0x0F});
    gameImage[SCREEN] = 0x81;  // inverse of code 1
    gameImage[SCREEN + 1] = 0x01;
    display_list({0x42, LO, HI});
    pf_line_render();
    const std::vector<int> k = {BK, BK, BK, BK, PF1, PF1, PF1, PF1};
    EXPECT_EQ(row_span(0, 0, 7), k);
    EXPECT_EQ(row_span(1, 0, 7), std::vector<int>({BK, PF1, PF1, PF1, PF1, PF1, PF1, BK}));
    EXPECT_EQ(row_span(2, 0, 7), std::vector<int>(8, PF1));
    EXPECT_EQ(row_span(7, 0, 7), std::vector<int>({PF1, PF1, PF1, PF1, BK, BK, BK, BK}));
    EXPECT_EQ(row_span(0, 8, 15), std::vector<int>({PF1, PF1, PF1, PF1, BK, BK, BK, BK}));  // not inverse
    EXPECT_EQ(row_span(2, 8, 15), std::vector<int>(8, BK));
}

TEST_F(PlayfieldTest, Mode3ConsumesItsBytesAndShowsTenRowsOfColbk) {
    glyph(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    screen_bytes(40, 1);
    display_list({0x43, LO, HI});
    pf_line_render();
    EXPECT_EQ(beam.scanline, 10);
    EXPECT_EQ(playfield.scanaddr, SCREEN + 40);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(row_span(y, 0, 319), std::vector<int>(320, BK)) << y;
    EXPECT_EQ(px(0, 10), UNTOUCHED);
}

// Glyph row r of code 1 has its single set bit at x r, so a row shows which glyph row it got.
class VerticalScrollTest : public PlayfieldTest {
protected:
    void SetUp() override {
        PlayfieldTest::SetUp();
        glyph(1, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01});
        screen_bytes(200, 1);
    }
    static int glyph_row_shown(int y) {
        for (int x = 0; x < 8; ++x)
            if (px(x, y) == PF1) return x;
        return px(0, y) == BK ? -1 : -2;  // -1 background only, -2 untouched
    }
};

TEST_F(VerticalScrollTest, Mode2RunWithVscrol3) {
    gameImage[0xD405] = 3;
    display_list({0x62, LO, HI, 0x22, 0x02, 0x02});
    pf_line_render();
    EXPECT_EQ(beam.scanline, 5);
    EXPECT_EQ(beam.scrolltrig, 1);
    EXPECT_EQ(beam.vscroll, 1);
    pf_line_render();
    EXPECT_EQ(beam.scanline, 13);
    EXPECT_EQ(beam.scrolltrig, 0);
    pf_line_render();
    EXPECT_EQ(beam.scanline, 16);
    EXPECT_EQ(beam.scrolltrig, 2);
    EXPECT_EQ(beam.vscroll, 0);
    pf_line_render();
    EXPECT_EQ(beam.scanline, 24);
    std::vector<int> shown;
    for (int y = 0; y < 25; ++y) shown.push_back(glyph_row_shown(y));
    EXPECT_EQ(shown, std::vector<int>({3, 4, 5, 6, 7,  0, 1, 2, 3, 4, 5, 6, 7,  0, 1, 2,  0, 1, 2, 3, 4, 5, 6, 7,  -2}));
    EXPECT_EQ(playfield.scanaddr, SCREEN + 160);
}

TEST_F(VerticalScrollTest, BlankRowsEndARunOnlyWithBit5Clear) {
    gameImage[0xD405] = 3;
    display_list({0x62, LO, HI, 0x30, 0x02, 0x70, 0x02});
    pf_line_render();  // starts the run: 5 rows
    pf_line_render();  // four blank rows with bit 5 set: the run goes on
    EXPECT_EQ(beam.scanline, 9);
    EXPECT_EQ(beam.vscroll, 1);
    EXPECT_EQ(beam.scrolltrig, 0);
    pf_line_render();  // ends the run: 3 rows
    EXPECT_EQ(beam.scanline, 12);
    EXPECT_EQ(beam.scrolltrig, 2);

    SetUp();
    gameImage[0xD405] = 3;
    display_list({0x62, LO, HI, 0x50, 0x02});
    pf_line_render();
    pf_line_render();  // six blank rows with bit 5 clear end the run at full height
    EXPECT_EQ(beam.scanline, 11);
    EXPECT_EQ(beam.scrolltrig, 2);
    EXPECT_EQ(beam.vscroll, 0);
    pf_line_render();
    EXPECT_EQ(beam.scanline, 19);
    EXPECT_EQ(glyph_row_shown(11), 0);
}

TEST_F(VerticalScrollTest, OtherModesKeepTheirHeightButMoveTheScrollState) {
    gameImage[0xD405] = 3;
    display_list({0x67, LO, HI, 0x0E});
    pf_line_render();
    EXPECT_EQ(beam.scanline, 16);
    EXPECT_EQ(beam.vscroll, 1);
    EXPECT_EQ(beam.scrolltrig, 1);
    pf_line_render();
    EXPECT_EQ(beam.scanline, 17);
    EXPECT_EQ(beam.vscroll, 0);
    EXPECT_EQ(beam.scrolltrig, 2);
}

TEST_F(VerticalScrollTest, Mode5StartLineShowsGlyphRowsFromVscrolEachTwice) {
    glyph(1, {0xC0, 0x30, 0x0C, 0x03, 0xC0, 0x30, 0x0C, 0x03});  // colour 3 in pixel r % 4
    glyph(2, {0xC0, 0x30});  // glyph rows 8 and 9 of code 1 are read from here
    gameImage[0xD405] = 3;
    display_list({0x65, LO, HI});
    pf_line_render();
    EXPECT_EQ(beam.scanline, 13);
    // Picture row k shows glyph row 3 + k / 2: pixel (3 + k / 2) % 4 in COLPF2, 2 pixels wide.
    for (int k = 0; k < 13; ++k) {
        const int lit = (3 + k / 2) % 4;
        for (int p = 0; p < 4; ++p) EXPECT_EQ(px(2 * p, k), p == lit ? PF2 : BK) << k << " " << p;
    }
}

// A scrolled line whose row count comes out zero or less takes no rows, and the next
// instruction is drawn in the same call on the same row.
TEST_F(VerticalScrollTest, RowCountsOfZeroOrLessTakeNoRows) {
    gameImage[0xD405] = 8;  // mode 2 start line: 8 - 8 rows
    display_list({0x62, LO, HI, 0x22});
    beam.scanline = 30;
    pf_line_render();
    EXPECT_EQ(beam.scanline, 38);
    EXPECT_EQ(playfield.scanaddr, SCREEN + 80);  // both lines took their bytes
    EXPECT_EQ(glyph_row_shown(30), 0);
    EXPECT_EQ(glyph_row_shown(29), -2);

    SetUp();
    gameImage[0xD405] = 0;  // run end: 0 rows
    beam.vscroll = 1;
    display_list({0x42, LO, HI, 0x70});
    beam.scanline = 30;
    pf_line_render();
    EXPECT_EQ(beam.scanline, 38);
    EXPECT_EQ(px(0, 30), BK);

    SetUp();
    gameImage[0xD405] = 200;  // run end: 200 rows from row 250, clipped at row 299
    beam.vscroll = 1;
    display_list({0x42, LO, HI});
    beam.scanline = 250;
    pf_line_render();
    EXPECT_EQ(beam.scanline, 450);
    EXPECT_EQ(px(0, 299), BK);
}

TEST_F(PlayfieldTest, CharacterModes) {
    struct Case {
        uint8_t mode;
        uint8_t code;
        int rows;
        int bytes;
        int glyph_row_shift;  // picture row k shows glyph row k >> shift
        // 2-bit modes: 0; 1-bit modes: the colour of set bits
        uint8_t one_bit_colour;
        int pixel_width;
    };
    for (Case c : {Case{4, 0x81, 8, 40, 0, 0, 2},     // bit 7 has no effect
                   Case{5, 0xC1, 16, 40, 1, 0, 2},    // code mask $3F
                   Case{6, 0x01, 8, 20, 0, PF0, 2},
                   Case{6, 0x41, 8, 20, 0, PF1, 2},
                   Case{6, 0x81, 8, 20, 0, PF2, 2},
                   Case{7, 0xC1, 16, 20, 1, PF3, 2}}) {
        SetUp();
        // Glyph 1: rows alternate $1B and $E4 (2-bit pixels 0 1 2 3 and 3 2 1 0).
        glyph(1, {0x1B, 0xE4, 0x1B, 0xE4, 0x1B, 0xE4, 0x1B, 0xE4});
        screen_bytes(48, c.code);
        display_list({static_cast<uint8_t>(0x40 | c.mode), LO, HI});
        pf_line_render();
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " code " << std::hex << int(c.code));
        EXPECT_EQ(beam.scanline, c.rows);
        EXPECT_EQ(playfield.scanaddr, SCREEN + c.bytes);
        for (int k = 0; k < c.rows; ++k) {
            const uint8_t g = ((k >> c.glyph_row_shift) & 1) ? 0xE4 : 0x1B;
            std::vector<int> want;
            if (c.one_bit_colour)
                for (int b = 7; b >= 0; --b)
                    for (int w = 0; w < c.pixel_width; ++w) want.push_back((g >> b) & 1 ? c.one_bit_colour : BK);
            else
                for (int s = 6; s >= 0; s -= 2)
                    for (int w = 0; w < c.pixel_width; ++w)
                        want.push_back(std::vector<int>{BK, PF0, PF1, PF2}[(g >> s) & 3]);
            const int cell = static_cast<int>(want.size());
            ASSERT_EQ(row_span(k, 0, cell - 1), want) << "row " << k;
            ASSERT_EQ(row_span(k, 320 - cell, 319), want) << "row " << k;  // the last byte ends at 319
        }
        EXPECT_EQ(px(0, c.rows), UNTOUCHED);
    }
}

TEST_F(PlayfieldTest, BitmapModes) {
    // First byte $1B, the rest 0. 2-bit modes draw pixels 0 1 2 3; 1-bit modes bits 00011011.
    struct Case {
        uint8_t mode;
        int rows;
        int bytes;
        int pixel_width;
        uint8_t one_bit_colour;  // 0 for the 2-bit modes
        bool fills;              // COLBK beyond the data of a narrow line
    };
    for (Case c : {Case{8, 8, 10, 8, 0, false}, Case{9, 4, 10, 4, PF1, true}, Case{10, 4, 20, 4, 0, false},
                   Case{11, 2, 20, 2, PF0, true}, Case{12, 1, 20, 2, PF0, true}, Case{13, 2, 40, 2, 0, false},
                   Case{14, 1, 40, 2, 0, false}, Case{15, 1, 40, 1, PF1, true}}) {
        for (uint8_t width : {uint8_t{1}, uint8_t{2}}) {
            SetUp();
            set_width(width);
            gameImage[SCREEN] = 0x1B;
            display_list({static_cast<uint8_t>(0x40 | c.mode), LO, HI});
            beam.scanline = 100;
            pf_line_render();
            SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " width " << int(width));
            const int x0 = width == 1 ? 32 : 0;
            const int bytes = width == 1 ? c.bytes * 4 / 5 : c.bytes;
            EXPECT_EQ(beam.scanline, 100 + c.rows);
            EXPECT_EQ(playfield.scanaddr, SCREEN + bytes);
            std::vector<int> want;
            if (c.one_bit_colour)
                for (int b = 7; b >= 0; --b)
                    for (int w = 0; w < c.pixel_width; ++w) want.push_back((0x1B >> b) & 1 ? c.one_bit_colour : BK);
            else
                for (int s = 6; s >= 0; s -= 2)
                    for (int w = 0; w < c.pixel_width; ++w)
                        want.push_back(std::vector<int>{BK, PF0, PF1, PF2}[(0x1B >> s) & 3]);
            for (int y = 100; y < 100 + c.rows; ++y) {
                ASSERT_EQ(row_span(y, x0, x0 + static_cast<int>(want.size()) - 1), want) << y;
                EXPECT_EQ(px(x0 + 255, y), BK) << y;  // a zero byte still shows COLBK
                if (width == 1) {  // outside a narrow line only the fill reaches
                    EXPECT_EQ(px(31, y), c.fills ? BK : UNTOUCHED) << y;
                    EXPECT_EQ(px(300, y), c.fills ? BK : UNTOUCHED) << y;
                }
            }
            EXPECT_EQ(px(x0, 100 + c.rows), UNTOUCHED);
            EXPECT_EQ(px(x0, 99), UNTOUCHED);
        }
    }
}

TEST_F(PlayfieldTest, Mode15GtiaModes) {
    struct Case {
        uint8_t prior;
        std::vector<int> first_16;
    };
    auto runs = [](int a, int b, int c, int d) {
        std::vector<int> v;
        for (int colour : {a, b, c, d}) v.insert(v.end(), 4, colour);
        return v;
    };
    for (const Case &c : {Case{0x40, runs(0x97, 0x9E, 0x9E, 0x9E)},  // COLBK less bit 0, OR the nibble
                          Case{0x80, runs(0x44, 0x96, 0x96, PF0)},   // nine colours: 3 COLPM3, A and 8 COLBK, C COLPF0
                          Case{0xC0, runs(0x36, 0xA6, 0x86, 0xC6)}}) {  // sixteen hues at COLBK's luminance
        SetUp();
        gameImage[0xC01A] = 0x96;
        gameImage[0xC015] = 0x44;  // COLPM3
        gameImage[SCREEN] = 0x3A;
        gameImage[SCREEN + 1] = 0x8C;
        gameImage[0xC01B] = c.prior;
        display_list({0x4F, LO, HI});
        pf_line_render();
        EXPECT_EQ(beam.scanline, 1);
        EXPECT_EQ(row_span(0, 0, 15), c.first_16) << std::hex << int(c.prior);
        EXPECT_EQ(px(320, 0), UNTOUCHED);  // no background fill
    }
}

TEST_F(PlayfieldTest, AddressesWrapAtTheTopOfMemory) {
    // The display list runs over $FFFF, LMS points at $FFFF, and CHBASE $FF with code $7F
    // puts the glyph at $FF00 + $3F8 = $02F8.
    beam.dladdr = 0xFFFE;
    gameImage[0xFFFE] = 0x42;
    gameImage[0xFFFF] = 0xFF;  // LMS low; also the first data byte, code $7F inverse
    gameImage[0x0000] = 0xFF;  // LMS high
    gameImage[0xD409] = 0xFF;
    gameImage[0x02F8] = 0xF0;
    pf_line_render();
    EXPECT_EQ(beam.dladdr, 0x0001);
    EXPECT_EQ(playfield.scanaddr, 39);
    EXPECT_EQ(row_span(0, 0, 7), std::vector<int>({BK, BK, BK, BK, PF1, PF1, PF1, PF1}));
}
}  // namespace
