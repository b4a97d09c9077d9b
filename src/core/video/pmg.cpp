// The player/missile renderer and GTIA's collision latches. The beam clock calls
// pm_line_render right after the playfield renderer has drawn a mode line, for the data
// lines of that mode line; data line L lands on picture row L - 8 and position P on x
// (P - 48) * 2. There is no priority logic: players cover the playfield, later players
// cover earlier ones and missiles cover players. A collision is found by comparing the
// colour already in the picture under each pixel pair with the colour registers, before
// the pair is painted (each colour found is compared once per object and call); the processor reads the latches through GTIA and clears them with
// HITCLR (clear_collision_regs).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bus/memory.h"
#include "core/cpu/cpu6502.h"
#include "core/machine.h"
#include "core/registers.h"
#include "core/video/playfield.h"
#include "core/video/wide_vectors.h"
#include "core/video/pmg.h"
#include "core/state_io.h"

Pmg pmg;
const int pm_size_table[4] = {1, 2, 1, 4};

namespace {
constexpr int FIRST_DATA_ROW = 8;  // data line L is drawn on picture row L - 8
constexpr int LEFT_EDGE_POSITION = 48;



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
    return {playfield.pfcol[0], {playfield.pfcol[1], playfield.pfcol[2], playfield.pfcol[3], playfield.pfcol[4]},
            {gameImage[COLPM0], gameImage[COLPM0 + 1], gameImage[COLPM0 + 2], gameImage[COLPM0 + 3]}};
}

// Bit k of the first of four colours (tested in order) that equals c, or 0.
uint8_t first_match(int c, const std::array<uint8_t, 4> &colours) {
    const unsigned all = (c == colours[0]) | (c == colours[1]) << 1 | (c == colours[2]) << 2 | (c == colours[3]) << 3;
    return static_cast<uint8_t>(all & (0u - all));  // the lowest set bit
}

bool on_row(int x) { return static_cast<unsigned>(x) < PICTURE_WIDTH; }

// The colours found in the picture under the first pixel of each pair an object paints,
// each listed once. The pairs an object paints on one row never overlap, so each test
// reads the picture as it was before the object came; and as the colour registers stay
// as they are through one pm_line_render, the matches are worked out once per object and
// call, for each colour found, after the painting.
struct ColoursUnder {
    std::array<bool, 256> found{};
    std::array<uint8_t, 256> listed;
    int count = 0;
    [[gnu::always_inline]] void add(uint8_t c) {
        if (found[c]) return;
        found[c] = true;
        listed[count++] = c;
    }
    void clear() {
        for (int i = 0; i < count; ++i) found[listed[i]] = false;
        count = 0;
    }
};

// Players record playfield and player matches both; missiles a player match only when no
// playfield colour matched. The background matches nothing.
template <bool MISSILE>
void record_hits(const ColoursUnder &under, const CollisionColours &colours, uint8_t &pf_hits, uint8_t &pl_hits) {
    for (int i = 0; i < under.count; ++i) {
        const int c = under.listed[i];
        if (c == colours.background) continue;
        const uint8_t playfield = first_match(c, colours.playfield);
        pf_hits |= playfield;
        if (!MISSILE || !playfield) pl_hits |= first_match(c, colours.players);
    }
}

// `pairs` pixel pairs from x on: the colour under each pair's first pixel is noted (outside
// the row there is nothing, as getpixel's -1 matches no colour), then both are painted.
template <int PAIRS>
[[gnu::always_inline]] inline void paint_pairs(uint8_t *row, int x, uint8_t colour, ColoursUnder &under) {
    if (x >= 0 && x + 2 * PAIRS <= PICTURE_WIDTH) {
        for (int i = 0; i < PAIRS; ++i) under.add(row[x + 2 * i]);
        std::memset(row + x, colour, 2 * PAIRS);
        return;
    }
    for (int i = 0; i < PAIRS; ++i, x += 2) {
        if (on_row(x)) {
            under.add(row[x]);
            row[x] = colour;
        }
        if (on_row(x + 1)) row[x + 1] = colour;
    }
}

// One row of a player: each set bit is SIZE pairs wide, bit 7 leftmost.
template <int SIZE>
[[gnu::always_inline]] inline void paint_player_row(uint8_t *row, int x, uint8_t bits, uint8_t colour, ColoursUnder &under) {
    for (unsigned rest = bits; rest;) {
        const int bit = std::countl_zero(static_cast<uint8_t>(rest));
        paint_pairs<SIZE>(row, x + 2 * SIZE * bit, colour, under);
        rest &= ~(0x80u >> bit);
    }
}

void paint_player(uint8_t *row, int x, uint8_t bits, int size, uint8_t colour, ColoursUnder &under) {
    switch (size) {
    case 1: paint_player_row<1>(row, x, bits, colour, under); break;
    case 2: paint_player_row<2>(row, x, bits, colour, under); break;
    default: paint_player_row<4>(row, x, bits, colour, under); break;
    }
}

void paint_missile(uint8_t *row, int x, int size, uint8_t colour, ColoursUnder &under) {
    switch (size) {
    case 1: paint_pairs<1>(row, x, colour, under); break;
    case 2: paint_pairs<2>(row, x, colour, under); break;
    default: paint_pairs<4>(row, x, colour, under); break;
    }
}

int position_to_x(uint8_t position) { return (position - LEFT_EDGE_POSITION) * 2; }

// ---- the table path ---------------------------------------------------------------------
// The same picture and latches as the comparisons above, with the comparisons made once
// per call: as the colour registers stay as they are through one pm_line_render, each
// colour's hits are a fixed byte, looked up under every pair an object paints and ORed
// together. A byte's low nibble holds the playfield bits and its high nibble the player
// bits. Only the (at most eight) register colours have entries; every other colour,
// the background's included, matches nothing and stays 0.
struct HitTables {
    std::array<uint8_t, 256> player{};
    std::array<uint8_t, 256> missile{};
    std::array<uint8_t, 8> filled_for{};  // COLPF0-3, COLPM0-3 of the entries there
    // Bit k of entry n: register k of filled_for has n as its high (low) nibble. The two
    // entries of a colour ANDed are the registers equal to it, sixteen or thirty-two
    // colours at once by two byte shuffles.
    std::array<uint8_t, 16> high_nibble_of{}, low_nibble_of{};
    // Entry m: the hits of the playfield (player) registers in the bits of m, their
    // entries ORed, as if none were the background's.
    std::array<uint8_t, 16> playfield_registers_hits{}, player_registers_hits{};
};

// At first the entries are those of eight registers of colour 0: colour 0 gives playfield
// 0 and player 0.
constexpr HitTables first_hit_tables() {
    HitTables tables;
    tables.player[0] = 0x11;
    tables.missile[0] = 0x01;
    tables.high_nibble_of[0] = tables.low_nibble_of[0] = 0xFF;
    for (int m = 1; m < 16; ++m) tables.playfield_registers_hits[m] = tables.player_registers_hits[m] = 0x11;
    return tables;
}

