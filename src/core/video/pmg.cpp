// The player/missile renderer and GTIA's collision latches. The beam clock calls
// pm_line_render right after the playfield renderer has drawn a mode line, for the data
// lines of that mode line; data line L lands on picture row L - 8 and position P on x
// (P - 48) * 2. There is no priority logic: players cover the playfield, later players
// cover earlier ones and missiles cover players. A collision is found by comparing the
// colour already in the picture under each pixel pair with the colour registers, before
// the pair is painted; the processor reads the latches through GTIA and clears them with
// HITCLR (clear_collision_regs).
#include <allegro.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "core/bus/memory.h"
#include "core/machine.h"
#include "core/video/playfield.h"
#include "core/video/pmg.h"

uint8_t M2PF[4], P2PF[4], M2PL[4], P2PL[4];
uint8_t pcol[4];
const int pm_size_table[4] = {1, 2, 1, 4};

namespace {
constexpr int FIRST_DATA_ROW = 8;  // data line L is drawn on picture row L - 8
constexpr int LEFT_EDGE_POSITION = 48;


constexpr uint8_t DMA_SINGLE_LINE = 0x10;
constexpr uint8_t DMA_PLAYERS = 0x08;
constexpr uint8_t DMA_MISSILES = 0x04;
constexpr uint8_t GRACTL_PLAYERS = 0x02;
constexpr uint8_t GRACTL_MISSILES = 0x01;
constexpr uint8_t PRIOR_FIFTH_PLAYER = 0x10;

// Offsets from PMBASE * 256: missiles, then players 0-3.
constexpr std::array<uint16_t, 5> single_line_areas{
    PM_SINGLE_LINE_AREAS[0], PM_SINGLE_LINE_AREAS[1], PM_SINGLE_LINE_AREAS[2], PM_SINGLE_LINE_AREAS[3],
    PM_SINGLE_LINE_AREAS[4]};
constexpr std::array<uint16_t, 5> double_line_areas{
    PM_DOUBLE_LINE_AREAS[0], PM_DOUBLE_LINE_AREAS[1], PM_DOUBLE_LINE_AREAS[2], PM_DOUBLE_LINE_AREAS[3],
    PM_DOUBLE_LINE_AREAS[4]};

// The colours a collision test compares with, copied into locals: picture stores through a
// byte pointer could alias the registers, and the copies keep them out of memory.
struct CollisionColours {
    int background;
    std::array<uint8_t, 4> playfield;  // COLPF0-COLPF3 as the last playfield call latched them
    std::array<uint8_t, 4> players;    // COLPM0-COLPM3 as they are now
};

CollisionColours collision_colours() {
    return {pfcol[0], {pfcol[1], pfcol[2], pfcol[3], pfcol[4]},
            {gameImage[COLPM0], gameImage[COLPM0 + 1], gameImage[COLPM0 + 2], gameImage[COLPM0 + 3]}};
}

// Bit k of the first of four colours (tested in order) that equals c, or 0.
uint8_t first_match(int c, const std::array<uint8_t, 4> &colours) {
    const unsigned all = (c == colours[0]) | (c == colours[1]) << 1 | (c == colours[2]) << 2 | (c == colours[3]) << 3;
    return static_cast<uint8_t>(all & (0u - all));  // the lowest set bit
}

bool on_row(int x) { return static_cast<unsigned>(x) < PICTURE_WIDTH; }

// Tests the pixel under x (the first of the pair, before it is painted; outside the row
// there is nothing, as getpixel's -1 matches no colour), then paints x and x + 1.
// Players record playfield and player matches both; missiles a player match only when no
// playfield colour matched.
template <bool MISSILE>
void paint_pair(uint8_t *row, int x, uint8_t colour, const CollisionColours &colours, uint8_t &pf_hits,
                uint8_t &pl_hits) {
    if (on_row(x)) {
        const int c = row[x];
        if (c != colours.background) {
            const uint8_t playfield = first_match(c, colours.playfield);
            pf_hits |= playfield;
            if (!MISSILE || !playfield) pl_hits |= first_match(c, colours.players);
        }
        row[x] = colour;
    }
    if (on_row(x + 1)) row[x + 1] = colour;
}

int position_to_x(uint8_t position) { return (position - LEFT_EDGE_POSITION) * 2; }
}  // namespace

