// The playfield renderer: ANTIC's display-list processor and playfield painter in one.
// Each call of pf_line_render takes the next display-list instruction at `dladdr`, draws
// every picture row of its mode line into `gfxdest` and moves `scanline` past them. The
// beam clock (beam.cpp) calls it 40 cycles into the line where the mode line begins, then
// has pmg.cpp draw players and missiles over it.
//
// The chip registers come straight from the memory image, where the bus stores the
// processor's writes: DMACTL, HSCROL, VSCROL, CHBASE (ANTIC) and COLPF0-3, COLBK, PRIOR (GTIA).
// Background fills and every data pixel are written straight into the picture rows,
// clipped to x 0..383 and rows 0..299.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bus/memory.h"
#include "core/machine.h"
#include "core/video/playfield.h"
#include "core/video/wide_vectors.h"
#include "core/chips/beam.h"
#include "core/state_io.h"

Playfield playfield;
bool mode2_by_glyphs = true;
bool mode2_wide_vectors = true;
bool playfield_paint_by_table = true;

namespace {
constexpr int FILL_RIGHT = 319;  // background fills span x 0..319 whatever the width


constexpr uint8_t DL_DLI = 0x80;
constexpr uint8_t DL_LMS = 0x40;  // JVB on mode 1, part of the row count on mode 0
constexpr uint8_t DL_VSCROLL = 0x20;
constexpr uint8_t DL_HSCROLL = 0x10;

constexpr int TRIG_NONE = 0;
constexpr int TRIG_RUN_START = 1;
constexpr int TRIG_RUN_END = 2;

// Indexed by the width index, DMACTL bits 1-0: none, narrow, normal, wide.
constexpr std::array<int, 4> pfw_start{0, 32, 0, 0};
constexpr std::array<int, 4> hscroll_data_adjust{0, 2, 3, 3};
// Three groups of four by width index; each yields 256, 320 and 384 pixels.
constexpr std::array<int, 12> modebytes{0, 8, 10, 12, 0, 16, 20, 24, 0, 32, 40, 48};
constexpr int GROUP10 = 0;
constexpr int GROUP20 = 4;
constexpr int GROUP40 = 8;
constexpr int MAX_LINE_BYTES = 48;
constexpr int MAX_MODE_LINE_ROWS = 16;  // mode 5 and 7 rows, the tallest a mode's height gives

// One mode line as the painters see it.
struct ModeLine {
    int y;           // first picture row
    int rows;        // picture rows to draw
    int glyph_row;   // glyph row shown on the first picture row (scrolled modes)
    int x;           // picture x of the first data byte
    int count;       // data bytes
    uint16_t chbase;
    uint8_t prior;
    std::array<uint8_t, MAX_LINE_BYTES> data;
};

using Painter = void (*)(const ModeLine &);

struct Mode {
    int height;
    int group;
    bool scrollable;  // modes 2, 4, 5, 6 take their row count from the scroll state
    bool fills;       // a COLBK background over the line's rows
    Painter paint;    // null: the data bytes are consumed and nothing is drawn
};

void put_run(uint8_t *row, int x, int width, uint8_t colour) {
    for (int end = x + width; x < end; ++x)
        if (static_cast<unsigned>(x) < PICTURE_WIDTH) row[x] = colour;
}

bool inside_row(int x, int width) { return x >= 0 && x + width <= PICTURE_WIDTH; }

// For each byte, an 8-pixel mask with $FF in the pixel of every set bit (bit 7 leftmost,
// in memory order), so that a cell of 1-pixel-wide bits is one masked 64-bit store.
constexpr std::array<uint64_t, 256> pixel_masks = [] {
    std::array<uint64_t, 256> masks{};
    for (int bits = 0; bits < 256; ++bits)
        for (int pixel = 0; pixel < 8; ++pixel)
            if ((bits >> (7 - pixel)) & 1) {
                const int byte = std::endian::native == std::endian::little ? pixel : 7 - pixel;
                masks[bits] |= uint64_t{0xFF} << (8 * byte);
            }
    return masks;
}();

[[gnu::always_inline]] inline void put_eight_masked(uint8_t *p, uint8_t bits, uint8_t colour) {
    const uint64_t mask = pixel_masks[bits];
    uint64_t pixels;
    std::memcpy(&pixels, p, sizeof pixels);
    pixels = (pixels & ~mask) | (colour * UINT64_C(0x0101010101010101) & mask);
    std::memcpy(p, &pixels, sizeof pixels);
}

// Each bit of a byte repeated WIDTH times, bit 7's copies leftmost (highest): the bits of
// WIDTH consecutive 8-pixel cells.
template <int WIDTH>
constexpr std::array<uint32_t, 256> widened_bits = [] {
    std::array<uint32_t, 256> wide{};
    for (int bits = 0; bits < 256; ++bits)
        for (int bit = 0; bit < 8; ++bit)
            if ((bits >> bit) & 1) wide[bits] |= ((uint32_t{1} << WIDTH) - 1) << (bit * WIDTH);
    return wide;
}();

// Eight 1-bit pixels of WIDTH, bit 7 leftmost; clear bits keep what the row holds.
template <int WIDTH>
[[gnu::always_inline]] inline void put_set_bits(uint8_t *row, int x, uint8_t bits, uint8_t colour) {
    if (!bits) return;
    if (WIDTH == 1 && inside_row(x, 8)) {
        put_eight_masked(row + x, bits, colour);
        return;
    }
    if ((WIDTH == 2 || WIDTH == 4) && inside_row(x, 8 * WIDTH)) {
        const uint32_t wide = widened_bits<WIDTH>[bits];
        for (int cell = 0; cell < WIDTH; ++cell)
            put_eight_masked(row + x + 8 * cell, static_cast<uint8_t>(wide >> (8 * (WIDTH - 1 - cell))), colour);
        return;
    }
    if (inside_row(x, 8 * WIDTH)) {
        // Branch-free: glyph bits are too irregular for the branch predictor.
        uint8_t *p = row + x;
        for (int bit = 7; bit >= 0; --bit, p += WIDTH) {
            const uint8_t keep = static_cast<uint8_t>(((bits >> bit) & 1) - 1);  // $FF for a clear bit
            for (int i = 0; i < WIDTH; ++i) p[i] = static_cast<uint8_t>((p[i] & keep) | (colour & ~keep));
        }
        return;
    }
    for (int bit = 7; bit >= 0; --bit, x += WIDTH)
        if ((bits >> bit) & 1) put_run(row, x, WIDTH, colour);
}

// Four 2-bit pixels of WIDTH, bits 7-6 leftmost, in COLBK, COLPF0, COLPF1, COLPF2.
template <int WIDTH>
void put_two_bit_pixels(uint8_t *row, int x, uint8_t bits) {
    if (inside_row(x, 4 * WIDTH)) {
        uint8_t *p = row + x;
        for (int shift = 6; shift >= 0; shift -= 2, p += WIDTH) {
            const uint8_t colour = pfcol[(bits >> shift) & 3];
            for (int i = 0; i < WIDTH; ++i) p[i] = colour;
        }
        return;
    }
    for (int shift = 6; shift >= 0; shift -= 2, x += WIDTH) put_run(row, x, WIDTH, pfcol[(bits >> shift) & 3]);
}

uint8_t glyph_byte(const ModeLine &line, uint8_t code, int glyph_row) {
    const uint16_t glyph = static_cast<uint16_t>(line.chbase + code * 8);
    return gameImage[static_cast<uint16_t>(glyph + glyph_row)];
}

// --- character modes -----------------------------------------------------------------

void paint_four_colour_glyph(uint8_t *row, int x, uint8_t, uint8_t glyph) { put_two_bit_pixels<2>(row, x, glyph); }

[[gnu::always_inline]] inline void paint_wide_glyph(uint8_t *row, int x, uint8_t code, uint8_t glyph) {
    put_set_bits<2>(row, x, glyph, pfcol[1 + (code >> 6)]);
}

// Picture row k of the line shows glyph row glyph_row + (k >> ROW_SHIFT).
template <uint8_t CODE_MASK, int ROW_SHIFT, int PIXELS_PER_BYTE, void (*PAINT)(uint8_t *, int, uint8_t, uint8_t)>
void paint_characters(const ModeLine &line) {
    for (int k = 0; k < line.rows; ++k) {
        uint8_t *row = picture_row(line.y + k);
        if (!row) continue;
        const int glyph_row = line.glyph_row + (k >> ROW_SHIFT);
        int x = line.x;
        for (int i = 0; i < line.count; ++i, x += PIXELS_PER_BYTE) {
            const uint8_t code = line.data[i];
            PAINT(row, x, code, glyph_byte(line, code & CODE_MASK, glyph_row));
        }
    }
}

// Mode 2, the busiest: the glyph addresses and inverse flags are worked out once per mode
// line, and the row is painted from locals (stores through the row pointer could otherwise
// alias every global read). The line's background is drawn here too: the cells that lie
// wholly inside the filled span x 0..319 are written whole, background and glyph at once;
// the rest of the span is filled first and any other cell is masked over what the row
// holds, as on the other modes.
void paint_mode2(const ModeLine &line) {
    const uint8_t *image = gameImage;
    const uint8_t background = pfcol[0];
    const uint8_t colour = pfcol[2];
    const uint64_t background_bytes = background * UINT64_C(0x0101010101010101);
    const uint64_t colour_bytes = colour * UINT64_C(0x0101010101010101);
    const int count = line.count;
    std::array<uint16_t, MAX_LINE_BYTES> glyph_at;
    std::array<uint8_t, MAX_LINE_BYTES> inverse;
    for (int i = 0; i < count; ++i) {
        const uint8_t code = line.data[i];
        glyph_at[i] = static_cast<uint16_t>(line.chbase + (code & 0x7F) * 8);
        inverse[i] = (code & 0x80) ? 0xFF : 0x00;
    }
    // Cells [0, whole) lie inside the filled span, from x = line.x on (never left of 0).
    const int fill_end = FILL_RIGHT + 1;
    const int whole = line.x + 8 <= fill_end ? std::min(count, (fill_end - line.x) / 8) : 0;
    const int whole_start = whole ? line.x : fill_end, whole_end = whole ? line.x + 8 * whole : fill_end;
    for (int k = 0; k < line.rows; ++k) {
        uint8_t *row = picture_row(line.y + k);
        if (!row) continue;
        std::memset(row, background, whole_start);
        std::memset(row + whole_end, background, fill_end - whole_end);
        const int glyph_row = line.glyph_row + k;
        uint8_t *p = row + line.x;
        for (int i = 0; i < whole; ++i, p += 8) {
            const uint8_t bits = image[static_cast<uint16_t>(glyph_at[i] + glyph_row)] ^ inverse[i];
            const uint64_t pixels = background_bytes ^ ((background_bytes ^ colour_bytes) & pixel_masks[bits]);
            std::memcpy(p, &pixels, sizeof pixels);
        }
        for (int i = whole; i < count; ++i) {
            const uint8_t bits = image[static_cast<uint16_t>(glyph_at[i] + glyph_row)] ^ inverse[i];
            put_set_bits<1>(row, line.x + 8 * i, bits, colour);
        }
    }
}

// The same rows by whole glyphs: each cell's eight glyph bytes are read once per mode line
// (a glyph starts on a multiple of 8, so its bytes never wrap past $FFFF) and turned into
// eight rows of cell bits, one byte a cell; a picture row is then painted from them, a cell
// at a time by the pixel masks. Lines that show glyph rows past the eighth (the end of a
// scrolled run) go the way above.
constexpr int GLYPH_ROWS = 8;
constexpr int CELLS_A_GROUP = 16;


// Row r of the glyph of cell i, inverted for an inverse character, at [r][i].
using CellBits = std::array<std::array<uint8_t, MAX_LINE_BYTES>, GLYPH_ROWS>;

void gather_cell_bits(const ModeLine &line, const uint8_t *image, CellBits &cell_bits) {
#if defined(__SSE2__)
    // Sixteen glyphs of eight bytes turned into eight rows of sixteen: bytes, words,
    // double words, then quad words of cells interleaved, each step halving the rows a
    // vector holds and doubling its cells. The last group is made whole with code 0,
    // whose bits are never painted.
    std::array<uint8_t, MAX_LINE_BYTES> padded_codes{};
    std::memcpy(padded_codes.data(), line.data.data(), line.count);
    static_assert(MAX_LINE_BYTES % CELLS_A_GROUP == 0);
    for (int i = 0; i < line.count; i += CELLS_A_GROUP) {
        const uint8_t *codes = padded_codes.data() + i;
        // The sixteen glyph addresses at once, in 16-bit lanes (which wrap as the address
        // does): CHBASE + (code & $7F) * 8.
        const __m128i code_vector = _mm_loadu_si128(reinterpret_cast<const __m128i *>(codes));
        const __m128i glyph_codes = _mm_and_si128(code_vector, _mm_set1_epi8(0x7F));
        const __m128i chbase = _mm_set1_epi16(static_cast<int16_t>(line.chbase));
        const __m128i low_addresses =
            _mm_add_epi16(chbase, _mm_slli_epi16(_mm_unpacklo_epi8(glyph_codes, _mm_setzero_si128()), 3));
        const __m128i high_addresses =
            _mm_add_epi16(chbase, _mm_slli_epi16(_mm_unpackhi_epi8(glyph_codes, _mm_setzero_si128()), 3));
        const auto glyph = [image](int address) {
            return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(image + address));
        };
        __m128i pairs[8];  // cells 2j and 2j+1, row by row
        pairs[0] = _mm_unpacklo_epi8(glyph(_mm_extract_epi16(low_addresses, 0)), glyph(_mm_extract_epi16(low_addresses, 1)));
        pairs[1] = _mm_unpacklo_epi8(glyph(_mm_extract_epi16(low_addresses, 2)), glyph(_mm_extract_epi16(low_addresses, 3)));
        pairs[2] = _mm_unpacklo_epi8(glyph(_mm_extract_epi16(low_addresses, 4)), glyph(_mm_extract_epi16(low_addresses, 5)));
        pairs[3] = _mm_unpacklo_epi8(glyph(_mm_extract_epi16(low_addresses, 6)), glyph(_mm_extract_epi16(low_addresses, 7)));
        pairs[4] = _mm_unpacklo_epi8(glyph(_mm_extract_epi16(high_addresses, 0)), glyph(_mm_extract_epi16(high_addresses, 1)));
        pairs[5] = _mm_unpacklo_epi8(glyph(_mm_extract_epi16(high_addresses, 2)), glyph(_mm_extract_epi16(high_addresses, 3)));
        pairs[6] = _mm_unpacklo_epi8(glyph(_mm_extract_epi16(high_addresses, 4)), glyph(_mm_extract_epi16(high_addresses, 5)));
        pairs[7] = _mm_unpacklo_epi8(glyph(_mm_extract_epi16(high_addresses, 6)), glyph(_mm_extract_epi16(high_addresses, 7)));
        __m128i quads[8];  // [0..3]: rows 0-3 of cells 4j..4j+3; [4..7]: rows 4-7
        for (int j = 0; j < 4; ++j) {
            quads[j] = _mm_unpacklo_epi16(pairs[2 * j], pairs[2 * j + 1]);
            quads[4 + j] = _mm_unpackhi_epi16(pairs[2 * j], pairs[2 * j + 1]);
        }
        const __m128i inverse = _mm_cmplt_epi8(code_vector, _mm_setzero_si128());
        for (int half = 0; half < 2; ++half) {
            const __m128i *q = quads + 4 * half;
            // Two rows of cells 0-7 and of cells 8-15, for rows 4*half + 0,1 and + 2,3.
            const __m128i low_0 = _mm_unpacklo_epi32(q[0], q[1]), high_0 = _mm_unpacklo_epi32(q[2], q[3]);
            const __m128i low_2 = _mm_unpackhi_epi32(q[0], q[1]), high_2 = _mm_unpackhi_epi32(q[2], q[3]);
            const int r = 4 * half;
            const auto store = [&](int row, __m128i v) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(cell_bits[row].data() + i), _mm_xor_si128(v, inverse));
            };
            store(r, _mm_unpacklo_epi64(low_0, high_0));
            store(r + 1, _mm_unpackhi_epi64(low_0, high_0));
            store(r + 2, _mm_unpacklo_epi64(low_2, high_2));
            store(r + 3, _mm_unpackhi_epi64(low_2, high_2));
        }
    }