HitTables hit_tables = first_hit_tables();

// COLPF0-3 as the last playfield call latched them, then COLPM0-3: the colours the entries
// depend on, in two loads.
std::array<uint8_t, 8> hit_colours() {
    std::array<uint8_t, 8> key;
    std::memcpy(key.data(), playfield.pfcol + 1, 4);
    std::memcpy(key.data() + 4, gameImage + COLPM0, 4);
    return key;
}

// The entries are those of the eight colours as if none were the background's, kept from
// call to call and filled again only when one of them has changed; the background's
// entry (it matches nothing) is taken out for the call by hide_background.
// Entry m: the bytes ORed of the four whose bits are set in m (a for bit 0), each half
// of the entries made from the one before it.
std::array<uint8_t, 16> ored_by_bits(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint64_t two = uint64_t{a} << 8;
    const uint64_t four = two | (two | b * 0x0101ull) << 16;
    const uint64_t eight = four | (four | c * 0x01010101ull) << 32;
    const std::array<uint64_t, 2> sixteen{eight, eight | d * 0x0101010101010101ull};
    std::array<uint8_t, 16> entries;
    std::memcpy(entries.data(), sixteen.data(), sizeof entries);
    return entries;
}

// Out of line, as the colours change seldom, so that a call that keeps the entries saves
// no registers for it.
[[gnu::noinline]] void fill_hit_tables_again(const std::array<uint8_t, 8> &key);

void fill_hit_tables(const std::array<uint8_t, 8> &key) {
    if (key != hit_tables.filled_for) fill_hit_tables_again(key);
}

void fill_hit_tables_again(const std::array<uint8_t, 8> &key) {
    for (const uint8_t c : hit_tables.filled_for) hit_tables.player[c] = hit_tables.missile[c] = 0;
    hit_tables.filled_for = key;
    const std::array<uint8_t, 4> playfield_colours{key[0], key[1], key[2], key[3]};
    const std::array<uint8_t, 4> player_colours{key[4], key[5], key[6], key[7]};
    for (const uint8_t c : key) {
        const uint8_t playfield = first_match(c, playfield_colours);
        const uint8_t players = first_match(c, player_colours);
        hit_tables.player[c] = static_cast<uint8_t>(playfield | players << 4);
        hit_tables.missile[c] = playfield ? playfield : static_cast<uint8_t>(players << 4);
    }
    hit_tables.high_nibble_of = {};
    hit_tables.low_nibble_of = {};
    for (int k = 0; k < 8; ++k) {
        hit_tables.high_nibble_of[key[k] >> 4] |= static_cast<uint8_t>(1 << k);
        hit_tables.low_nibble_of[key[k] & 15] |= static_cast<uint8_t>(1 << k);
    }
    const auto &hits = hit_tables.player;
    hit_tables.playfield_registers_hits = ored_by_bits(hits[key[0]], hits[key[1]], hits[key[2]], hits[key[3]]);
    hit_tables.player_registers_hits = ored_by_bits(hits[key[4]], hits[key[5]], hits[key[6]], hits[key[7]]);
}

// The registers whose colour is the background's (bit k for register k of the entries'
// colours): their entries are taken out for a call.
unsigned background_registers(uint8_t background) {
    return hit_tables.high_nibble_of[background >> 4] & hit_tables.low_nibble_of[background & 15];
}

// The hits of the colours of the registers in `registers`: those of every colour found,
// where each found is one of them, less the background's.
unsigned hits_of_registers(unsigned registers, unsigned background) {
    registers &= ~background;
    return hit_tables.playfield_registers_hits[registers & 15] | hit_tables.player_registers_hits[(registers >> 4) & 15];
}

// The background's two entries, zero while a call runs and put back after it.
struct HiddenBackground {
    uint8_t colour, player, missile;
};

HiddenBackground hide_background(uint8_t background) {
    const HiddenBackground hidden{background, hit_tables.player[background], hit_tables.missile[background]};
    hit_tables.player[background] = hit_tables.missile[background] = 0;
    return hidden;
}

void show_background(const HiddenBackground &hidden) {
    hit_tables.player[hidden.colour] = hidden.player;
    hit_tables.missile[hidden.colour] = hidden.missile;
}

// Each painter returns the hits it found; the picture stores, through a byte pointer,
// would otherwise make the compiler keep a running total in memory.
template <int PAIRS>
[[gnu::always_inline]] inline unsigned paint_pairs_hits(uint8_t *row, int x, uint8_t colour, const uint8_t *hits) {
    unsigned found = 0;
    for (int i = 0; i < PAIRS; ++i, x += 2) {
        if (on_row(x)) {
            found |= hits[row[x]];
            row[x] = colour;
        }
        if (on_row(x + 1)) row[x + 1] = colour;
    }
    return found;
}

// The colour byte repeated in every byte, so that a run of pairs is one store.
uint64_t colour_bytes(uint8_t colour) { return colour * 0x0101010101010101ull; }

// PAIRS pairs from p on, all of them on the row.
template <int PAIRS>
[[gnu::always_inline]] inline unsigned paint_pairs_inside(uint8_t *p, uint64_t colours, const uint8_t *hits) {
    unsigned found = 0;
#pragma GCC unroll 4
    for (int i = 0; i < PAIRS; ++i) found |= hits[p[2 * i]];
    for (int i = 0; i < 2 * PAIRS; i += 8) std::memcpy(p + i, &colours, std::min(8, 2 * PAIRS - i));
    return found;
}

// The four bits of NIBBLE (bit 3 leftmost) from p on, SIZE pairs each, all on the row:
// with the bits known, every test and store has a fixed place. The bits' pairs are apart,
// so the order they are painted in does not matter.
template <int SIZE, unsigned NIBBLE>
[[gnu::always_inline]] inline unsigned paint_fixed_nibble(uint8_t *p, uint64_t colours, const uint8_t *hits) {
    const auto bit = [&]<int J>() -> unsigned {
        if constexpr ((NIBBLE & (8u >> J)) != 0) return paint_pairs_inside<SIZE>(p + 2 * SIZE * J, colours, hits);
        else return 0;
    };
    return bit.template operator()<0>() | bit.template operator()<1>() | bit.template operator()<2>() |
           bit.template operator()<3>();
}

// One jump to the code for a nibble's bits, in place of a loop over them: PAINT's
// operator()<N> for the nibble N, 1 to 15 (0 paints nothing).
template <typename Paint>
[[gnu::always_inline]] inline unsigned by_nibble(unsigned nibble, const Paint &paint) {
    switch (nibble) {
    case 1: return paint.template operator()<1>();
    case 2: return paint.template operator()<2>();
    case 3: return paint.template operator()<3>();
    case 4: return paint.template operator()<4>();
    case 5: return paint.template operator()<5>();
    case 6: return paint.template operator()<6>();
    case 7: return paint.template operator()<7>();
    case 8: return paint.template operator()<8>();
    case 9: return paint.template operator()<9>();
    case 10: return paint.template operator()<10>();
    case 11: return paint.template operator()<11>();
    case 12: return paint.template operator()<12>();
    case 13: return paint.template operator()<13>();
    case 14: return paint.template operator()<14>();
    case 15: return paint.template operator()<15>();
    default: return 0;
    }
}

