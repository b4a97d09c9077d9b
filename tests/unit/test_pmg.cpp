// Players and missiles: geometry and sizes, single- and double-line data areas with the
// GRAFP/GRAFM write-back, the fifth-player colour, drawing order, clipping, the collision
// latches and their precedence, and no players on mode lines that begin at row 8 or earlier.
#include <gtest/gtest.h>

#include <allegro.h>

#include <vector>

#include "core/bus/cartridge.h"
#include "core/machine.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "core/video/playfield.h"
#include "core/video/pmg.h"
#include "core/chips/beam.h"

namespace {
constexpr uint16_t HPOSP0 = 0xC000, HPOSM0 = 0xC004, SIZEP0 = 0xC008, SIZEM = 0xC00C;
constexpr uint16_t GRAFP0 = 0xC00D, GRAFM = 0xC011, COLPM0 = 0xC012, COLPF0 = 0xC016;
constexpr uint16_t PRIOR = 0xC01B, GRACTL = 0xC01D;
constexpr uint16_t DMACTL = 0xD400, PMBASE = 0xD407;
constexpr uint8_t P0 = 0x1A, P1 = 0x2A, P2 = 0x3A, P3 = 0x4A, PF3 = 0x8A;
constexpr uint8_t UNTOUCHED = 0;

int px(int x, int y) { return gfxdest->line[y][x]; }

// The x range [first, last] of colour c in row y, as a pair; {-1, -1} when absent.
std::pair<int, int> span_of(uint8_t c, int y) {
    int first = -1, last = -1;
    for (int x = 0; x < 384; ++x)
        if (px(x, y) == c) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

std::vector<uint8_t> latches() {
    std::vector<uint8_t> v;
    for (const uint8_t *group : {pmg.M2PF, pmg.P2PF, pmg.M2PL, pmg.P2PL}) v.insert(v.end(), group, group + 4);
    return v;
}

class PmgTest : public testing::Test {
protected:
    void SetUp() override {
        initimage();
        picture_fill(UNTOUCHED);
        clear_collision_regs();
        gameImage[COLPM0] = P0;
        gameImage[COLPM0 + 1] = P1;
        gameImage[COLPM0 + 2] = P2;
        gameImage[COLPM0 + 3] = P3;
        gameImage[COLPF0 + 3] = PF3;
        // The playfield colours as the last mode line latched them: COLBK, COLPF0-3.
        playfield.pfcol[0] = 0x00;
        playfield.pfcol[1] = 0x24;
        playfield.pfcol[2] = 0x46;
        playfield.pfcol[3] = 0x68;
        playfield.pfcol[4] = PF3;
        gameImage[PMBASE] = 0x20;
    }
};

TEST_F(PmgTest, PlayerGeometryAndSizes) {
    struct Case {
        uint8_t hpos, size, bits;
        int first_x, last_x;
    };
    for (Case c : {Case{48, 0, 0x80, 0, 1}, Case{100, 3, 0xFF, 104, 167}, Case{100, 1, 0xFF, 104, 135},
                   Case{100, 2, 0xFF, 104, 119}, Case{100, 0, 0x01, 118, 119}, Case{44, 0, 0xFF, 0, 7},
                   Case{230, 3, 0xFF, 364, 383}}) {
        SetUp();
        gameImage[DMACTL] = DMA_PLAYERS;
        gameImage[HPOSP0] = c.hpos;
        gameImage[SIZEP0] = c.size;
        gameImage[GRAFP0] = c.bits;
        pm_line_render(40, 1);
        EXPECT_EQ(span_of(P0, 32), std::make_pair(c.first_x, c.last_x)) << int(c.hpos) << " size " << int(c.size);
        // Nothing on other rows: clipped pixels never reach a neighbouring row.
        EXPECT_EQ(span_of(P0, 31), std::make_pair(-1, -1));
        EXPECT_EQ(span_of(P0, 33), std::make_pair(-1, -1));
    }
}

TEST_F(PmgTest, PlayerBitsWithGaps) {
    gameImage[DMACTL] = DMA_PLAYERS;
    gameImage[HPOSP0 + 2] = 48;
    gameImage[SIZEP0 + 2] = 1;
    gameImage[GRAFP0 + 2] = 0xA0;  // bits 7 and 5: 4 pixels, a 4-pixel gap, 4 pixels
    pm_line_render(20, 1);
    std::vector<int> row;
    for (int x = 0; x < 14; ++x) row.push_back(px(x, 12));
    EXPECT_EQ(row, std::vector<int>({P2, P2, P2, P2, 0, 0, 0, 0, P2, P2, P2, P2, 0, 0}));
}

TEST_F(PmgTest, DataAreasFromPmbaseByResolution) {
    // Base $2000. Double-line: player 0 at +$200, line L uses byte L / 2; single-line: +$400 + L.
    struct Case {
        uint8_t dmactl;
        uint16_t player_byte;  // the byte data lines 40 and 41 use
        uint16_t other_byte;   // must not be used
        bool both_rows;
    };
    for (Case c : {Case{DMA_PLAYERS, 0x2200 + 20, 0x2200 + 40, true},
                   Case{DMA_PLAYERS | DMA_SINGLE_LINE, 0x2400 + 40, 0x2200 + 20, false}}) {
        SetUp();
        gameImage[DMACTL] = c.dmactl;
        gameImage[GRACTL] = 0x02;
        gameImage[HPOSP0] = 48;
        gameImage[c.player_byte] = 0x80;
        gameImage[c.other_byte] = 0x01;
        pm_line_render(40, 2);
        EXPECT_EQ(span_of(P0, 32), std::make_pair(0, 1));
        EXPECT_EQ(span_of(P0, 33), c.both_rows ? std::make_pair(0, 1) : std::make_pair(-1, -1));
        EXPECT_EQ(px(14, 32), UNTOUCHED);
        // The last fetched byte stays in GRAFP0 and is drawn after GRACTL is cleared.
        EXPECT_EQ(gameImage[GRAFP0], c.both_rows ? 0x80 : 0x00);
    }
    gameImage[GRACTL] = 0;
    gameImage[GRAFP0] = 0xC0;
    pm_line_render(60, 1);
    EXPECT_EQ(span_of(P0, 52), std::make_pair(0, 3));
}

TEST_F(PmgTest, PlayersAndMissilesFromEveryArea) {
    // Single-line areas: missiles +$300, players +$400..$700; double-line: +$180, +$200..$380.
    for (bool single : {true, false}) {
        SetUp();
        gameImage[DMACTL] = DMA_PLAYERS | DMA_MISSILES | (single ? DMA_SINGLE_LINE : 0);
        gameImage[GRACTL] = 0x03;
        const int line = 50, offset = single ? line : line / 2;
        const uint16_t missiles = single ? 0x2300 : 0x2180;
        const uint16_t players[4] = {uint16_t(single ? 0x2400 : 0x2200), uint16_t(single ? 0x2500 : 0x2280),
                                     uint16_t(single ? 0x2600 : 0x2300), uint16_t(single ? 0x2700 : 0x2380)};
        for (int i = 0; i < 4; ++i) {
            gameImage[HPOSP0 + i] = 60 + 20 * i;
            gameImage[players[i] + offset] = 0x80;
            gameImage[HPOSM0 + i] = 140 + 10 * i;
        }
        gameImage[missiles + offset] = 0xAA;  // the left bit of every missile
        pm_line_render(line, 1);
        const int y = line - 8;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(px(24 + 40 * i, y), gameImage[COLPM0 + i]) << "player " << i << " single " << single;
            EXPECT_EQ(px(184 + 20 * i, y), gameImage[COLPM0 + i]) << "missile " << i << " single " << single;
            EXPECT_EQ(px(186 + 20 * i, y), UNTOUCHED);
        }
        EXPECT_EQ(gameImage[GRAFM], 0xAA);
    }
}

TEST_F(PmgTest, MissileGeometryAndFifthPlayerColour) {
    struct Case {
        uint8_t bits, sizem, prior;
        int first_x, last_x;
        uint8_t colour;
    };
    for (Case c : {Case{0x03, 0x00, 0x00, 24, 27, P0}, Case{0x02, 0x00, 0x00, 24, 25, P0},
                   Case{0x01, 0x00, 0x00, 26, 27, P0}, Case{0x03, 0x03, 0x00, 24, 39, P0},
                   Case{0x01, 0x01, 0x00, 28, 31, P0}, Case{0x03, 0x00, 0x10, 24, 27, PF3}}) {
        SetUp();
        gameImage[DMACTL] = DMA_MISSILES;
        gameImage[HPOSM0] = 60;
        gameImage[SIZEM] = c.sizem;
        gameImage[PRIOR] = c.prior;
        gameImage[GRAFM] = c.bits;
        pm_line_render(40, 3);
        for (int y = 32; y < 35; ++y)
            EXPECT_EQ(span_of(c.colour, y), std::make_pair(c.first_x, c.last_x)) << std::hex << int(c.bits);
        EXPECT_EQ(span_of(c.colour, 35), std::make_pair(-1, -1));
    }
    // Missile 3 sits in bits 7-6 and takes COLPF3 too under PRIOR bit 4.
    SetUp();
    gameImage[DMACTL] = DMA_MISSILES;
    gameImage[HPOSM0 + 3] = 48;
    gameImage[SIZEM] = 0x40;  // missile 3 size code 1
    gameImage[PRIOR] = 0x10;
    gameImage[GRAFM] = 0x80;
    pm_line_render(40, 1);
    EXPECT_EQ(span_of(PF3, 32), std::make_pair(0, 3));
}

TEST_F(PmgTest, DmaBitsGateDrawingAndCountZeroDrawsNothing) {
    for (int i = 0; i < 4; ++i) {
        gameImage[HPOSP0 + i] = 80;
        gameImage[GRAFP0 + i] = 0xFF;
        gameImage[HPOSM0 + i] = 80;
    }
    gameImage[GRAFM] = 0xFF;
    gameImage[DMACTL] = DMA_SINGLE_LINE;
    pm_line_render(40, 8);
    gameImage[DMACTL] = DMA_PLAYERS | DMA_MISSILES;
    pm_line_render(40, 0);
    pm_line_render(40, -3);
    for (int y = 0; y < 300; ++y) ASSERT_EQ(span_of(P0, y).first + span_of(P3, y).first, -2) << y;
}

TEST_F(PmgTest, LaterObjectsCoverEarlierOnesAndCollide) {
    gameImage[DMACTL] = DMA_PLAYERS | DMA_MISSILES;
    gameImage[HPOSP0] = 60;
    gameImage[HPOSP0 + 1] = 64;  // overlaps player 0 from x 32
    gameImage[GRAFP0] = 0xFF;
    gameImage[GRAFP0 + 1] = 0xFF;
    gameImage[HPOSM0 + 2] = 70;  // over player 1 at x 44
    gameImage[GRAFM] = 0x20;     // missile 2, left bit
    pm_line_render(40, 1);
    EXPECT_EQ(span_of(P0, 32), std::make_pair(24, 31));
    EXPECT_EQ(span_of(P1, 32), std::make_pair(32, 47));
    EXPECT_EQ(span_of(P2, 32), std::make_pair(44, 45));  // missile 2 in COLPM2
    std::vector<uint8_t> want(16, 0);
    want[8 + 2] = 0x02;   // pmg.M2PL[2]: missile 2 over player 1's colour
    want[12 + 1] = 0x01;  // pmg.P2PL[1]: player 1 over player 0; pmg.P2PL[0] gets nothing
    EXPECT_EQ(latches(), want);
    clear_collision_regs();
    EXPECT_EQ(latches(), std::vector<uint8_t>(16, 0));
}

TEST_F(PmgTest, CollisionPrecedence) {
    struct Case {
        uint8_t under;  // colour already in the picture
        bool missile;
        std::vector<uint8_t> latches;  // pmg.M2PF, pmg.P2PF, pmg.M2PL, pmg.P2PL for object 0
    };
    auto with = [](int m2pf, int p2pf, int m2pl, int p2pl) {
        std::vector<uint8_t> v(16, 0);
        v[0] = m2pf, v[4] = p2pf, v[8] = m2pl, v[12] = p2pl;
        return v;
    };
    for (const Case &c : {Case{0x44, true, with(8, 0, 0, 0)},    // COLPF3 == COLPM0: playfield only
                          Case{0x55, false, with(0, 2, 0, 4)},   // COLPF1 == COLPM2: both
                          Case{0x00, false, with(0, 0, 0, 0)},   // COLBK never collides
                          Case{0x66, true, with(0, 0, 2, 0)},    // COLPM1 alone
                          Case{0x24, false, with(0, 1, 0, 0)},   // COLPF0 == COLPF2: first match only
                          Case{0x77, false, with(0, 0, 0, 0)}}) {  // no register
        SetUp();
        playfield.pfcol[1] = 0x24;  // COLPF0
        playfield.pfcol[2] = 0x55;  // COLPF1
        playfield.pfcol[3] = 0x24;  // COLPF2, same as COLPF0
        playfield.pfcol[4] = 0x44;  // COLPF3
        gameImage[COLPM0] = 0x44;
        gameImage[COLPM0 + 1] = 0x66;
        gameImage[COLPM0 + 2] = 0x55;
        picture_fill(c.under);
        if (c.missile)
            miss_plot(100, 50, 0, 1, 0x0F);
        else
            pl_plot(100, 50, 0x80, 0, 1, 0x0F);
        EXPECT_EQ(latches(), c.latches) << std::hex << int(c.under) << (c.missile ? " missile" : " player");
        EXPECT_EQ(px(100, 50), 0x0F);
        EXPECT_EQ(px(101, 50), 0x0F);
    }
}

TEST_F(PmgTest, OnlyTheFirstPixelOfEachPairIsTested) {
    gameImage[COLPM0 + 3] = 0x4A;
    gfxdest->line[50][101] = 0x4A;  // under the second pixel of the pair at 100
    pl_plot(100, 50, 0x80, 0, 1, 0x0F);
    gfxdest->line[50][103] = 0x4A;
    pl_plot(102, 50, 0x80, 1, 1, 0x0F);
    EXPECT_EQ(latches(), std::vector<uint8_t>(16, 0));
    gfxdest->line[50][105] = 0x4A;
    pl_plot(105, 50, 0x80, 2, 1, 0x0F);
    EXPECT_EQ(pmg.P2PL[2], 0x08);
}

// Through the beam clock: a mode line that begins at row 8 or earlier gets no players.
TEST_F(PmgTest, ModeLinesBeginningAtRow8OrEarlierGetNoPlayers) {
    constexpr uint16_t DL = 0x1000;
    // Rows: 0 (first 0), 1-8 (first 1), 9-16 (first 9: data lines 9-16 on rows 1-8),
    // 17-24 (lines 17-24 on rows 9-16), then JVB.
    const uint8_t list[] = {0x00, 0x70, 0x70, 0x70, 0x41, DL & 0xFF, DL >> 8};
    for (size_t i = 0; i < sizeof list; ++i) gameImage[DL + i] = list[i];
    gameImage[DMACTL] = DMA_PLAYERS | 2;
    gameImage[HPOSP0] = 48;
    gameImage[GRAFP0] = 0x80;
    initANTIC();
    beam.dladdr = DL;
    beam.vscroll = beam.scrolltrig = 0;
    while (beam.vcount != 40) updateANTIC(1);
    std::vector<int> rows;
    for (int y = 0; y < 20; ++y) rows.push_back(px(0, y) == P0);
    EXPECT_EQ(rows, std::vector<int>({0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}));
}
}  // namespace