#else
    for (int i = 0; i < line.count; ++i) {
        const uint8_t code = line.data[i];
        const uint8_t *glyph = image + static_cast<uint16_t>(line.chbase + (code & 0x7F) * 8);
        const uint8_t inverse = (code & 0x80) ? 0xFF : 0x00;
        for (int r = 0; r < GLYPH_ROWS; ++r) cell_bits[r][i] = glyph[r] ^ inverse;
    }
#endif
}

#if defined(KIV_HAVE_AVX2)
// The whole cells of every row of the line, eight a step in two 32-byte vectors: the
// cells' bits spread over their pixels (a byte shuffle from the eight bits bytes), each
// pixel's own bit tested, and the two colours blended by the masks that gives. Returns the
// cells painted on each row, a multiple of eight; the rest of each row is left as it is.
[[gnu::target("avx2")]] int paint_whole_cells_avx2(const ModeLine &line, const CellBits &cell_bits, int whole,
                                                  uint8_t background, uint8_t colour) {
    const int cells = whole & ~7;
    if (cells == 0) return 0;
    // Lane by lane (a shuffle stays within its 128-bit lane): cells 0-1 | 2-3, then 4-5 | 6-7.
    const __m256i first_four = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                                2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i last_four = _mm256_add_epi8(first_four, _mm256_set1_epi8(4));
    const __m256i pixel_bit = _mm256_set1_epi64x(static_cast<int64_t>(UINT64_C(0x0102040810204080)));
    const __m256i background_vector = _mm256_set1_epi8(static_cast<char>(background));
    const __m256i colour_vector = _mm256_set1_epi8(static_cast<char>(colour));
    for (int k = 0; k < line.rows; ++k) {
        uint8_t *row = picture_row(line.y + k);
        if (!row) continue;
        const uint8_t *bits = cell_bits[line.glyph_row + k].data();
        uint8_t *p = row + line.x;
#pragma GCC unroll 6
        for (int i = 0; i < cells; i += 8) {
            int64_t eight;
            std::memcpy(&eight, bits + i, sizeof eight);
            const __m256i eight_cells = _mm256_set1_epi64x(eight);
            for (int half = 0; half < 2; ++half) {
                const __m256i spread = _mm256_shuffle_epi8(eight_cells, half ? last_four : first_four);
                const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, pixel_bit), pixel_bit);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 8 * i + 32 * half),
                                    _mm256_blendv_epi8(background_vector, colour_vector, set));
            }
        }
    }
    return cells;
}
#endif