template <int SIZE>
[[gnu::always_inline]] inline unsigned paint_nibble(unsigned nibble, uint8_t *p, uint64_t colours, const uint8_t *hits) {
    return by_nibble(nibble, [&]<unsigned N>() [[gnu::always_inline]] { return paint_fixed_nibble<SIZE, N>(p, colours, hits); });
}

// The picture rows of a call's lines: line k of the call is picture row y0 + k, and only
// lines from `from` to `to` land on the picture.
struct CallRows {
    uint8_t *const *line;  // the picture's rows, all of them
    int y0, from, to;
};

CallRows call_rows(int first, int count) {
    const int y0 = first - FIRST_DATA_ROW;
    return {gfxdest->line, y0, std::max(0, -y0), std::min(count, PICTURE_HEIGHT - y0)};
}

// A player's nibble that is the same on each of `count` rows from `line` on: one jump for
// the call, and the fixed code for it row after row.
template <int SIZE>
unsigned paint_nibble_down_rows(unsigned nibble, uint8_t *const *line, int count, int x, uint64_t colours) {
    return by_nibble(nibble, [=]<unsigned N>() [[gnu::always_inline]] {
        unsigned found = 0;
        for (int k = 0; k < count; ++k) found |= paint_fixed_nibble<SIZE, N>(line[k] + x, colours, hit_tables.player.data());
        return found;
    });
}

template <int SIZE>
[[gnu::always_inline]] inline unsigned paint_player_rows_hits(const CallRows rows, int x, uint8_t colour,
                                                               const uint8_t *graphics, bool same) {
    const uint8_t *hits = hit_tables.player.data();
    if (x + 16 * SIZE <= 0 || x >= PICTURE_WIDTH) return 0;  // wholly off the row: nothing painted or tested
    unsigned found = 0;
    if (x >= 0 && x + 16 * SIZE <= PICTURE_WIDTH) {
        const uint64_t colours = colour_bytes(colour);
        if (same) {
            // The two nibbles' pairs are apart, so either may go first.
            const unsigned bits = graphics[rows.from];
            uint8_t *const *line = rows.line + rows.y0 + rows.from;
            const int count = rows.to - rows.from;
            found = paint_nibble_down_rows<SIZE>(bits >> 4, line, count, x, colours);
            return found | paint_nibble_down_rows<SIZE>(bits & 15, line, count, x + 8 * SIZE, colours);
        }
        for (int k = rows.from; k < rows.to; ++k) {
            const unsigned bits = graphics[k];
            if (!bits) continue;
            uint8_t *p = rows.line[rows.y0 + k] + x;
            found |= paint_nibble<SIZE>(bits >> 4, p, colours, hits);
            found |= paint_nibble<SIZE>(bits & 15, p + 8 * SIZE, colours, hits);
        }
        return found;
    }
    for (int k = rows.from; k < rows.to; ++k) {
        const unsigned bits = graphics[k];
        if (!bits) continue;
        uint8_t *row = rows.line[rows.y0 + k];
        for (int bit = 0; bit < 8; ++bit)
            if (bits & (0x80u >> bit)) found |= paint_pairs_hits<SIZE>(row, x + 2 * SIZE * bit, colour, hits);
    }
    return found;
}

#if defined(KIV_HAVE_AVX2)
// ---- players with the host's wide vectors -----------------------------------------------
// A player's row is one span of 16 * SIZE pixels, a 16-byte vector for size 1 and one or
// two 32-byte vectors for sizes 2 and 4: the pixels its bits paint are one mask, the
// first pixels of those pairs another (the span starts on a pair, so they are the even
// pixels among them). Under the second, each colour is turned into the registers equal to
// it, by its high and low nibbles, and those are ORed over the rows; the hits are then
// those of the registers found less the background's, which gives what looking up every
// first pixel does: a colour that is no register's has no entry. A span cut by the
// picture's edge is worked in the window of its width at that edge, which lies on the
// picture.

// Byte j of a span: the graphics bit it is painted for, and whether it is a pair's first.
template <int SIZE>
constexpr std::array<uint8_t, 64> span_bits() {
    std::array<uint8_t, 64> bits{};
    for (int j = 0; j < 16 * SIZE; ++j) bits[j] = static_cast<uint8_t>(0x80 >> (j / (2 * SIZE)));
    return bits;
}
constexpr std::array<uint8_t, 64> span_firsts = [] {
    std::array<uint8_t, 64> firsts{};
    for (int j = 0; j < 64; j += 2) firsts[j] = 0xFF;
    return firsts;
}();

// The parts of a span: one 16-byte vector (size 1), or 32-byte vectors (sizes 2 and 4).
template <int SIZE>
struct SpanVectors;

template <>
struct SpanVectors<1> {
    using V = __m128i;
    static constexpr int PARTS = 1, BYTES = 16;
    [[gnu::target("avx2"), gnu::always_inline]] static V load(const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const V *>(p));
    }
    [[gnu::target("avx2"), gnu::always_inline]] static void store(uint8_t *p, V v) {
        _mm_storeu_si128(reinterpret_cast<V *>(p), v);
    }
    [[gnu::target("avx2"), gnu::always_inline]] static V bytes(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
    [[gnu::target("avx2"), gnu::always_inline]] static V table(const std::array<uint8_t, 16> &t) { return load(t.data()); }
    [[gnu::target("avx2"), gnu::always_inline]] static V both(V a, V b) { return _mm_and_si128(a, b); }
    [[gnu::target("avx2"), gnu::always_inline]] static V either(V a, V b) { return _mm_or_si128(a, b); }
    [[gnu::target("avx2"), gnu::always_inline]] static V equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    [[gnu::target("avx2"), gnu::always_inline]] static V look_up(V t, V i) { return _mm_shuffle_epi8(t, i); }
    [[gnu::target("avx2"), gnu::always_inline]] static V high_nibbles(V v) { return _mm_srli_epi16(v, 4); }
    [[gnu::target("avx2"), gnu::always_inline]] static V blend(V a, V b, V m) { return _mm_blendv_epi8(a, b, m); }
    [[gnu::target("avx2"), gnu::always_inline]] static V zero() { return _mm_setzero_si128(); }
    [[gnu::target("avx2"), gnu::always_inline]] static __m128i halves(V v) { return v; }
};