void pl_plot(int x, int y, uint8_t bits, int player, int size, uint8_t colour) {
    uint8_t *row = picture_row(y);
    if (!row) return;
    const CollisionColours colours = collision_colours();
    uint8_t pf_hits = 0, pl_hits = 0;
    for (int bit = 7; bit >= 0; --bit) {
        if (!((bits >> bit) & 1)) {
            x += 2 * size;
            continue;
        }
        for (int i = 0; i < size; ++i, x += 2) paint_pair<false>(row, x, colour, colours, pf_hits, pl_hits);
    }
    P2PF[player] |= pf_hits;
    P2PL[player] |= pl_hits;
}

void miss_plot(int x, int y, int missile, int size, uint8_t colour) {
    uint8_t *row = picture_row(y);
    if (!row) return;
    const CollisionColours colours = collision_colours();
    uint8_t pf_hits = 0, pl_hits = 0;
    for (int i = 0; i < size; ++i, x += 2) paint_pair<true>(row, x, colour, colours, pf_hits, pl_hits);
    M2PF[missile] |= pf_hits;
    M2PL[missile] |= pl_hits;
}

void pm_line_render(int first, int count) {
    if (count <= 0) return;
    const uint8_t dmactl = gameImage[DMACTL];
    const uint8_t gractl = gameImage[GRACTL];
    const bool single_line = dmactl & DMA_SINGLE_LINE;
    const auto &areas = single_line ? single_line_areas : double_line_areas;
    const uint16_t base = static_cast<uint16_t>(gameImage[PMBASE] << 8);
    const bool fifth_player = gameImage[PRIOR] & PRIOR_FIFTH_PLAYER;
    const uint8_t sizem = gameImage[SIZEM];

    std::array<int, 4> player_x, player_width, missile_x, missile_width;
    std::array<uint8_t, 4> missile_colour;
    for (int i = 0; i < 4; ++i) {
        pcol[i] = gameImage[COLPM0 + i];
        missile_colour[i] = fifth_player ? gameImage[COLPF3] : pcol[i];
        player_x[i] = position_to_x(gameImage[HPOSP0 + i]);
        missile_x[i] = position_to_x(gameImage[HPOSM0 + i]);
        player_width[i] = pm_size_table[gameImage[SIZEP0 + i] & 3];
        missile_width[i] = pm_size_table[(sizem >> (2 * i)) & 3];
    }
    const int end = first + count;
    auto data_address = [&](int area, int line) {
        return static_cast<uint16_t>(base + areas[area] + (single_line ? line : line / 2));
    };

    if (dmactl & DMA_PLAYERS) {
        for (int i = 0; i < 4; ++i) {
            for (int line = first; line < end; ++line) {
                uint8_t bits = gameImage[GRAFP0 + i];
                if (gractl & GRACTL_PLAYERS) {
                    bits = gameImage[data_address(1 + i, line)];
                    gameImage[GRAFP0 + i] = bits;
                }
                if (bits) pl_plot(player_x[i], line - FIRST_DATA_ROW, bits, i, player_width[i], pcol[i]);
            }
        }
    }

    if (dmactl & DMA_MISSILES) {
        for (int line = first; line < end; ++line) {
            uint8_t bits = gameImage[GRAFM];
            if (gractl & GRACTL_MISSILES) {
                bits = gameImage[data_address(0, line)];
                gameImage[GRAFM] = bits;
            }
            if (!bits) continue;
            for (int m = 0; m < 4; ++m) {
                const int y = line - FIRST_DATA_ROW;
                if (bits & (2 << (2 * m))) miss_plot(missile_x[m], y, m, missile_width[m], missile_colour[m]);
                if (bits & (1 << (2 * m)))
                    miss_plot(missile_x[m] + 2 * missile_width[m], y, m, missile_width[m], missile_colour[m]);
            }
        }
    }
}

void clear_collision_regs() {
    std::memset(M2PF, 0, sizeof M2PF);
    std::memset(P2PF, 0, sizeof P2PF);
    std::memset(M2PL, 0, sizeof M2PL);
    std::memset(P2PL, 0, sizeof P2PL);
}