void paint_mode2_by_glyphs(const ModeLine &line) {
    if (line.glyph_row + line.rows > GLYPH_ROWS) {
        paint_mode2(line);
        return;
    }
    const uint8_t *image = gameImage;
    const uint8_t background = pfcol[0];
    const uint8_t colour = pfcol[2];
    const uint64_t background_bytes = background * UINT64_C(0x0101010101010101);
    const uint64_t difference_bytes = background_bytes ^ colour * UINT64_C(0x0101010101010101);
    const int count = line.count;
    CellBits cell_bits;
    gather_cell_bits(line, image, cell_bits);
    const int fill_end = FILL_RIGHT + 1;
    const int whole = line.x + 8 <= fill_end ? std::min(count, (fill_end - line.x) / 8) : 0;
    const int whole_start = whole ? line.x : fill_end, whole_end = whole ? line.x + 8 * whole : fill_end;
    // The cells the wide vectors paint first; they and the rest of each row never overlap.
    int first_cell = 0;
#if defined(KIV_HAVE_AVX2)
    if (mode2_wide_vectors && host_has_avx2) first_cell = paint_whole_cells_avx2(line, cell_bits, whole, background, colour);
#endif
    if (first_cell == count && whole_start == 0 && whole_end == fill_end) return;  // nothing left on any row
    for (int k = 0; k < line.rows; ++k) {
        uint8_t *row = picture_row(line.y + k);
        if (!row) continue;
        if (whole_start > 0) std::memset(row, background, whole_start);
        if (whole_end < fill_end) std::memset(row + whole_end, background, fill_end - whole_end);
        const uint8_t *bits = cell_bits[line.glyph_row + k].data();
        uint8_t *p = row + line.x;
        // Eight cells a step, each one look-up and a masked blend of the two colours; the
        // compiler pairs the cells into vector stores where it can.
        int i = first_cell;
        for (; i + 8 <= whole; i += 8) {
            const uint64_t a = background_bytes ^ (difference_bytes & pixel_masks[bits[i]]);
            const uint64_t b = background_bytes ^ (difference_bytes & pixel_masks[bits[i + 1]]);
            const uint64_t c = background_bytes ^ (difference_bytes & pixel_masks[bits[i + 2]]);
            const uint64_t d = background_bytes ^ (difference_bytes & pixel_masks[bits[i + 3]]);
            const uint64_t e = background_bytes ^ (difference_bytes & pixel_masks[bits[i + 4]]);
            const uint64_t f = background_bytes ^ (difference_bytes & pixel_masks[bits[i + 5]]);
            const uint64_t g = background_bytes ^ (difference_bytes & pixel_masks[bits[i + 6]]);
            const uint64_t h = background_bytes ^ (difference_bytes & pixel_masks[bits[i + 7]]);
            std::memcpy(p + 8 * i, &a, sizeof a);
            std::memcpy(p + 8 * i + 8, &b, sizeof b);
            std::memcpy(p + 8 * i + 16, &c, sizeof c);
            std::memcpy(p + 8 * i + 24, &d, sizeof d);
            std::memcpy(p + 8 * i + 32, &e, sizeof e);
            std::memcpy(p + 8 * i + 40, &f, sizeof f);
            std::memcpy(p + 8 * i + 48, &g, sizeof g);
            std::memcpy(p + 8 * i + 56, &h, sizeof h);
        }
        for (; i < whole; ++i) {
            const uint64_t pixels = background_bytes ^ (difference_bytes & pixel_masks[bits[i]]);
            std::memcpy(p + 8 * i, &pixels, sizeof pixels);
        }
        for (; i < count; ++i) put_set_bits<1>(row, line.x + 8 * i, bits[i], colour);
    }
}