template <int SIZE>
struct SpanVectors {
    using V = __m256i;
    static constexpr int PARTS = SIZE / 2, BYTES = 32;
    [[gnu::target("avx2"), gnu::always_inline]] static V load(const uint8_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const V *>(p));
    }
    [[gnu::target("avx2"), gnu::always_inline]] static void store(uint8_t *p, V v) {
        _mm256_storeu_si256(reinterpret_cast<V *>(p), v);
    }
    [[gnu::target("avx2"), gnu::always_inline]] static V bytes(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    [[gnu::target("avx2"), gnu::always_inline]] static V table(const std::array<uint8_t, 16> &t) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t.data())));
    }
    [[gnu::target("avx2"), gnu::always_inline]] static V both(V a, V b) { return _mm256_and_si256(a, b); }
    [[gnu::target("avx2"), gnu::always_inline]] static V either(V a, V b) { return _mm256_or_si256(a, b); }
    [[gnu::target("avx2"), gnu::always_inline]] static V equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    [[gnu::target("avx2"), gnu::always_inline]] static V look_up(V t, V i) { return _mm256_shuffle_epi8(t, i); }
    [[gnu::target("avx2"), gnu::always_inline]] static V high_nibbles(V v) { return _mm256_srli_epi16(v, 4); }
    [[gnu::target("avx2"), gnu::always_inline]] static V blend(V a, V b, V m) { return _mm256_blendv_epi8(a, b, m); }
    [[gnu::target("avx2"), gnu::always_inline]] static V zero() { return _mm256_setzero_si256(); }
    [[gnu::target("avx2"), gnu::always_inline]] static __m128i halves(V v) {
        return _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    }
};

// The pixels a graphics byte paints on the picture, and the first pixels among them.
template <int SIZE, typename V = typename SpanVectors<SIZE>::V>
[[gnu::target("avx2"), gnu::always_inline]] inline void span_masks(uint8_t graphics_byte, const V *bit, const V *first,
                                                                   V *paint, V *test) {
    using S = SpanVectors<SIZE>;
    const V graphics_bytes = S::bytes(graphics_byte);
    for (int h = 0; h < S::PARTS; ++h) {
        paint[h] = S::equal(S::both(graphics_bytes, bit[h]), bit[h]);
        test[h] = S::both(paint[h], first[h]);
    }
}

// The player's colour and the registers' nibble tables, for the parts of its spans.
template <typename S>
struct SpanColours {
    using V = typename S::V;
    V colours, low_nibbles, high_table, low_table;
    [[gnu::target("avx2"), gnu::always_inline]] explicit SpanColours(uint8_t colour)
        : colours(S::bytes(colour)), low_nibbles(S::bytes(0x0F)), high_table(S::table(hit_tables.high_nibble_of)),
          low_table(S::table(hit_tables.low_nibble_of)) {}
    // A part of a span as it is painted: the registers equal to the colours under `test`
    // ORed into `found`, and the pixels of `paint` in the player's colour.
    // The registers equal to each colour.
    [[gnu::target("avx2"), gnu::always_inline]] V registers(V colours_found) const {
        return S::both(S::look_up(high_table, S::both(S::high_nibbles(colours_found), low_nibbles)),
                       S::look_up(low_table, S::both(colours_found, low_nibbles)));
    }
    [[gnu::target("avx2"), gnu::always_inline]] V paint(V under, V paint, V test, V &found) const {
        found = S::either(found, S::both(registers(under), test));
        return S::blend(under, colours, paint);
    }
    // The same with the registers of every pixel ORed in, for `test` to be applied once at
    // the end, where it is the same on every row.
    [[gnu::target("avx2"), gnu::always_inline]] V paint(V under, V paint, V &found) const {
        found = S::either(found, registers(under));
        return S::blend(under, colours, paint);
    }
};

// A span's masks moved to a window of the row that lies wholly on the picture, the span
// starting at byte `shift` of it: the bytes of the window outside the span are in neither.
template <int SIZE, typename V = typename SpanVectors<SIZE>::V>
[[gnu::target("avx2"), gnu::always_inline]] inline void shift_masks(int shift, V *paint, V *test) {
    using S = SpanVectors<SIZE>;
    // The window is bytes 64 on; the span, stored over it cleared, may reach either side.
    alignas(32) std::array<uint8_t, 3 * 64> moved;
    for (V *mask : {paint, test}) {
        for (int h = 0; h < S::PARTS; ++h) S::store(moved.data() + 64 + S::BYTES * h, S::zero());
        for (int h = 0; h < S::PARTS; ++h) S::store(moved.data() + 64 + shift + S::BYTES * h, mask[h]);
        for (int h = 0; h < S::PARTS; ++h) mask[h] = S::load(moved.data() + 64 + S::BYTES * h);
    }
}

// The rows of player at x (its span at least partly on the row) over a call; CUT for a
// span that the picture's edge cuts, worked in the window of the span's width at that
// edge, with the masks moved to their places in it. Returns the registers found.
template <int SIZE, bool CUT>
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned paint_player_spans_avx2(const CallRows rows, int x, uint8_t colour,
                                                        const uint8_t *graphics, bool same) {
    using S = SpanVectors<SIZE>;
    using V = typename S::V;
    constexpr int PARTS = S::PARTS, BYTES = S::BYTES, SPAN = 16 * SIZE;
    static constexpr std::array<uint8_t, 64> bits_of = span_bits<SIZE>();
    V bit[PARTS], first[PARTS], paint[PARTS]{}, test[PARTS]{}, found[PARTS];
    const int window = CUT ? (x < 0 ? 0 : PICTURE_WIDTH - SPAN) : x;
    for (int h = 0; h < PARTS; ++h) {
        bit[h] = S::load(bits_of.data() + BYTES * h);
        first[h] = S::load(span_firsts.data() + BYTES * h);
        found[h] = S::zero();
    }
    const SpanColours<S> with(colour);
    __m128i packed = _mm_setzero_si128();  // registers found through packed first pixels
    int k = rows.from;
    if (same) {
        span_masks<SIZE>(graphics[rows.from], bit, first, paint, test);
        if (CUT) shift_masks<SIZE>(x - window, paint, test);
        if constexpr (SIZE == 1) {
            // Two rows' spans in one 32-byte vector.
            using W = SpanVectors<2>;
            const SpanColours<W> with_wide(colour);
            const __m256i wide_paint = _mm256_broadcastsi128_si256(paint[0]);
            __m256i wide_found = W::zero();
            for (; k + 1 < rows.to; k += 2) {
                uint8_t *upper = rows.line[rows.y0 + k] + window, *lower = rows.line[rows.y0 + k + 1] + window;
                const __m256i painted = with_wide.paint(_mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(lower),
                                                                            reinterpret_cast<const __m128i *>(upper)),
                                                        wide_paint, wide_found);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(upper), _mm256_castsi256_si128(painted));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(lower), _mm256_extracti128_si256(painted, 1));
            }
            found[0] = W::halves(wide_found);
        } else {
            // The first pixels of two 32-byte parts (of two rows for size 2, of one for size
            // 4) packed into one vector for the registers under them, in the order the pack
            // gives, which the first pixels' mask is packed in too.
            constexpr int STEP = SIZE == 2 ? 2 : 1, SECOND = SIZE == 2 ? 0 : 1;
            const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
            __m256i packed_found = S::zero();
            for (; k + STEP <= rows.to; k += STEP) {
                uint8_t *one = rows.line[rows.y0 + k] + window;
                uint8_t *other = SIZE == 2 ? rows.line[rows.y0 + k + 1] + window : one + BYTES;
                const V under_one = S::load(one), under_other = S::load(other);
                const V firsts = _mm256_packus_epi16(S::both(under_one, low_bytes), S::both(under_other, low_bytes));
                packed_found = S::either(packed_found, with.registers(firsts));
                S::store(one, S::blend(under_one, with.colours, paint[0]));
                S::store(other, S::blend(under_other, with.colours, paint[SECOND]));
            }
            const V packed_test = _mm256_packus_epi16(S::both(test[0], low_bytes), S::both(test[SECOND], low_bytes));
            packed = S::halves(S::both(packed_found, packed_test));
        }
        for (; k < rows.to; ++k) {
            uint8_t *p = rows.line[rows.y0 + k] + window;
            for (int h = 0; h < PARTS; ++h) S::store(p + BYTES * h, with.paint(S::load(p + BYTES * h), paint[h], found[h]));
        }
        for (int h = 0; h < PARTS; ++h) found[h] = S::both(found[h], test[h]);
    } else {
        for (; k < rows.to; ++k) {
            if (!graphics[k]) continue;
            span_masks<SIZE>(graphics[k], bit, first, paint, test);
            if (CUT) shift_masks<SIZE>(x - window, paint, test);
            uint8_t *p = rows.line[rows.y0 + k] + window;
            for (int h = 0; h < PARTS; ++h)
                S::store(p + BYTES * h, with.paint(S::load(p + BYTES * h), paint[h], test[h], found[h]));
        }
    }
    __m128i all = _mm_or_si128(packed, S::halves(found[0]));
    if constexpr (PARTS > 1) all = _mm_or_si128(all, S::halves(found[1]));
    uint64_t registers = static_cast<uint64_t>(_mm_cvtsi128_si64(all)) | static_cast<uint64_t>(_mm_extract_epi64(all, 1));
    registers |= registers >> 32;
    registers |= registers >> 16;
    registers |= registers >> 8;
    return static_cast<unsigned>(registers & 0xFF);
}

