// The accurate profile's players and missiles drawn a stretch of colour clocks at a time, for
// the scan lines on which the processor writes GTIA's object registers, HITCLR or reads a
// collision latch while the beam is on the line. It paints what pmg.cpp paints for a line
// drawn whole (players over the playfield in their order, the missiles over them, each
// collision found from the colour under the first pixel of each pair), but an object only
// starts where the beam meets its position, so a position written ahead of the beam shows
// the object again; and each colour clock is drawn with the graphics, size and colours of
// its time, so a collision is latched at the colour clock where it is drawn.
#include "core/video/pm_beam.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/bus/memory.h"
#include "core/machine.h"
#include "core/registers.h"
#include "core/video/pmg.h"

namespace {
constexpr int32_t FIRST_DATA_LINE = 8;   // data line L is drawn on picture row L - 8
constexpr int32_t PICTURE_LEFT = 48;     // the colour clock of the picture's x 0
constexpr int32_t PICTURE_END = PICTURE_LEFT + PICTURE_WIDTH / 2;
constexpr int32_t NOT_STARTED = -1;
constexpr int32_t OBJECTS = 8;           // players 0-3, then missiles 0-3


// Where each object of the line started, and the colour clocks a graphics bit of it is
// wide from then on.
struct Started {
    int32_t at = NOT_STARTED;
    int32_t bit_width = 1;
};
std::array<Started, OBJECTS> started;

bool is_player(int32_t object) { return object < 4; }

int32_t position_of(int32_t object) {
    return gameImage[is_player(object) ? HPOSP0 + object : HPOSM0 + object - 4];
}

int32_t bit_width_of(int32_t object) {
    if (is_player(object)) return pm_size_table[gameImage[SIZEP0 + object] & 3];
    return pm_size_table[(gameImage[SIZEM] >> (2 * (object - 4))) & 3];
}

// Players are eight graphics bits wide, missiles two.
int32_t bits_of(int32_t object) { return is_player(object) ? 8 : 2; }

// The graphics bits of an object, its leftmost in bit 7 (a missile's two from GRAFM).
uint8_t graphics_of(int32_t object) {
    if (is_player(object)) return gameImage[GRAFP0 + object];
    const int32_t shift = 2 * (object - 4);
    return static_cast<uint8_t>(((gameImage[GRAFM] >> shift) & 3) << 6);
}

uint8_t colour_of(int32_t object) {
    if (is_player(object)) return gameImage[COLPM0 + object];
    if (gameImage[PRIOR] & PRIOR_FIFTH_PLAYER) return gameImage[COLPF3];
    return gameImage[COLPM0 + object - 4];
}

// What an object meets under each colour, for the colours of the registers as they are
// while a stretch is drawn: the playfield registers' bits in the low nibble, the players'
// in the high one. Every other colour, the background's included, meets nothing. The
// entries are made again only when one of the nine colours has changed.
struct Hits {
    std::array<uint8_t, 256> player{}, missile{};
    std::array<uint8_t, 9> made_for{};  // COLPF0-3, COLPM0-3, COLBK
    bool made = false;
};
Hits hits;

// Bit k of the first of four colours (tested in order) that is c.
uint8_t first_match(uint8_t c, const uint8_t *colours) {
    for (int k = 0; k < 4; ++k)
        if (colours[k] == c) return static_cast<uint8_t>(1 << k);
    return 0;
}

void hits_make() {
    std::array<uint8_t, 9> key;
    std::copy_n(gameImage + COLPF0, 4, key.begin());
    std::copy_n(gameImage + COLPM0, 4, key.begin() + 4);
    key[8] = gameImage[COLBK];
    if (hits.made && key == hits.made_for) return;
    for (const uint8_t c : hits.made_for) hits.player[c] = hits.missile[c] = 0;
    const uint8_t *playfield = key.data(), *players = key.data() + 4;
    for (int k = 0; k < 8; ++k) {
        const uint8_t c = key[k];
        const uint8_t met_playfield = first_match(c, playfield), met_players = first_match(c, players);
        hits.player[c] = static_cast<uint8_t>(met_playfield | met_players << 4);
        hits.missile[c] = met_playfield ? met_playfield : static_cast<uint8_t>(met_players << 4);
    }
    hits.player[key[8]] = hits.missile[key[8]] = 0;
    hits.made_for = key;
    hits.made = true;
}

// Players latch what they meet of the playfield and of the players drawn before them;
// missiles a player only where no playfield colour is under them.
void latch(int32_t object, unsigned found) {
    const uint8_t playfield = found & 0x0F, players = static_cast<uint8_t>(found >> 4);
    if (is_player(object)) {
        pmg.P2PF[object] |= playfield;
        pmg.P2PL[object] |= players;
    } else {
        pmg.M2PF[object - 4] |= playfield;
        pmg.M2PL[object - 4] |= players;
    }
}

void draw_object(uint8_t *row, int32_t object, int32_t from, int32_t to) {
    const int32_t position = position_of(object);
    Started &s = started[object];
    if (position >= from && position < to) s = {position, bit_width_of(object)};
    if (s.at == NOT_STARTED) return;
    const int32_t first = std::max({from, s.at, PICTURE_LEFT});
    const int32_t end = std::min({to, s.at + bits_of(object) * s.bit_width, PICTURE_END});
    if (first >= end) return;
    const uint8_t graphics = graphics_of(object);
    if (!graphics) return;
    const uint8_t colour = colour_of(object);
    const uint8_t *met = is_player(object) ? hits.player.data() : hits.missile.data();
    unsigned found = 0;
    for (int32_t bit = (first - s.at) / s.bit_width, last = (end - 1 - s.at) / s.bit_width; bit <= last; ++bit) {
        if (!(graphics & (0x80 >> bit))) continue;
        const int32_t bit_start = s.at + bit * s.bit_width;
        uint8_t *pair = row + 2 * (std::max(first, bit_start) - PICTURE_LEFT);
        uint8_t *const pairs_end = row + 2 * (std::min(end, bit_start + s.bit_width) - PICTURE_LEFT);
        for (; pair < pairs_end; pair += 2) {
            found |= met[pair[0]];
            pair[0] = pair[1] = colour;
        }
    }
    latch(object, found);
}

uint8_t dma_byte(uint16_t base, uint16_t area, int32_t offset) {
    return gameImage[static_cast<uint16_t>(base + area + offset)];
}
}  // namespace