void paint_mode2_chosen(const ModeLine &line) {
    if (mode2_by_glyphs) paint_mode2_by_glyphs(line);
    else paint_mode2(line);
}

// --- bitmap modes: every pixel is as tall as the mode line -------------------------------

template <int WIDTH>
void paint_two_bit_byte(uint8_t *row, int x, uint8_t bits) { put_two_bit_pixels<WIDTH>(row, x, bits); }

template <int WIDTH, int COLOUR_INDEX>
void paint_one_bit_byte(uint8_t *row, int x, uint8_t bits) { put_set_bits<WIDTH>(row, x, bits, pfcol[COLOUR_INDEX]); }

template <int PIXELS_PER_BYTE, void (*PAINT)(uint8_t *, int, uint8_t)>
void paint_bitmap(const ModeLine &line) {
    for (int k = 0; k < line.rows; ++k) {
        uint8_t *row = picture_row(line.y + k);
        if (!row) continue;
        int x = line.x;
        for (int i = 0; i < line.count; ++i, x += PIXELS_PER_BYTE) PAINT(row, x, line.data[i]);
    }
}

// Mode A, four 4-pixel pixels a byte over four rows, all alike. The table of each byte's
// 16 pixels is made again only when the four colours differ from those it was made with,
// which on most screens is once a frame or less; every row of the line is the first
// one's pixels, copied. A line that runs off the row is painted the plain way.
struct TwoBitTable {
    bool made = false;
    std::array<uint8_t, 4> colours{};
    std::array<std::array<uint8_t, 16>, 256> pixels;
};
TwoBitTable mode_a_table;