template <int SIZE>
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned paint_player_rows_avx2(const CallRows rows, int x, uint8_t colour,
                                                                                 const uint8_t *graphics, bool same) {
    if (x + 16 * SIZE <= 0 || x >= PICTURE_WIDTH) return 0;  // wholly off the row: nothing painted or tested
    if (x >= 0 && x + 16 * SIZE <= PICTURE_WIDTH) return paint_player_spans_avx2<SIZE, false>(rows, x, colour, graphics, same);
    return paint_player_spans_avx2<SIZE, true>(rows, x, colour, graphics, same);
}

#endif

// A run of PAIRS pairs at x on every row of the call, all on the row: the place is fixed,
// so each row is a load of its start, the tests and one store.
template <int PAIRS>
unsigned paint_run_rows(const CallRows rows, int x, uint64_t colours, const uint8_t *hits) {
    unsigned found = 0;
    for (int k = rows.from; k < rows.to; ++k) found |= paint_pairs_inside<PAIRS>(rows.line[rows.y0 + k] + x, colours, hits);
    return found;
}

// A run of `pairs` pairs at x on every row of the call, cut at the picture's edges.
unsigned paint_missile_rows_clipped(const CallRows rows, int x, int pairs, uint8_t colour) {
    if (x + 2 * pairs <= 0 || x >= PICTURE_WIDTH) return 0;
    const uint8_t *hits = hit_tables.missile.data();
    unsigned found = 0;
    for (int k = rows.from; k < rows.to; ++k)
        for (int i = 0; i < pairs; ++i) found |= paint_pairs_hits<1>(rows.line[rows.y0 + k], x + 2 * i, colour, hits);
    return found;
}

// One missile over the lines of a call: bit 2m + 1 of its graphics the left run, bit 2m
// the right, WIDTH pairs each. Missile after missile, as the rows are independent: on each
// row a missile still paints over, and finds, the ones before it.
template <int WIDTH>
unsigned paint_missile_rows(const CallRows rows, int missile, int x, uint8_t colour, const uint8_t *graphics) {
    const uint8_t *hits = hit_tables.missile.data();
    if (x + 4 * WIDTH <= 0 || x >= PICTURE_WIDTH) return 0;  // wholly off the row
    const int shift = 2 * missile;
    unsigned found = 0;
    if (x >= 0 && x + 4 * WIDTH <= PICTURE_WIDTH) {
        const uint64_t colours = colour_bytes(colour);
        for (int k = rows.from; k < rows.to; ++k) {
            const unsigned two_bits = (graphics[k] >> shift) & 3;
            if (two_bits) found |= paint_nibble<WIDTH>(two_bits << 2, rows.line[rows.y0 + k] + x, colours, hits);
        }
        return found;
    }
    for (int k = rows.from; k < rows.to; ++k) {
        const unsigned two_bits = (graphics[k] >> shift) & 3;
        if (!two_bits) continue;
        uint8_t *row = rows.line[rows.y0 + k];
        if (two_bits & 2) found |= paint_pairs_hits<WIDTH>(row, x, colour, hits);
        if (two_bits & 1) found |= paint_pairs_hits<WIDTH>(row, x + 2 * WIDTH, colour, hits);
    }
    return found;
}

// A missile's run on every row of a call, where its two bits are the same on all of them:
// both bits make one run twice as wide.
struct MissileRun {
    int missile, x, pairs;
    uint8_t colour;
};

MissileRun missile_run(int missile, int x, int width, unsigned two_bits, uint8_t colour) {
    return {missile, two_bits == 1 ? x + 2 * width : x, two_bits == 3 ? 2 * width : width, colour};
}

bool run_inside(const MissileRun &run) { return run.x >= 0 && run.x + 2 * run.pairs <= PICTURE_WIDTH; }
bool run_off_row(const MissileRun &run) { return run.x + 2 * run.pairs <= 0 || run.x >= PICTURE_WIDTH; }

unsigned paint_missile_run(const CallRows rows, const MissileRun &run) {
    if (!run_inside(run)) return paint_missile_rows_clipped(rows, run.x, run.pairs, run.colour);
    const uint64_t colours = colour_bytes(run.colour);
    const uint8_t *hits = hit_tables.missile.data();
    switch (run.pairs) {
    case 1: return paint_run_rows<1>(rows, run.x, colours, hits);
    case 2: return paint_run_rows<2>(rows, run.x, colours, hits);
    case 4: return paint_run_rows<4>(rows, run.x, colours, hits);
    default: return paint_run_rows<8>(rows, run.x, colours, hits);
    }
}