bool pm_beam_on_picture(int32_t position, int32_t width) {
    return position < PICTURE_END && position + width > PICTURE_LEFT;
}

int32_t pm_beam_width(uint8_t index) {
    if (index < 4) return 8 * bit_width_of(index);
    if (index < 8) return 2 * bit_width_of(index);
    if (index < 12) return 8 * bit_width_of(index - 8);
    return 2 * 4;  // SIZEM: the widest a missile can be
}

PmSpan pm_beam_span() {
    PmSpan span{PM_LINE_END, 0};
    const auto take = [&span](int32_t position, int32_t width) {
        if (!pm_beam_on_picture(position, width)) return;
        span.first = std::min(span.first, position);
        span.end = std::max(span.end, position + width);
    };
    const uint8_t dmactl = gameImage[DMACTL];
    if (dmactl & DMA_PLAYERS)
        for (int i = 0; i < 4; ++i) take(gameImage[HPOSP0 + i], 8 * pm_size_table[gameImage[SIZEP0 + i] & 3]);
    if (dmactl & DMA_MISSILES) {
        const uint8_t sizem = gameImage[SIZEM];
        for (int m = 0; m < 4; ++m) take(gameImage[HPOSM0 + m], 2 * pm_size_table[(sizem >> (2 * m)) & 3]);
    }
    return span;
}

