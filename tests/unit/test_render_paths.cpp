// The renderers' fast paths against their plain forms: mode 2 painted by whole glyphs
// (with the host's wide vectors, where it has them, and without) against a glyph byte per
// cell and row, the other modes by their tables of byte pixels and copied rows against
// pixel by pixel, and players and missiles with hit tables (players a row's span at a time
// with the host's wide vectors, where it has them, and pair by pair) against the colour
// comparisons. Each case sets up random memory, registers and picture, runs the same calls
// both ways and compares the whole picture, the memory image and every latch the renderer
// keeps.
#include <gtest/gtest.h>

#include <allegro.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/chips/beam.h"
#include "core/machine.h"
#include "core/video/playfield.h"
#include "core/video/pm_beam.h"
#include "core/video/pmg.h"

namespace {
constexpr uint16_t HPOSP0 = 0xC000, HPOSM0 = 0xC004, SIZEP0 = 0xC008, SIZEM = 0xC00C;
constexpr uint16_t COLPM0 = 0xC012, COLPF0 = 0xC016, COLBK = 0xC01A, PRIOR = 0xC01B, GRACTL = 0xC01D;
constexpr uint16_t DMACTL = 0xD400, HSCROL = 0xD404, VSCROL = 0xD405, PMBASE = 0xD407, CHBASE = 0xD409;

struct Snapshot {
    std::vector<uint8_t> picture, image, latches;
};

Snapshot snapshot(std::vector<uint8_t> latches) {
    Snapshot s;
    for (int y = 0; y < PICTURE_HEIGHT; ++y) s.picture.insert(s.picture.end(), gfxdest->line[y], gfxdest->line[y] + PICTURE_WIDTH);
    s.image.assign(gameImage, gameImage + 65536);
    s.latches = std::move(latches);
    return s;
}

// Where two snapshots first differ, or "" when they are the same.
std::string difference(const Snapshot &plain, const Snapshot &fast) {
    const auto first = [](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
        size_t at = 0;
        while (at < a.size() && a[at] == b[at]) ++at;
        return at;
    };
    if (plain.picture != fast.picture) {
        const size_t at = first(plain.picture, fast.picture);
        return "picture at x " + std::to_string(at % PICTURE_WIDTH) + " y " + std::to_string(at / PICTURE_WIDTH);
    }
    if (plain.image != fast.image) return "memory at " + std::to_string(first(plain.image, fast.image));
    if (plain.latches != fast.latches) return "latch " + std::to_string(first(plain.latches, fast.latches));
    return "";
}

void random_picture(std::mt19937 &random, const std::vector<uint8_t> &colours) {
    for (int y = 0; y < PICTURE_HEIGHT; ++y)
        for (int x = 0; x < PICTURE_WIDTH; ++x)
            gfxdest->line[y][x] = random() % 4 ? colours[random() % colours.size()] : static_cast<uint8_t>(random());
}

// --- mode 2 ------------------------------------------------------------------------------

struct PlayfieldStart {
    std::vector<uint8_t> image, picture;
    int32_t scanline, vscroll, scrolltrig;
    uint16_t dladdr;
};

std::vector<uint8_t> playfield_latches() {
    std::vector<uint8_t> v(reinterpret_cast<const uint8_t *>(playfield.pfcol), reinterpret_cast<const uint8_t *>(playfield.pfcol) + 5);
    for (int32_t x : {beam.scanline, beam.vscroll, beam.scrolltrig, beam.next_dli, playfield.dli, int32_t{beam.dladdr}, int32_t{playfield.scanaddr}})
        v.insert(v.end(), reinterpret_cast<const uint8_t *>(&x), reinterpret_cast<const uint8_t *>(&x) + sizeof x);
    return v;
}

Snapshot run_playfield(const PlayfieldStart &start, bool by_glyphs, int instructions, bool wide_vectors = true) {
    std::memcpy(gameImage, start.image.data(), 65536);
    for (int y = 0; y < PICTURE_HEIGHT; ++y)
        std::memcpy(gfxdest->line[y], start.picture.data() + y * PICTURE_WIDTH, PICTURE_WIDTH);
    beam.scanline = start.scanline;
    beam.vscroll = start.vscroll;
    beam.scrolltrig = start.scrolltrig;
    beam.dladdr = start.dladdr;
    playfield.scanaddr = 0;
    beam.next_dli = 300;
    playfield.dli = 0;
    mode2_by_glyphs = by_glyphs;
    mode2_wide_vectors = wide_vectors;
    for (int i = 0; i < instructions; ++i) pf_line_render();
    mode2_by_glyphs = true;
    mode2_wide_vectors = true;
    return snapshot(playfield_latches());
}

// A display list mostly of lines of `mode` with every instruction bit in play, over random
// screen memory and character sets (CHBASE anywhere, $FF included), every width, HSCROL
// and VSCROL (small values mostly, so that scrolled runs start and end), and a picture
// of random colours beforehand, so that a cell drawn over what the row holds shows.
PlayfieldStart random_playfield_start(std::mt19937 &random, int mode, int &mode_lines) {
    PlayfieldStart start;
    start.image.resize(65536);
    for (uint8_t &b : start.image) b = static_cast<uint8_t>(random());
    start.dladdr = static_cast<uint16_t>(random());
    for (int i = 0; i < 40; ++i) {
        uint8_t instruction = static_cast<uint8_t>(random());
        if (random() % 4) instruction = static_cast<uint8_t>((instruction & 0xF0) | mode);
        if (random() % 3 == 0) instruction &= 0xBF;  // fewer LMS, so lines follow on from each other
        start.image[static_cast<uint16_t>(start.dladdr + i)] = instruction;
        mode_lines += (instruction & 0x0F) == mode;
    }
    start.image[CHBASE] = random() % 8 ? static_cast<uint8_t>(random()) : 0xFF;
    start.image[DMACTL] = static_cast<uint8_t>(random());
    start.image[HSCROL] = static_cast<uint8_t>(random() % 16);
    start.image[VSCROL] = static_cast<uint8_t>(random() % 4 ? random() % 16 : random());
    std::vector<uint8_t> colours;
    for (uint16_t reg = COLPF0; reg <= COLBK; ++reg) colours.push_back(start.image[reg]);
    random_picture(random, colours);
    start.picture.resize(PICTURE_WIDTH * PICTURE_HEIGHT);
    for (int y = 0; y < PICTURE_HEIGHT; ++y)
        std::memcpy(start.picture.data() + y * PICTURE_WIDTH, gfxdest->line[y], PICTURE_WIDTH);
    start.scanline = random() % 8 ? static_cast<int32_t>(random() % 260) : 290 + static_cast<int32_t>(random() % 20);
    start.vscroll = static_cast<int32_t>(random() % 2);
    start.scrolltrig = 0;
    return start;
}

// Random display lists of `mode` through `compare`, which runs the plain and the fast
// paths and returns where they differ; returns the lines of the mode the lists held.
template <class Compare>
int compare_random_lists(uint32_t seed, int mode, Compare compare) {
    initimage();
    std::mt19937 random(seed);
    int mode_lines = 0;
    for (int n = 0; n < 200; ++n) {
        const PlayfieldStart start = random_playfield_start(random, mode, mode_lines);
        const int instructions = 1 + static_cast<int>(random() % 12);
        const std::string differs = compare(start, instructions);
        if (!differs.empty()) {
            ADD_FAILURE() << "case " << n << ": " << differs;
            break;
        }
    }
    return mode_lines;
}

TEST(RenderPaths, Mode2ByGlyphsPaintsAsTheGlyphBytesDo) {
    const int lines = compare_random_lists(5200, 0x02, [](const PlayfieldStart &start, int instructions) {
        const Snapshot plain = run_playfield(start, false, instructions);
        if (std::string d = difference(plain, run_playfield(start, true, instructions)); !d.empty()) return d;
        const std::string narrow = difference(plain, run_playfield(start, true, instructions, false));
        return narrow.empty() ? narrow : "eight bytes a cell, " + narrow;
    });
    EXPECT_GT(lines, 2500);
}

// Every mode with a painter by tables (pixel tables, rows that repeat written once, the
// background only where no whole cell covers it) against its plain painter; the colours
// differ from case to case, so a table kept from the case before shows, and each case
// runs several lines, so that the few tables kept for earlier colours are used again; with
// the host's wide vectors, where it has them, and without.
TEST(RenderPaths, ModesByTablePaintAsThePlainPaintersDo) {
    for (const int mode : {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const int lines = compare_random_lists(10 + mode, mode, [](const PlayfieldStart &start, int instructions) {
            playfield_paint_by_table = false;
            const Snapshot plain = run_playfield(start, true, instructions);
            playfield_paint_by_table = true;
            if (std::string d = difference(plain, run_playfield(start, true, instructions)); !d.empty()) return d;
            playfield_wide_vectors = false;
            const std::string narrow = difference(plain, run_playfield(start, true, instructions));
            playfield_wide_vectors = true;
            return narrow.empty() ? narrow : "without wide vectors, " + narrow;
        });
        EXPECT_GT(lines, 2500);
    }
}

// --- players and missiles ----------------------------------------------------------------

// The latch groups of a snapshot taken with pmg_latches, four bytes each.
enum LatchGroup { M2PF_GROUP, P2PF_GROUP, M2PL_GROUP, P2PL_GROUP };

bool latched(const Snapshot &s, LatchGroup group) {
    return std::any_of(s.latches.begin() + 4 * group, s.latches.begin() + 4 * group + 4, [](uint8_t b) { return b != 0; });
}

std::vector<uint8_t> pmg_latches() {
    std::vector<uint8_t> v;
    for (const uint8_t *group : {pmg.M2PF, pmg.P2PF, pmg.M2PL, pmg.P2PL, pmg.pcol}) v.insert(v.end(), group, group + 4);
    return v;
}

struct PmgStart {
    std::vector<uint8_t> image, picture;
    uint8_t pfcol[5];
    struct Call {
        int first, count;
        std::vector<std::pair<uint16_t, uint8_t>> pokes;  // register changes before the call
        int new_playfield_colour = -1;                     // an entry of playfield.pfcol changed before it
        uint8_t colour = 0;
    };
    std::vector<Call> calls;
};

Snapshot run_pmg(const PmgStart &start, bool tables, bool wide_vectors = true) {
    std::memcpy(gameImage, start.image.data(), 65536);
    for (int y = 0; y < PICTURE_HEIGHT; ++y)
        std::memcpy(gfxdest->line[y], start.picture.data() + y * PICTURE_WIDTH, PICTURE_WIDTH);
    std::memcpy(playfield.pfcol, start.pfcol, sizeof playfield.pfcol);
    clear_collision_regs();
    pmg_table_path = tables;
    pmg_wide_vectors = wide_vectors;
    for (const PmgStart::Call &call : start.calls) {
        for (auto [address, value] : call.pokes) gameImage[address] = value;
        if (call.new_playfield_colour >= 0) playfield.pfcol[call.new_playfield_colour] = call.colour;
        pm_line_render(call.first, call.count);
    }
    pmg_table_path = true;
    pmg_wide_vectors = true;
    return snapshot(pmg_latches());
}

// The comparisons' way, the tables' way with the host's wide vectors, and the tables' way
// pair by pair: all three must leave the same picture, memory and latches.
void run_pmg_three_ways(const PmgStart &start, int n, Snapshot &plain) {
    plain = run_pmg(start, false);
    const Snapshot fast = run_pmg(start, true);
    ASSERT_EQ(difference(plain, fast), "") << "case " << n;
    const Snapshot narrow = run_pmg(start, true, false);
    ASSERT_EQ(difference(plain, narrow), "") << "case " << n << ", pair by pair";
}

// Colours drawn from a small pool, so that the picture under the objects, the playfield
// colours, COLBK and the player colours often coincide; positions all over 0-255, so that
// objects are clipped at both edges and wholly off the row; PMBASE pages near the top of
// memory and below the GTIA registers, so that data areas wrap and take in GRAFP/GRAFM;
// calls that run into and past the bottom row; colour changes between calls of one case.
TEST(RenderPaths, PlayersAndMissilesByHitTablesCollideAsTheComparisonsDo) {
    initimage();
    std::mt19937 random(52);
    int player_hits = 0, missile_hits = 0;
    for (int n = 0; n < 300; ++n) {
        std::vector<uint8_t> pool(3 + random() % 6);
        for (uint8_t &c : pool) c = static_cast<uint8_t>(random());
        const auto pick = [&] { return pool[random() % pool.size()]; };
        PmgStart start;
        start.image.resize(65536);
        for (uint8_t &b : start.image) b = static_cast<uint8_t>(random() % 3 ? random() : 0);
        for (int i = 0; i < 4; ++i) start.image[COLPM0 + i] = pick();
        for (int i = 0; i < 5; ++i) start.pfcol[i] = pick();
        start.image[COLPF0 + 3] = pick();
        start.image[DMACTL] = static_cast<uint8_t>(random() | (random() % 4 ? 0x0C : 0));
        start.image[GRACTL] = static_cast<uint8_t>(random());
        start.image[PRIOR] = static_cast<uint8_t>(random());
        start.image[SIZEM] = static_cast<uint8_t>(random());
        for (int i = 0; i < 4; ++i) {
            start.image[HPOSP0 + i] = static_cast<uint8_t>(random());
            start.image[HPOSM0 + i] = static_cast<uint8_t>(random());
            start.image[SIZEP0 + i] = static_cast<uint8_t>(random());
        }
        constexpr uint8_t pages[] = {0xFF, 0xFE, 0xFD, 0xFC, 0xBF, 0xBE, 0xBD, 0xBC, 0xC0};
        start.image[PMBASE] = random() % 3 ? static_cast<uint8_t>(random()) : pages[random() % std::size(pages)];
        random_picture(random, pool);
        start.picture.resize(PICTURE_WIDTH * PICTURE_HEIGHT);
        for (int y = 0; y < PICTURE_HEIGHT; ++y)
            std::memcpy(start.picture.data() + y * PICTURE_WIDTH, gfxdest->line[y], PICTURE_WIDTH);
        const int calls = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < calls; ++c) {
            PmgStart::Call call;
            call.first = static_cast<int>(random() % 320);
            call.count = random() % 10 ? static_cast<int>(random() % 17) : static_cast<int>(random() % 300);
            if (c > 0) {
                for (int p = static_cast<int>(random() % 3); p > 0; --p)
                    call.pokes.emplace_back(static_cast<uint16_t>(COLPM0 + random() % 4), pick());
                if (random() % 2) call.new_playfield_colour = static_cast<int>(random() % 5), call.colour = pick();
            }
            start.calls.push_back(std::move(call));
        }
        Snapshot plain;
        ASSERT_NO_FATAL_FAILURE(run_pmg_three_ways(start, n, plain));
        player_hits += latched(plain, P2PF_GROUP) && latched(plain, P2PL_GROUP);
        missile_hits += latched(plain, M2PF_GROUP) && latched(plain, M2PL_GROUP);
    }
    // The cases reach the collision latches, or the comparison above would prove little.
    EXPECT_GT(player_hits, 50);
    EXPECT_GT(missile_hits, 25);
}

// Objects crowded together, so that missiles overlap each other and the players, and
// graphics that repeat: areas of one byte (a missile the same on every row of a call is
// one run, and runs of one width are painted together), of a few bytes in turn, or
// random; with positions near both edges, every size, single and double line, GRACTL on
// or off, the fifth player, and calls of eight lines mostly, but also of fewer, of more
// than eight and no multiple of eight, and running past the bottom row. Between calls one
// of the registers the missiles' runs depend on may change, or their bytes, so that runs
// kept from the call before are proved to be worked out again.
TEST(RenderPaths, CrowdedAndRepeatingPlayersAndMissilesCollideAsTheComparisonsDo) {
    initimage();
    std::mt19937 random(5201);
    int player_hits = 0, missile_hits = 0, missile_player_hits = 0;
    for (int n = 0; n < 400; ++n) {
        std::vector<uint8_t> pool(3 + random() % 4);
        for (uint8_t &c : pool) c = static_cast<uint8_t>(random());
        const auto pick = [&] { return pool[random() % pool.size()]; };
        PmgStart start;
        start.image.assign(65536, 0);
        const uint8_t page = static_cast<uint8_t>(0x10 + random() % 0x80);
        const uint16_t base = static_cast<uint16_t>(page << 8);
        // Eight stretches of $80 from $100: the double-line areas ($180-$3FF) one each, the
        // single-line missiles ($300-$3FF) and player 0 two each; players 1-3 get copies.
        for (int area = 0; area < 8; ++area) {
            std::vector<uint8_t> bytes(1 + random() % 3);
            for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
            const int kind = static_cast<int>(random() % 4);
            for (int i = 0; i < 0x80; ++i) {
                const uint8_t value = kind == 0   ? bytes[0]
                                      : kind == 1 ? bytes[(i / (1 + bytes.size())) % bytes.size()]
                                      : kind == 2 ? static_cast<uint8_t>(random())
                                                  : static_cast<uint8_t>(random() % 2 ? bytes[0] : 0);
                start.image[base + 0x100 + area * 0x80 + i] = value;
            }
        }
        for (int i = 0; i < 0x300; ++i)
            start.image[base + 0x500 + i] = start.image[base + 0x180 + (i % 0x280)];
        start.image[PMBASE] = page;
        for (int i = 0; i < 4; ++i) start.image[COLPM0 + i] = pick();
        for (int i = 0; i < 5; ++i) start.pfcol[i] = pick();
        start.image[COLPF0 + 3] = pick();
        start.image[DMACTL] = static_cast<uint8_t>((random() % 2 ? 0x10 : 0) | (random() % 8 ? 0x0C : random() & 0x0C));
        start.image[GRACTL] = static_cast<uint8_t>(random() % 4 ? 3 : random() % 4);
        start.image[PRIOR] = static_cast<uint8_t>(random() % 4 ? 0 : 0x10);
        const int sizes = static_cast<int>(random() % 3);  // all one size, two, or any
        const uint8_t size = static_cast<uint8_t>(random() % 4);
        start.image[SIZEM] = sizes == 0 ? static_cast<uint8_t>(size * 0x55)
                             : sizes == 1 ? static_cast<uint8_t>((size * 0x55) ^ (random() % 2 ? 0x0C : 0x30))
                                          : static_cast<uint8_t>(random());
        constexpr int near_edges[] = {40, 44, 46, 47, 48, 49, 50, 52, 200, 224, 230, 232, 234, 236, 238, 239, 240};
        const int centre = random() % 4 ? 48 + static_cast<int>(random() % 190) : near_edges[random() % std::size(near_edges)];
        for (int i = 0; i < 4; ++i) {
            start.image[HPOSP0 + i] = static_cast<uint8_t>(centre + static_cast<int>(random() % 24) - 12);
            start.image[HPOSM0 + i] = static_cast<uint8_t>(centre + static_cast<int>(random() % 12) - 6);
            start.image[SIZEP0 + i] = static_cast<uint8_t>(random());
        }
        random_picture(random, pool);
        start.picture.resize(PICTURE_WIDTH * PICTURE_HEIGHT);
        for (int y = 0; y < PICTURE_HEIGHT; ++y)
            std::memcpy(start.picture.data() + y * PICTURE_WIDTH, gfxdest->line[y], PICTURE_WIDTH);
        constexpr int counts[] = {8, 8, 8, 8, 1, 3, 7, 9, 12, 16, 17, 40};
        const int calls = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < calls; ++c) {
            PmgStart::Call call;
            call.first = random() % 8 ? 8 + static_cast<int>(random() % 240) : 300 + static_cast<int>(random() % 10);
            call.count = counts[random() % std::size(counts)];
            if (c > 0) {
                // One of the registers a call depends on changes between calls, or the missiles'
                // bytes all become another, or nothing does.
                const int m = static_cast<int>(random() % 4);
                const bool single_line = start.image[DMACTL] & 0x10;
                const uint16_t missiles = base + (single_line ? 0x300 : 0x180);
                switch (random() % 8) {
                case 0: call.pokes.emplace_back(static_cast<uint16_t>(COLPM0 + m), pick()); break;
                case 1:
                    call.pokes.emplace_back(static_cast<uint16_t>(HPOSM0 + m),
                                            static_cast<uint8_t>(start.image[HPOSM0 + m] + 1 + random() % 4));
                    break;
                case 2:
                    call.pokes.emplace_back(SIZEM, static_cast<uint8_t>(start.image[SIZEM] ^ (1 + random() % 3) << (2 * m)));
                    break;
                case 3: call.pokes.emplace_back(PRIOR, static_cast<uint8_t>(start.image[PRIOR] ^ 0x10)); break;
                case 4: call.pokes.emplace_back(static_cast<uint16_t>(COLPF0 + 3), pick()); break;
                case 5: {
                    const uint8_t bits = static_cast<uint8_t>(random());
                    for (int i = 0; i < (single_line ? 0x100 : 0x80); ++i)
                        call.pokes.emplace_back(static_cast<uint16_t>(missiles + i), bits);
                    break;
                }
                default: break;
                }
            }
            start.calls.push_back(std::move(call));
        }
        Snapshot plain;
        ASSERT_NO_FATAL_FAILURE(run_pmg_three_ways(start, n, plain));
        player_hits += latched(plain, P2PF_GROUP) && latched(plain, P2PL_GROUP);
        missile_hits += latched(plain, M2PF_GROUP) && latched(plain, M2PL_GROUP);
        for (int m = 0; m < 4; ++m) missile_player_hits += plain.latches[8 + m] != 0;  // pmg.M2PL
    }
    EXPECT_GT(player_hits, 100);
    EXPECT_GT(missile_hits, 100);
    EXPECT_GT(missile_player_hits, 200);
}
// The accurate profile's line drawn by stretches of colour clocks, cut anywhere, with the
// registers left as they are: the same picture, memory and latches as the line drawn whole,
// so that a line a GTIA access splits differs from its neighbours only where the access
// changed something. Colours from a small pool, positions and sizes all over, objects
// clipped at both edges, data by DMA (wrapping at the top of memory) or from the registers.
TEST(RenderPaths, PlayersAndMissilesByStretchesAsTheLineDrawnWhole) {
    initimage();
    std::mt19937 random(5200);
    int hits = 0;
    for (int n = 0; n < 400; ++n) {
        std::vector<uint8_t> pool(3 + random() % 5);
        for (uint8_t &c : pool) c = static_cast<uint8_t>(random());
        const auto pick = [&] { return pool[random() % pool.size()]; };
        PmgStart start;
        start.image.resize(65536);
        for (uint8_t &b : start.image) b = static_cast<uint8_t>(random() % 3 ? random() : 0);
        for (int i = 0; i < 4; ++i) start.image[COLPM0 + i] = pick();
        for (int i = 0; i < 4; ++i) start.image[COLPF0 + i] = start.pfcol[1 + i] = pick();
        start.image[COLBK] = start.pfcol[0] = pick();
        start.image[DMACTL] = static_cast<uint8_t>(random() | (random() % 4 ? 0x0C : 0));
        start.image[GRACTL] = static_cast<uint8_t>(random());
        start.image[PRIOR] = static_cast<uint8_t>(random());
        start.image[SIZEM] = static_cast<uint8_t>(random());
        for (int i = 0; i < 4; ++i) {
            start.image[HPOSP0 + i] = static_cast<uint8_t>(random());
            start.image[HPOSM0 + i] = static_cast<uint8_t>(random());
            start.image[SIZEP0 + i] = static_cast<uint8_t>(random());
        }
        start.image[PMBASE] = random() % 3 ? static_cast<uint8_t>(random()) : 0xFF;
        random_picture(random, pool);
        start.picture.resize(PICTURE_WIDTH * PICTURE_HEIGHT);
        for (int y = 0; y < PICTURE_HEIGHT; ++y)
            std::memcpy(start.picture.data() + y * PICTURE_WIDTH, gfxdest->line[y], PICTURE_WIDTH);
        const int line = 8 + static_cast<int>(random() % 240);
        start.calls.push_back({line, 1, {}});
        const Snapshot whole = run_pmg(start, true);

        std::memcpy(gameImage, start.image.data(), 65536);
        for (int y = 0; y < PICTURE_HEIGHT; ++y)
            std::memcpy(gfxdest->line[y], start.picture.data() + y * PICTURE_WIDTH, PICTURE_WIDTH);
        std::memcpy(playfield.pfcol, start.pfcol, sizeof playfield.pfcol);
        clear_collision_regs();
        pm_beam_start_line(line);
        for (int from = 0; from < PM_LINE_END;) {
            const int to = std::min(PM_LINE_END, from + 1 + static_cast<int>(random() % 96));
            pm_beam_draw(line, from, to);
            from = to;
        }
        ASSERT_EQ(difference(whole, snapshot(pmg_latches())), "") << "case " << n << " line " << line;
        hits += latched(whole, P2PL_GROUP) || latched(whole, M2PL_GROUP);
    }
    EXPECT_GT(hits, 50);  // the cases reach the collision latches
}
}  // namespace