// COUNT runs of PAIRS pairs each, all on the row, painted row after row, each row's runs
// in missile order (so that a missile still paints over, and finds, the ones before it):
// one load of the row's start serves them all. The places and colours are copied into
// locals, which the picture stores cannot alias.
template <int PAIRS, int COUNT>
void paint_runs_together(const CallRows rows, const MissileRun *runs, unsigned *found) {
    const uint8_t *hits = hit_tables.missile.data();
    std::array<int, COUNT> x;
    std::array<uint64_t, COUNT> colours;
    std::array<unsigned, COUNT> hit{};
#pragma GCC unroll 4
    for (int r = 0; r < COUNT; ++r) x[r] = runs[r].x, colours[r] = colour_bytes(runs[r].colour);
    for (int k = rows.from; k < rows.to; ++k) {
        uint8_t *row = rows.line[rows.y0 + k];
#pragma GCC unroll 4
        for (int r = 0; r < COUNT; ++r) hit[r] |= paint_pairs_inside<PAIRS>(row + x[r], colours[r], hits);
    }
#pragma GCC unroll 4
    for (int r = 0; r < COUNT; ++r) found[r] = hit[r];
}

template <int PAIRS>
void paint_runs_together(const CallRows rows, const MissileRun *runs, int count, unsigned *found) {
    switch (count) {
    case 1: paint_runs_together<PAIRS, 1>(rows, runs, found); break;
    case 2: paint_runs_together<PAIRS, 2>(rows, runs, found); break;
    case 3: paint_runs_together<PAIRS, 3>(rows, runs, found); break;
    default: paint_runs_together<PAIRS, 4>(rows, runs, found); break;
    }
}

// Missile m's two graphics bits in GRAFM.
uint8_t missile_bits_of(uint8_t missiles) {
    uint8_t bits = 0;
    for (int m = 0; m < 4; ++m)
        if (missiles & (1 << m)) bits |= 3 << (2 * m);
    return bits;
}

void record_found(unsigned found, uint8_t &pf_hits, uint8_t &pl_hits) {
    pf_hits |= found & 0x0F;
    pl_hits |= found >> 4;
}

void pm_line_render_tables(int first, int count);
void pm_line_render_compared(int first, int count);
}  // namespace

bool pmg_table_path = true;

uint8_t pm_vdelay(bool single_line) {
    return cpu.profile == MachineProfile::accurate && !single_line ? gameImage[VDELAY] : 0;
}
bool pmg_wide_vectors = true;

// Lines with VDELAY's objects take the plain way, which fetches each line's graphics alone.
void pm_line_render(int first, int count) {
    if (pmg_table_path && !pm_vdelay(gameImage[DMACTL] & DMA_SINGLE_LINE)) pm_line_render_tables(first, count);
    else pm_line_render_compared(first, count);
}

void pl_plot(int x, int y, uint8_t bits, int player, int size, uint8_t colour) {
    uint8_t *row = picture_row(y);
    if (!row) return;
    ColoursUnder under;
    paint_player(row, x, bits, size, colour, under);
    record_hits<false>(under, collision_colours(), pmg.P2PF[player], pmg.P2PL[player]);
}

void miss_plot(int x, int y, int missile, int size, uint8_t colour) {
    uint8_t *row = picture_row(y);
    if (!row) return;
    ColoursUnder under;
    paint_missile(row, x, size, colour, under);
    record_hits<true>(under, collision_colours(), pmg.M2PF[missile], pmg.M2PL[missile]);
}

namespace {
void pm_line_render_compared(int first, int count) {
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
        pmg.pcol[i] = gameImage[COLPM0 + i];
        missile_colour[i] = fifth_player ? gameImage[COLPF3] : pmg.pcol[i];
        player_x[i] = position_to_x(gameImage[HPOSP0 + i]);
        missile_x[i] = position_to_x(gameImage[HPOSM0 + i]);
        player_width[i] = pm_size_table[gameImage[SIZEP0 + i] & 3];
        missile_width[i] = pm_size_table[(sizem >> (2 * i)) & 3];
    }
    const CollisionColours colours = collision_colours();
    const int end = first + count;
    auto data_address = [&](int area, int line) {
        return static_cast<uint16_t>(base + areas[area] + (single_line ? line : line / 2));
    };
    const uint8_t vdelay = pm_vdelay(single_line);

    // Scratch kept between calls so that nothing is cleared in bulk; each is left empty.
    static ColoursUnder under;
    static std::array<ColoursUnder, 4> under_missile;
    if (dmactl & DMA_PLAYERS) {
        for (int i = 0; i < 4; ++i) {
            for (int line = first; line < end; ++line) {
                uint8_t bits = gameImage[GRAFP0 + i];
                if (gractl & GRACTL_PLAYERS) {
                    bits = gameImage[data_address(1 + i, vdelay & (0x10 << i) ? line - 1 : line)];
                    gameImage[GRAFP0 + i] = bits;
                }
                uint8_t *row = picture_row(line - FIRST_DATA_ROW);
                if (bits && row) paint_player(row, player_x[i], bits, player_width[i], pmg.pcol[i], under);
            }
            record_hits<false>(under, colours, pmg.P2PF[i], pmg.P2PL[i]);
            under.clear();
        }
    }

    if (dmactl & DMA_MISSILES) {
        for (int line = first; line < end; ++line) {
            uint8_t bits = gameImage[GRAFM];
            if (gractl & GRACTL_MISSILES) {
                const uint8_t mask = missile_bits_of(vdelay & 0x0F);
                bits = static_cast<uint8_t>((gameImage[data_address(0, line)] & ~mask) | (gameImage[data_address(0, line - 1)] & mask));
                gameImage[GRAFM] = bits;
            }
            uint8_t *row = picture_row(line - FIRST_DATA_ROW);
            if (!bits || !row) continue;
            for (int m = 0; m < 4; ++m) {
                if (bits & (2 << (2 * m)))
                    paint_missile(row, missile_x[m], missile_width[m], missile_colour[m], under_missile[m]);
                if (bits & (1 << (2 * m)))
                    paint_missile(row, missile_x[m] + 2 * missile_width[m], missile_width[m], missile_colour[m],
                                  under_missile[m]);
            }
        }
        for (int m = 0; m < 4; ++m) {
            record_hits<true>(under_missile[m], colours, pmg.M2PF[m], pmg.M2PL[m]);
            under_missile[m].clear();
        }
    }
}


// A mode line's rows: at most 16, or a VSCROL value at the end of a scrolled run.
constexpr int MOST_LINES = 512;

// Where a call's graphics come from: the offsets into each area of its first and last lines.
struct CallLines {
    int first, count;
    bool single_line;
    int first_offset, span;  // span: the bytes from the first line's to the last line's, both in
    int offset(int line) const { return single_line ? line : line / 2; }
};

CallLines call_lines(int first, int count, bool single_line) {
    CallLines lines{first, count, single_line, 0, 0};
    lines.first_offset = lines.offset(first);
    lines.span = lines.offset(first + count - 1) - lines.first_offset + 1;
    return lines;
}