void pm_beam_start_line(int32_t line) {
    started.fill({});
    const uint8_t dmactl = gameImage[DMACTL];
    const uint8_t gractl = gameImage[GRACTL];
    const bool single_line = dmactl & DMA_SINGLE_LINE;
    const uint16_t *areas = single_line ? PM_SINGLE_LINE_AREAS : PM_DOUBLE_LINE_AREAS;
    const int32_t offset = single_line ? line : line / 2, delayed_offset = (line - 1) / 2;
    const uint8_t vdelay = pm_vdelay(single_line);
    const uint16_t base = static_cast<uint16_t>(gameImage[PMBASE] << 8);
    if ((dmactl & DMA_PLAYERS) && (gractl & GRACTL_PLAYERS))
        for (int i = 0; i < 4; ++i)
            gameImage[GRAFP0 + i] = dma_byte(base, areas[1 + i], vdelay & (0x10 << i) ? delayed_offset : offset);
    if ((dmactl & DMA_MISSILES) && (gractl & GRACTL_MISSILES)) {
        uint8_t mask = 0;
        for (int m = 0; m < 4; ++m)
            if (vdelay & (1 << m)) mask |= 3 << (2 * m);
        gameImage[GRAFM] = static_cast<uint8_t>((dma_byte(base, areas[0], offset) & ~mask) | (dma_byte(base, areas[0], delayed_offset) & mask));
    }
}

void pm_beam_draw(int32_t line, int32_t from, int32_t to) {
    for (int i = 0; i < 4; ++i) pmg.pcol[i] = gameImage[COLPM0 + i];
    uint8_t *row = picture_row(line - FIRST_DATA_LINE);
    if (!row || from >= to) return;
    const uint8_t dmactl = gameImage[DMACTL];
    const int32_t objects_from = dmactl & DMA_PLAYERS ? 0 : 4, objects_end = dmactl & DMA_MISSILES ? OBJECTS : 4;
    hits_make();
    for (int32_t object = objects_from; object < objects_end; ++object) draw_object(row, object, from, to);
}

PmRegisters pm_beam_registers(int32_t end) {
    PmRegisters r;
    std::copy_n(gameImage + HPOSP0, sizeof r.gtia, r.gtia);
    r.dmactl = gameImage[DMACTL];
    r.end = end;
    return r;
}

void pm_beam_paint_over(int32_t line, int32_t from, const PmRegisters &registers) {
    uint8_t *row = picture_row(line - FIRST_DATA_LINE);
    if (!row || from >= registers.end) return;
    const uint8_t *r = registers.gtia;
    const bool fifth_player = gameImage[PRIOR] & PRIOR_FIFTH_PLAYER;
    const int32_t objects_from = registers.dmactl & DMA_PLAYERS ? 0 : 4;
    const int32_t objects_end = registers.dmactl & DMA_MISSILES ? OBJECTS : 4;
    for (int32_t object = objects_from; object < objects_end; ++object) {
        const bool player = is_player(object);
        const int32_t m = object - 4;
        const int32_t at = player ? r[object] : r[4 + m];
        const int32_t bit_width = pm_size_table[player ? r[8 + object] & 3 : (r[12] >> (2 * m)) & 3];
        const int32_t first = std::max({from, at, PICTURE_LEFT});
        const int32_t end = std::min(at + bits_of(object) * bit_width, PICTURE_END);
        const uint8_t graphics = player ? r[13 + object] : static_cast<uint8_t>(((r[17] >> (2 * m)) & 3) << 6);
        if (first >= end || !graphics) continue;
        const uint8_t colour = player ? r[18 + object] : fifth_player ? gameImage[COLPF3] : r[18 + m];
        for (int32_t bit = (first - at) / bit_width, last = (end - 1 - at) / bit_width; bit <= last; ++bit) {
            if (!(graphics & (0x80 >> bit))) continue;
            const int32_t bit_start = at + bit * bit_width;
            const int32_t x = 2 * (std::max(first, bit_start) - PICTURE_LEFT);
            std::memset(row + x, colour, 2 * (std::min(end, bit_start + bit_width) - PICTURE_LEFT) - x);
        }
    }
}