void mode_a_table_make() {
    const std::array<uint8_t, 4> colours{pfcol[0], pfcol[1], pfcol[2], pfcol[3]};
    if (mode_a_table.made && mode_a_table.colours == colours) return;
    for (int bits = 0; bits < 256; ++bits)
        for (int pixel = 0; pixel < 4; ++pixel)
            std::memset(mode_a_table.pixels[bits].data() + 4 * pixel, colours[(bits >> (6 - 2 * pixel)) & 3], 4);
    mode_a_table.colours = colours;
    mode_a_table.made = true;
}

void paint_mode_a(const ModeLine &line) {
    const int span = 16 * line.count;
    if (!playfield_paint_by_table || !inside_row(line.x, span)) {
        paint_bitmap<16, paint_two_bit_byte<4>>(line);
        return;
    }
    mode_a_table_make();
    const uint8_t *first = nullptr;
    for (int k = 0; k < line.rows; ++k) {
        uint8_t *row = picture_row(line.y + k);
        if (!row) continue;
        uint8_t *p = row + line.x;
        if (first) {
            std::memcpy(p, first, span);
            continue;
        }
        for (int i = 0; i < line.count; ++i, p += 16) std::memcpy(p, mode_a_table.pixels[line.data[i]].data(), 16);
        first = row + line.x;
    }
}