// The graphics of one object for the lines of a call: from memory, written back to the
// graphics register as each line is fetched, or the register as it stands. Single-line
// data clear of the register is read where it lies; the rest is copied into `buffer`.
// Inlined into its five calls, where most of its arguments are known.
[[gnu::always_inline]] inline const uint8_t *fetch_graphics(uint8_t *buffer, const CallLines &lines, bool from_memory,
                                                            uint16_t area_base, uint16_t graphics_register) {
    if (!from_memory) {
        std::memset(buffer, gameImage[graphics_register], lines.count);
        return buffer;
    }
    const int start = area_base + lines.first_offset;
    if (start + lines.span <= 0x10000 && (graphics_register < start || graphics_register >= start + lines.span)) {
        const uint8_t *area = gameImage + start;
        gameImage[graphics_register] = area[lines.span - 1];
        if (lines.single_line) return area;
        // Each byte serves two lines, of which a call from an odd line takes only the second
        // for its first. Eight bytes a step, where the last step's load stays in memory.
        if (start + lines.span + 7 <= 0x10000) {
            for (int i = 0; i < lines.span; i += 8) {
#if defined(__SSE2__)
                const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(area + i));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(buffer + 2 * i), _mm_unpacklo_epi8(eight, eight));
#else
                for (int half = 0; half < 8; half += 4) {
                    uint32_t four;
                    std::memcpy(&four, area + i + half, sizeof four);
                    uint64_t widened = four;
                    widened = (widened | widened << 16) & 0x0000FFFF0000FFFFull;
                    widened = (widened | widened << 8) & 0x00FF00FF00FF00FFull;
                    widened |= widened << 8;
                    std::memcpy(buffer + 2 * (i + half), &widened, sizeof widened);
                }
#endif
            }
        } else {
            for (int i = 0; i < lines.span; ++i) buffer[2 * i] = buffer[2 * i + 1] = area[i];
        }
        return buffer + (lines.first & 1);
    }
    // Written back line by line where the data wraps past $FFFF or takes in the register.
    for (int k = 0; k < lines.count; ++k) {
        buffer[k] = gameImage[static_cast<uint16_t>(area_base + lines.offset(lines.first + k))];
        gameImage[graphics_register] = buffer[k];
    }
    return buffer;
}

// Of the graphics of the lines from `from` to `to` (at least one): whether they are all the
// same, and every bit set in any, in some byte of `any` (eight lines a load).
struct GraphicsSummary {
    uint64_t any;
    bool same;
};

[[gnu::always_inline]] inline GraphicsSummary summarize(const uint8_t *graphics, int from, int to) {
    const uint64_t first = graphics[from] * 0x0101010101010101ull;
    uint64_t any = 0, differ = 0;
    const auto take = [&](int k) {
        uint64_t eight;
        std::memcpy(&eight, graphics + k, 8);
        any |= eight;
        differ |= eight ^ first;
    };
    if (to - from == 8) {
        take(from);  // a mode line of eight rows, the most common
    } else if (to - from > 8) {
        // The last eight overlap the ones before them where the count is no multiple of 8.
        for (int k = from; k + 8 < to; k += 8) take(k);
        take(to - 8);
    } else if (to - from >= 4) {
        // Four to seven lines (mode A's four, mostly): two loads of four that may overlap.
        const auto take_four = [&](int k) {
            uint32_t four;
            std::memcpy(&four, graphics + k, 4);
            any |= four;
            differ |= four ^ static_cast<uint32_t>(first);
        };
        take_four(from);
        take_four(to - 4);
    } else {
        for (int k = from; k < to; ++k) any |= graphics[k], differ |= graphics[k] ^ first;
    }
    return {any, differ == 0};
}

// The bits set in any byte of `any`.
unsigned bits_in_any(uint64_t any) {
    any |= any >> 32;
    any |= any >> 16;
    any |= any >> 8;
    return static_cast<uint8_t>(any);
}

// Player i over the rows of a call, and its latches; out of line, as most calls in a
// frame find a player's bytes all zero.
[[gnu::noinline]] void paint_player(int i, const CallRows rows, const uint8_t *graphics, bool same) {
    unsigned found = 0;
    const int x = position_to_x(gameImage[HPOSP0 + i]);
    const int size = pm_size_table[gameImage[SIZEP0 + i] & 3];
    switch (size) {
    case 1: found = paint_player_rows_hits<1>(rows, x, pmg.pcol[i], graphics, same); break;
    case 2: found = paint_player_rows_hits<2>(rows, x, pmg.pcol[i], graphics, same); break;
    default: found = paint_player_rows_hits<4>(rows, x, pmg.pcol[i], graphics, same); break;
    }
    record_found(found, pmg.P2PF[i], pmg.P2PL[i]);
}

#if defined(KIV_HAVE_AVX2)
// A player for the wide vectors' way: its number, its graphics for the call and whether
// they are the same on every row.
struct WidePlayer {
    const uint8_t *graphics;
    int player;
    bool same;
};

// The players of a call with the host's wide vectors, in their order, all in one call.
[[gnu::target("avx2"), gnu::noinline]] void paint_players_wide(const CallRows rows, const WidePlayer *players, int count) {
    const unsigned background = background_registers(playfield.pfcol[0]);
    for (int n = 0; n < count; ++n) {
        const WidePlayer &p = players[n];
        const int i = p.player;
        const int x = position_to_x(gameImage[HPOSP0 + i]);
        unsigned found = 0;
        switch (pm_size_table[gameImage[SIZEP0 + i] & 3]) {
        case 1: found = paint_player_rows_avx2<1>(rows, x, pmg.pcol[i], p.graphics, p.same); break;
        case 2: found = paint_player_rows_avx2<2>(rows, x, pmg.pcol[i], p.graphics, p.same); break;
        default: found = paint_player_rows_avx2<4>(rows, x, pmg.pcol[i], p.graphics, p.same); break;
        }
        record_found(hits_of_registers(found, background), pmg.P2PF[i], pmg.P2PL[i]);
    }
}
#endif

// The runs of the four missiles where every row of a call has the same graphics, and what
// they were worked out from.
struct MissilePlan {
    std::array<uint64_t, 2> made_for{};  // 0 for none: its bit 63 is always set
    std::array<MissileRun, 4> runs;
    int count = 0;
    bool together = true;  // all on the row and of one width
};

MissilePlan missile_plan;

// HPOSM0-3, SIZEM, the graphics byte, PRIOR's fifth-player bit and COLPF3, then COLPM0-3.
std::array<uint64_t, 2> missile_plan_key(unsigned graphics) {
    uint32_t places, colours;
    std::memcpy(&places, gameImage + HPOSM0, 4);
    std::memcpy(&colours, gameImage + COLPM0, 4);
    const uint64_t rest = uint64_t{gameImage[SIZEM]} | uint64_t{graphics} << 8 |
                          static_cast<uint64_t>(gameImage[PRIOR] & PRIOR_FIFTH_PLAYER) << 16 | uint64_t{gameImage[COLPF3]} << 24;
    return {places | rest << 32, colours | 1ull << 63};
}