// Mode 15 by the GTIA mode in PRIOR bits 7-6. 01: sixteen luminances of COLBK's hue.
// 10 and 11 follow the console's nine-colour and sixteen-hue modes: each nibble is a
// 4-pixel run; 10 picks a colour register (0-3 COLPM0-3, 4-7 COLPF0-3, 8-11 COLBK,
// 12-15 COLPF0-3 again), 11 puts the nibble in the hue with COLBK's luminance.
uint8_t nine_colour(uint8_t nibble) {
    constexpr std::array<uint16_t, 16> registers{COLPM0, COLPM0 + 1, COLPM0 + 2, COLPM0 + 3, COLPF0, COLPF1, COLPF2, COLPF3,
                                                 COLBK,  COLBK,  COLBK,  COLBK,  COLPF0, COLPF1, COLPF2, COLPF3};
    return gameImage[registers[nibble]];
}

void paint_mode15(const ModeLine &line) {
    uint8_t *row = picture_row(line.y);
    if (!row) return;
    const int gtia_mode = line.prior >> 6;
    if (gtia_mode == 0) {
        std::memset(row, pfcol[0], FILL_RIGHT + 1);
        paint_bitmap<8, paint_one_bit_byte<1, 2>>(line);
        return;
    }
    int x = line.x;
    for (int i = 0; i < line.count; ++i, x += 8) {
        const uint8_t high = line.data[i] >> 4;
        const uint8_t low = line.data[i] & 0x0F;
        uint8_t left, right;
        if (gtia_mode == 1) {
            left = (pfcol[0] & 0xFE) | high;
            right = (pfcol[0] & 0xFE) | low;
        } else if (gtia_mode == 2) {
            left = nine_colour(high);
            right = nine_colour(low);
        } else {
            left = static_cast<uint8_t>(high << 4) | (pfcol[0] & 0x0F);
            right = static_cast<uint8_t>(low << 4) | (pfcol[0] & 0x0F);
        }
        put_run(row, x, 4, left);
        put_run(row, x + 4, 4, right);
    }
}