// The four missiles over the rows of a call, and their latches. Where every row has the
// same graphics, each missile is one run at a fixed place; runs all on the row and all of
// one width are painted together.
void paint_missiles(const CallRows rows, const uint8_t *graphics) {
    const GraphicsSummary summary = summarize(graphics, rows.from, rows.to);
    const unsigned present = bits_in_any(summary.any);
    if (!present) return;
    const bool fifth_player = gameImage[PRIOR] & PRIOR_FIFTH_PLAYER;
    const uint8_t sizem = gameImage[SIZEM];
    const auto colour_of = [&](int m) { return fifth_player ? gameImage[COLPF3] : pmg.pcol[m]; };
    const auto x_of = [](int m) { return position_to_x(gameImage[HPOSM0 + m]); };
    const auto width_of = [&](int m) { return pm_size_table[(sizem >> (2 * m)) & 3]; };
    if (!summary.same) {
        for (int m = 0; m < 4; ++m) {
            if (!((present >> (2 * m)) & 3)) continue;
            const int x = x_of(m), width = width_of(m);
            const uint8_t colour = colour_of(m);
            unsigned found = 0;
            if (width == 1) found = paint_missile_rows<1>(rows, m, x, colour, graphics);
            else if (width == 2) found = paint_missile_rows<2>(rows, m, x, colour, graphics);
            else found = paint_missile_rows<4>(rows, m, x, colour, graphics);
            record_found(found, pmg.M2PF[m], pmg.M2PL[m]);
        }
        return;
    }
    // The runs depend on the missiles' places, sizes and colours and the graphics byte
    // only, which stay as they are from one call to the next mostly: they are worked out
    // again only when one of those has changed.
    const std::array<uint64_t, 2> key = missile_plan_key(present);
    if (key != missile_plan.made_for) {
        missile_plan.made_for = key;
        missile_plan.count = 0;
        missile_plan.together = true;
        for (int m = 0; m < 4; ++m) {
            const unsigned two_bits = (present >> (2 * m)) & 3;
            if (!two_bits) continue;
            const MissileRun run = missile_run(m, x_of(m), width_of(m), two_bits, colour_of(m));
            if (run_off_row(run)) continue;  // nothing painted, nothing found
            if (!run_inside(run) || (missile_plan.count > 0 && run.pairs != missile_plan.runs[0].pairs))
                missile_plan.together = false;
            missile_plan.runs[missile_plan.count++] = run;
        }
    }
    const auto &runs = missile_plan.runs;
    const int count = missile_plan.count;
    const bool together = missile_plan.together;
    std::array<unsigned, 4> found{};
    if (together && count > 0) {
        switch (runs[0].pairs) {
        case 1: paint_runs_together<1>(rows, runs.data(), count, found.data()); break;
        case 2: paint_runs_together<2>(rows, runs.data(), count, found.data()); break;
        case 4: paint_runs_together<4>(rows, runs.data(), count, found.data()); break;
        default: paint_runs_together<8>(rows, runs.data(), count, found.data()); break;
        }
    } else {
        for (int r = 0; r < count; ++r) found[r] = paint_missile_run(rows, runs[r]);
    }
    for (int r = 0; r < count; ++r) record_found(found[r], pmg.M2PF[runs[r].missile], pmg.M2PL[runs[r].missile]);
}

void pm_lines_tables(int first, int count) {
    // A copy of the pointer, which the byte stores through it would otherwise make the
    // compiler load again after each.
    uint8_t *const image = gameImage;
    const uint8_t dmactl = image[DMACTL];
    const uint8_t gractl = image[GRACTL];
    const bool single_line = dmactl & DMA_SINGLE_LINE;
    const auto &areas = single_line ? single_line_areas : double_line_areas;
    const uint16_t base = static_cast<uint16_t>(image[PMBASE] << 8);
    // Room for double-line data widened eight bytes a step: one for each player, the
    // fifth for the missiles.
    std::array<std::array<uint8_t, MOST_LINES + 32>, 5> buffers;
    const CallLines lines = call_lines(first, count, single_line);
    const CallRows rows = call_rows(first, count);
    const bool on_picture = rows.from < rows.to;
    // Single-line data wholly below $FFFF and clear of the graphics registers is read in
    // place, all five areas at once.
    const int block_start = base + areas[0] + lines.first_offset;
    const int block_end = base + areas[4] + lines.first_offset + lines.span;
    const bool in_place = single_line && block_end <= 0x10000 && (block_end <= GRAFP0 || block_start > GRAFM);

    for (int i = 0; i < 4; ++i) pmg.pcol[i] = image[COLPM0 + i];
    if (dmactl & DMA_PLAYERS) {
        const bool from_memory = gractl & GRACTL_PLAYERS;
#if defined(KIV_HAVE_AVX2)
        // The wide vectors' way takes the players together, after all four are fetched,
        // so each has a buffer of its own.
        const bool wide = pmg_wide_vectors && host_has_avx2;
        std::array<WidePlayer, 4> wide_players;
        int wide_count = 0;
#endif
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            const uint8_t *graphics;
            if (in_place && from_memory) {
                graphics = image + base + areas[1 + i] + first;
                image[GRAFP0 + i] = graphics[count - 1];
            } else {
                graphics = fetch_graphics(buffers[i].data(), lines, from_memory, static_cast<uint16_t>(base + areas[1 + i]),
                                          static_cast<uint16_t>(GRAFP0 + i));
            }
            if (!on_picture) continue;
            const GraphicsSummary summary = summarize(graphics, rows.from, rows.to);
            if (!summary.any) continue;
#if defined(KIV_HAVE_AVX2)
            if (wide) {
                wide_players[wide_count++] = {graphics, i, summary.same};
                continue;
            }
#endif
            paint_player(i, rows, graphics, summary.same);
        }
#if defined(KIV_HAVE_AVX2)
        if (wide_count) paint_players_wide(rows, wide_players.data(), wide_count);
#endif
    }

    if (dmactl & DMA_MISSILES) {
        const bool from_memory = gractl & GRACTL_MISSILES;
        const uint8_t *graphics;
        if (in_place && from_memory) {
            graphics = image + base + areas[0] + first;
            image[GRAFM] = graphics[count - 1];
        } else {
            graphics = fetch_graphics(buffers[4].data(), lines, from_memory, static_cast<uint16_t>(base + areas[0]), GRAFM);
        }
        if (on_picture) paint_missiles(rows, graphics);
    }
}

void pm_line_render_tables(int first, int count) {
    if (count <= 0) return;
    if (count > MOST_LINES) {
        pm_line_render_compared(first, count);
        return;
    }
    fill_hit_tables(hit_colours());
    const HiddenBackground hidden = hide_background(playfield.pfcol[0]);
    pm_lines_tables(first, count);
    show_background(hidden);
}
}  // namespace

void clear_collision_regs() {
    std::memset(pmg.M2PF, 0, sizeof pmg.M2PF);
    std::memset(pmg.P2PF, 0, sizeof pmg.P2PF);
    std::memset(pmg.M2PL, 0, sizeof pmg.M2PL);
    std::memset(pmg.P2PL, 0, sizeof pmg.P2PL);
}

void pmg_power_on() { pmg = Pmg{}; }

void pmg_save_state(StateWriter &out) { state_section_save(out, pmg); }

bool pmg_load_state(StateReader &in, bool apply) { return state_section_load(in, apply, pmg); }