// Indexed by the mode, bits 3-0 of the instruction; 0 and 1 are handled apart.
constexpr std::array<Mode, 16> modes{{
    {},
    {},
    {8, GROUP40, true, false, paint_mode2_chosen},  // draws its own background
    {10, GROUP40, false, true, nullptr},
    {8, GROUP40, true, false, paint_characters<0x7F, 0, 8, paint_four_colour_glyph>},
    {16, GROUP40, true, false, paint_characters<0x3F, 1, 8, paint_four_colour_glyph>},
    {8, GROUP20, true, true, paint_characters<0x3F, 0, 16, paint_wide_glyph>},
    {16, GROUP20, false, true, paint_characters<0x3F, 1, 16, paint_wide_glyph>},
    {8, GROUP10, false, false, paint_bitmap<32, paint_two_bit_byte<8>>},
    {4, GROUP10, false, true, paint_bitmap<32, paint_one_bit_byte<4, 2>>},
    {4, GROUP20, false, false, paint_mode_a},
    {2, GROUP20, false, true, paint_bitmap<16, paint_one_bit_byte<2, 1>>},
    {1, GROUP20, false, true, paint_bitmap<16, paint_one_bit_byte<2, 1>>},
    {2, GROUP40, false, false, paint_bitmap<8, paint_two_bit_byte<2>>},
    {1, GROUP40, false, false, paint_bitmap<8, paint_two_bit_byte<2>>},
    {1, GROUP40, false, false, paint_mode15},  // its fill depends on PRIOR
}};


uint8_t next_display_list_byte() { return gameImage[dladdr++]; }

// The last mode line painted, as it was painted, for pf_repaint: its painter and its line,
// or only its background rows (blank and jump lines).
struct PaintedLine {
    bool valid = false;
    const Mode *mode = nullptr;  // null: background rows only
    ModeLine line;
};
PaintedLine painted;

// Picture pixels a data byte of the painted line covers: 320 pixels across at normal width.
int painted_pixels_per_byte() {
    constexpr int NORMAL = 2;
    return (FILL_RIGHT + 1) / modebytes[painted.mode->group + NORMAL];
}

void latch_colours() {
    pfcol[0] = gameImage[COLBK];
    pfcol[1] = gameImage[COLPF0];
    pfcol[2] = gameImage[COLPF1];
    pfcol[3] = gameImage[COLPF2];
    pfcol[4] = gameImage[COLPF3];
}

void note_background_rows(int y, int rows) {
    painted.valid = rows > 0;
    painted.mode = nullptr;
    painted.line.y = y;
    painted.line.rows = rows;
}

void fill_background(int y, int rows) {
    for (int k = std::max(y, 0), end = std::min(y + rows, PICTURE_HEIGHT); k < end; ++k)
        std::memset(gfxdest->line[k], pfcol[0], FILL_RIGHT + 1);
}

void update_scroll_state(uint8_t instruction, int mode) {
    scrolltrig = TRIG_NONE;
    if (instruction & DL_VSCROLL) {
        if (mode != 0 && vscroll == 0) {
            scrolltrig = TRIG_RUN_START;
            vscroll = 1;
        }
    } else if (vscroll == 1) {
        scrolltrig = TRIG_RUN_END;
        vscroll = 0;
    }
}

// Carries out one display-list instruction; false when it was a mode line of no rows.
bool process_instruction() {
    dli = 0;
    const uint16_t chbase = static_cast<uint16_t>(gameImage[CHBASE] << 8);
    latch_colours();
    painted.valid = false;
    int width = gameImage[DMACTL] & 3;
    int x = pfw_start[width];

    const uint8_t instruction = next_display_list_byte();
    const int mode = instruction & 0x0F;
    if (instruction & DL_DLI) dli = -1;
    if (instruction & DL_HSCROLL) {
        x += 2 * (gameImage[HSCROL] & 0x0F);
        width = hscroll_data_adjust[width];
    }
    update_scroll_state(instruction, mode);

    bool drew_rows = true;
    if (mode == 0) {
        const int rows = ((instruction >> 4) & 7) + 1;
        fill_background(scanline, rows);
        note_background_rows(scanline, rows);
        scanline += rows;
    } else if (mode == 1) {
        if (instruction & DL_LMS) {
            dladdr = image_word(dladdr);
            scanline = 0;
        } else {
            fill_background(scanline, 1);
            note_background_rows(scanline, 1);
            scanline += 1;
            dladdr = image_word(dladdr);
        }
    } else {
        const Mode &m = modes[mode];
        if (instruction & DL_LMS) {
            scanaddr = image_word(dladdr);
            dladdr += 2;
        }
        ModeLine line;
        line.y = scanline;
        line.rows = m.height;
        line.glyph_row = 0;
        if (m.scrollable) {
            const int vscrol = gameImage[VSCROL];
            if (scrolltrig == TRIG_RUN_START) {
                line.glyph_row = vscrol;
                line.rows = m.height - vscrol;
            } else if (scrolltrig == TRIG_RUN_END) {
                line.rows = vscrol;
            }
        }
        line.x = x;
        line.count = modebytes[m.group + width];
        line.chbase = chbase;
        line.prior = gameImage[PRIOR];
        if (scanaddr + line.count <= 0x10000) {
            std::memcpy(line.data.data(), gameImage + scanaddr, line.count);
            scanaddr = static_cast<uint16_t>(scanaddr + line.count);
        } else {
            for (int i = 0; i < line.count; ++i) line.data[i] = gameImage[scanaddr++];
        }

        if (line.rows > 0) {
            if (m.fills) fill_background(line.y, line.rows);
            if (m.paint) m.paint(line);
            painted.valid = true;
            painted.mode = &m;
            painted.line = line;
            scanline += line.rows;
        } else {
            drew_rows = false;  // the row count never moves the picture backwards
        }
    }
    if (dli == -1) next_dli = scanline - 1;
    return drew_rows;
}
}  // namespace

// A scrolled line whose row count comes out zero or less takes no rows: the instruction
// after it is carried out in the same call, on the same row, so the rest of the display
// list still appears in this frame. At most one such line can come in a row (a run's
// start needs VSCROL >= 8, its end VSCROL 0), so the bound is never reached.
void pf_line_render() {
    for (int attempt = 0; attempt < 4; ++attempt)
        if (process_instruction()) return;
}

bool pf_repaint(int first_row, int x) {
    const ModeLine &line = painted.line;
    if (!painted.valid || first_row < line.y || first_row >= line.y + line.rows) return false;
    static std::array<std::array<uint8_t, PICTURE_WIDTH>, MAX_MODE_LINE_ROWS> kept;
    const int kept_rows = first_row - line.y + 1;
    if (kept_rows > MAX_MODE_LINE_ROWS) return false;  // a line VSCROL's whole byte made taller
    // Nothing to paint again when the write comes after the last pixel of the line's last
    // row (a DLI's write after WSYNC): the background fill's right edge, or the data's.
    const int right = painted.mode ? std::max(FILL_RIGHT + 1, line.x + line.count * painted_pixels_per_byte()) : FILL_RIGHT + 1;
    if (kept_rows == line.rows && x >= right) return true;
    for (int k = 0; k < kept_rows; ++k)
        if (const uint8_t *row = picture_row(line.y + k)) std::memcpy(kept[k].data(), row, PICTURE_WIDTH);
    latch_colours();
    if (!painted.mode) {
        fill_background(line.y, line.rows);
    } else {
        ModeLine now = line;
        now.prior = gameImage[PRIOR];
        if (painted.mode->fills) fill_background(now.y, now.rows);
        if (painted.mode->paint) painted.mode->paint(now);
    }
    for (int k = 0; k < kept_rows; ++k) {
        uint8_t *row = picture_row(line.y + k);
        if (!row) continue;
        const int keep = k + 1 < kept_rows ? PICTURE_WIDTH : std::clamp(x, 0, PICTURE_WIDTH);
        std::memcpy(row, kept[k].data(), keep);
    }
    return true;
}

void playfield_save_state(StateWriter &out) { state_section_save(out, playfield); }

bool playfield_load_state(StateReader &in, bool apply) { return state_section_load(in, apply, playfield); }
