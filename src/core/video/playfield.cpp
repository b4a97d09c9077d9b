// The playfield renderer: ANTIC's display-list processor and playfield painter in one.
// Each call of pf_line_render takes the next display-list instruction at `beam.dladdr`, draws
// every picture row of its mode line into `gfxdest` and moves `beam.scanline` past them. The
// beam clock (beam.cpp) calls it 40 cycles into the line where the mode line begins, then
// has pmg.cpp draw players and missiles over it.
//
// The chip registers come straight from the memory image, where the bus stores the
// processor's writes: DMACTL, HSCROL, VSCROL, CHBASE (ANTIC) and COLPF0-3, COLBK, PRIOR (GTIA);
// CHACTL too in the accurate profile (the standard one draws as if it held 2).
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
bool playfield_wide_vectors = true;

namespace {
constexpr int FILL_RIGHT = 319;  // background fills span x 0..319 whatever the width


constexpr uint8_t DL_DLI = 0x80;
constexpr uint8_t DL_LMS = 0x40;  // JVB on mode 1, part of the row count on mode 0
constexpr uint8_t DL_VSCROLL = 0x20;
constexpr uint8_t DL_HSCROLL = 0x10;

// CHACTL's bits: a character code with bit 7 set (mode 2) has its glyph bits blanked, then
// inverted; every character mode shows its glyph rows upside down (the low three bits of
// the row counter inverted).
constexpr uint8_t CHACTL_BLANK = 0x01;
constexpr uint8_t CHACTL_INVERT = 0x02;
constexpr uint8_t CHACTL_REFLECT = 0x04;
// What the standard profile draws whatever the register holds: bit 7 inverts.
constexpr uint8_t CHACTL_STANDARD = CHACTL_INVERT;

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
    uint8_t chactl;  // CHACTL's three bits as the line is drawn
    std::array<uint8_t, MAX_LINE_BYTES> data;
};

using Painter = void (*)(const ModeLine &);

struct Mode {
    int height;
    int group;
    bool scrollable;  // modes 2, 4, 5, 6 take their row count from the scroll state
    bool fills;       // a COLBK background over the line's rows
    Painter paint;    // null: the data bytes are consumed and nothing is drawn
    // The same rows by tables of pixels, rows that repeat painted once: the background
    // fill included, written only where the data does not cover it. Null: `paint` only.
    Painter paint_by_table = nullptr;
};

void put_run(uint8_t *row, int x, int width, uint8_t colour) {
    for (int end = x + width; x < end; ++x)
        if (static_cast<unsigned>(x) < PICTURE_WIDTH) row[x] = colour;
}

bool inside_row(int x, int width) { return x >= 0 && x + width <= PICTURE_WIDTH; }

void fill_background(int y, int rows) {
    for (int k = std::max(y, 0), end = std::min(y + rows, PICTURE_HEIGHT); k < end; ++k)
        std::memset(gfxdest->line[k], playfield.pfcol[0], FILL_RIGHT + 1);
}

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
            const uint8_t colour = playfield.pfcol[(bits >> shift) & 3];
            for (int i = 0; i < WIDTH; ++i) p[i] = colour;
        }
        return;
    }
    for (int shift = 6; shift >= 0; shift -= 2, x += WIDTH) put_run(row, x, WIDTH, playfield.pfcol[(bits >> shift) & 3]);
}

// The row of the glyph that a line's glyph row shows: the same, or upside down by CHACTL.
int reflected_row(const ModeLine &line, int glyph_row) { return line.chactl & CHACTL_REFLECT ? glyph_row ^ 7 : glyph_row; }

uint8_t glyph_byte(const ModeLine &line, uint8_t code, int glyph_row) {
    const uint16_t glyph = static_cast<uint16_t>(line.chbase + code * 8);
    return gameImage[static_cast<uint16_t>(glyph + reflected_row(line, glyph_row))];
}

// Mode 2's masks for a code with bit 7 set: the glyph bits kept, then the bits inverted.
uint8_t high_code_keep(const ModeLine &line) { return line.chactl & CHACTL_BLANK ? 0x00 : 0xFF; }
uint8_t high_code_invert(const ModeLine &line) { return line.chactl & CHACTL_INVERT ? 0xFF : 0x00; }

// --- character modes -----------------------------------------------------------------

void paint_four_colour_glyph(uint8_t *row, int x, uint8_t, uint8_t glyph) { put_two_bit_pixels<2>(row, x, glyph); }

[[gnu::always_inline]] inline void paint_wide_glyph(uint8_t *row, int x, uint8_t code, uint8_t glyph) {
    put_set_bits<2>(row, x, glyph, playfield.pfcol[1 + (code >> 6)]);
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
    const uint8_t background = playfield.pfcol[0];
    const uint8_t colour = playfield.pfcol[2];
    const uint64_t background_bytes = background * UINT64_C(0x0101010101010101);
    const uint64_t colour_bytes = colour * UINT64_C(0x0101010101010101);
    const int count = line.count;
    std::array<uint16_t, MAX_LINE_BYTES> glyph_at;
    std::array<uint8_t, MAX_LINE_BYTES> keep, inverse;
    const uint8_t high_keep = high_code_keep(line), high_invert = high_code_invert(line);
    for (int i = 0; i < count; ++i) {
        const uint8_t code = line.data[i];
        glyph_at[i] = static_cast<uint16_t>(line.chbase + (code & 0x7F) * 8);
        keep[i] = (code & 0x80) ? high_keep : 0xFF;
        inverse[i] = (code & 0x80) ? high_invert : 0x00;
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
        const int glyph_row = reflected_row(line, line.glyph_row + k);
        uint8_t *p = row + line.x;
        for (int i = 0; i < whole; ++i, p += 8) {
            const uint8_t bits = (image[static_cast<uint16_t>(glyph_at[i] + glyph_row)] & keep[i]) ^ inverse[i];
            const uint64_t pixels = background_bytes ^ ((background_bytes ^ colour_bytes) & pixel_masks[bits]);
            std::memcpy(p, &pixels, sizeof pixels);
        }
        for (int i = whole; i < count; ++i) {
            const uint8_t bits = (image[static_cast<uint16_t>(glyph_at[i] + glyph_row)] & keep[i]) ^ inverse[i];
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


// Row r of the glyph of cell i, inverted for an inverse character, at [r][i]. The glyph is
// code & CODE_MASK; codes with bit 7 set are inverse characters where INVERSE is set
// (mode 2 as the standard profile draws it), and the other character modes (and mode 2 with
// CHACTL 0) take the same rows uninverted.
using CellBits = std::array<std::array<uint8_t, MAX_LINE_BYTES>, GLYPH_ROWS>;

template <uint8_t CODE_MASK = 0x7F, bool INVERSE = true>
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
        const __m128i glyph_codes = _mm_and_si128(code_vector, _mm_set1_epi8(CODE_MASK));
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
        const __m128i inverse = INVERSE ? _mm_cmplt_epi8(code_vector, _mm_setzero_si128()) : _mm_setzero_si128();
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
        const uint8_t *glyph = image + static_cast<uint16_t>(line.chbase + (code & CODE_MASK) * 8);
        const uint8_t inverse = INVERSE && (code & 0x80) ? 0xFF : 0x00;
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

// By whole glyphs when the characters of codes $80-$FF are inverted (the standard profile,
// CHACTL 2) or shown as they are (CHACTL 0); blanked or upside down, the way above.
void paint_mode2_by_glyphs(const ModeLine &line) {
    if (line.glyph_row + line.rows > GLYPH_ROWS || (line.chactl != CHACTL_STANDARD && line.chactl != 0)) {
        paint_mode2(line);
        return;
    }
    const uint8_t *image = gameImage;
    const uint8_t background = playfield.pfcol[0];
    const uint8_t colour = playfield.pfcol[2];
    const uint64_t background_bytes = background * UINT64_C(0x0101010101010101);
    const uint64_t difference_bytes = background_bytes ^ colour * UINT64_C(0x0101010101010101);
    const int count = line.count;
    CellBits cell_bits;
    if (line.chactl == CHACTL_STANDARD) gather_cell_bits(line, image, cell_bits);
    else gather_cell_bits<0x7F, false>(line, image, cell_bits);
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
void paint_one_bit_byte(uint8_t *row, int x, uint8_t bits) { put_set_bits<WIDTH>(row, x, bits, playfield.pfcol[COLOUR_INDEX]); }

template <int PIXELS_PER_BYTE, void (*PAINT)(uint8_t *, int, uint8_t)>
void paint_bitmap(const ModeLine &line) {
    for (int k = 0; k < line.rows; ++k) {
        uint8_t *row = picture_row(line.y + k);
        if (!row) continue;
        int x = line.x;
        for (int i = 0; i < line.count; ++i, x += PIXELS_PER_BYTE) PAINT(row, x, line.data[i]);
    }
}

// --- painting by tables ------------------------------------------------------------------
// The fast forms of the painters above, taken when playfield_paint_by_table is set. Each
// paints the cells that lie wholly inside the row from a table of a data byte's pixels,
// the rest (a line run off the right edge by a wide playfield or HSCROL) the plain way, and
// writes each glyph or bitmap row once, into every picture row that shows it. The modes
// with a background write it only where no whole cell covers the filled span; they and
// the plain forms leave every byte of the picture the same.

// The N picture rows a mode line shows one row of its data or glyphs in, from row y, of
// which the first `rows`: a row outside the picture, or one past `rows`, is a scratch row,
// so that every row of the group is written alike and the count is the compiler's to
// unroll. The pointers are locals whose address is never taken, so the picture's stores
// cannot alias them and they stay in host registers.
alignas(64) uint8_t scratch_row[PICTURE_WIDTH];

template <int N>
struct SameRows {
    std::array<uint8_t *, N> at;
    bool any = false;
};

template <int N>
[[gnu::always_inline]] inline SameRows<N> same_rows(int y, int rows) {
    SameRows<N> r;
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) {
        uint8_t *row = k < rows ? picture_row(y + k) : nullptr;
        r.any |= row != nullptr;
        r.at[k] = row ? row : scratch_row;
    }
    return r;
}

// `bytes` at column x of each of the rows.
template <int N, size_t WORDS>
[[gnu::always_inline]] inline void store_in_rows(const SameRows<N> &rows, int x, const std::array<uint64_t, WORDS> &bytes) {
#pragma GCC unroll 16
    for (int k = 0; k < N; ++k) std::memcpy(rows.at[k] + x, bytes.data(), 8 * WORDS);
}

// The cells of `width` pixels from x on that lie wholly inside the row, and wholly inside
// the filled span x 0..319.
int cells_inside(int x, int width, int count, int right) { return x + width <= right ? std::min(count, (right - x) / width) : 0; }

// The four colours of a two-bit mode as one key.
uint32_t two_bit_colours() { return playfield.pfcol[0] | playfield.pfcol[1] << 8 | playfield.pfcol[2] << 16 | uint32_t{playfield.pfcol[3]} << 24; }

// Each data byte's four 2-bit pixels at WIDTH, in the line's four colours. A few tables are
// kept, one for each of the colour sets last used, so that a screen whose display-list
// interrupts change the colours line by line makes its tables once, not once a line.
template <int WIDTH>
struct TwoBitPixels {
    static constexpr int WORDS = WIDTH / 2;  // 8-byte words of a data byte's pixels
    bool made = false;
    uint32_t colours = 0;
    std::array<std::array<uint64_t, WORDS>, 256> pixels;
};

template <int WIDTH>
const TwoBitPixels<WIDTH> &two_bit_pixels() {
    constexpr int KEPT = 4;
    static std::array<TwoBitPixels<WIDTH>, KEPT> tables;
    static int next_to_make = 0;
    const uint32_t colours = two_bit_colours();
    for (const TwoBitPixels<WIDTH> &t : tables)
        if (t.made && t.colours == colours) return t;
    TwoBitPixels<WIDTH> &t = tables[next_to_make];
    next_to_make = (next_to_make + 1) % KEPT;
    // A nibble's two pixels, then each byte's as its two nibbles'.
    std::array<std::array<uint8_t, 2 * WIDTH>, 16> halves;
    for (int nibble = 0; nibble < 16; ++nibble) {
        std::memset(halves[nibble].data(), playfield.pfcol[nibble >> 2], WIDTH);
        std::memset(halves[nibble].data() + WIDTH, playfield.pfcol[nibble & 3], WIDTH);
    }
    for (int bits = 0; bits < 256; ++bits) {
        uint8_t *to = reinterpret_cast<uint8_t *>(t.pixels[bits].data());
        std::memcpy(to, halves[bits >> 4].data(), 2 * WIDTH);
        std::memcpy(to + 2 * WIDTH, halves[bits & 15].data(), 2 * WIDTH);
    }
    t.colours = colours;
    t.made = true;
    return t;
}

// Each byte's eight 1-bit pixels two wide as a mask of 16 bytes, $FF where a bit is set.
constexpr std::array<std::array<uint64_t, 2>, 256> double_pixel_masks = [] {
    std::array<std::array<uint64_t, 2>, 256> masks{};
    for (int bits = 0; bits < 256; ++bits) {
        const uint32_t wide = widened_bits<2>[bits];
        masks[bits] = {pixel_masks[(wide >> 8) & 0xFF], pixel_masks[wide & 0xFF]};
    }
    return masks;
}();

[[gnu::always_inline]] inline std::array<uint64_t, 2> double_pixels(uint8_t bits, uint64_t background, uint64_t difference) {
    const auto &mask = double_pixel_masks[bits];
    return {background ^ (difference & mask[0]), background ^ (difference & mask[1])};
}

uint64_t bytes_of(uint8_t colour) { return colour * UINT64_C(0x0101010101010101); }

// The span the background fills, less the whole cells [start, end) that cover it.
template <int N>
void fill_around(const SameRows<N> &rows, int start, int end) {
    for (uint8_t *row : rows.at) {
        if (start > 0) std::memset(row, playfield.pfcol[0], start);
        if (end < FILL_RIGHT + 1) std::memset(row + end, playfield.pfcol[0], FILL_RIGHT + 1 - end);
    }
}

std::array<uint16_t, MAX_LINE_BYTES> glyph_addresses(const ModeLine &line, uint8_t code_mask) {
    std::array<uint16_t, MAX_LINE_BYTES> at;
    for (int i = 0; i < line.count; ++i) at[i] = static_cast<uint16_t>(line.chbase + (line.data[i] & code_mask) * 8);
    return at;
}

#if defined(KIV_HAVE_AVX2)
// A glyph row of four-colour cells, eight a step in two 32-byte vectors, stored into ROWS
// rows (mode 5's two): each cell's byte spread over its eight pixels, the top nibble
// brought down in the first four by a shift, each pixel's two bits kept by a mask (as
// $0C or $03), and the colour shuffled out of a table where both 0-3 and 0, 4, 8, 12 name
// COLBK, COLPF0, COLPF1 and COLPF2. A row of eight whole cells or more is painted whole,
// its last step overlapping the one before it (the same cells, the same pixels); a
// shorter one is left to the caller. Returns the cells painted.
using ColourShuffle = std::array<uint8_t, 16>;

ColourShuffle four_colour_shuffle() {
    ColourShuffle colours;
    for (int i = 0; i < 16; ++i) colours[i] = playfield.pfcol[i < 4 ? i : i >> 2];
    return colours;
}

// Eight cells from bits[i], into each of the rows.
template <int ROWS>
[[gnu::target("avx2"), gnu::always_inline]] inline void paint_eight_four_colour_cells(uint8_t *const (&at)[ROWS],
                                                                                      const uint8_t *bits, int i,
                                                                                      __m256i colour_table) {
    const __m256i first_four = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                                2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i last_four = _mm256_add_epi8(first_four, _mm256_set1_epi8(4));
    const __m256i pixel_bits = _mm256_set1_epi64x(static_cast<int64_t>(UINT64_C(0x03030C0C03030C0C)));
    int64_t eight;
    std::memcpy(&eight, bits + i, sizeof eight);
    const __m256i eight_cells = _mm256_set1_epi64x(eight);
    for (int half = 0; half < 2; ++half) {
        const __m256i spread = _mm256_shuffle_epi8(eight_cells, half ? last_four : first_four);
        // Pixels 0-3 of a cell (its first double word) from the top nibble.
        const __m256i nibbles = _mm256_blend_epi32(_mm256_srli_epi16(spread, 4), spread, 0b10101010);
        const __m256i pixels = _mm256_shuffle_epi8(colour_table, _mm256_and_si256(nibbles, pixel_bits));
        for (uint8_t *row : at) _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + 8 * i + 32 * half), pixels);
    }
}

template <int ROWS>
[[gnu::target("avx2")]] int paint_four_colour_cells_avx2(uint8_t *const (&rows)[ROWS], const uint8_t *bits, int whole,
                                                         const ColourShuffle &colours) {
    if (whole < 8) return 0;
    // From locals: a store through a row may alias the array of rows.
    uint8_t *at[ROWS];
    for (int r = 0; r < ROWS; ++r) at[r] = rows[r];
    const __m256i colour_table =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(colours.data())));
    int i = 0;
#pragma GCC unroll 5
    for (; i + 8 <= whole; i += 8) paint_eight_four_colour_cells<ROWS>(at, bits, i, colour_table);
    if (i < whole) paint_eight_four_colour_cells<ROWS>(at, bits, whole - 8, colour_table);
    return whole;
}
#endif

// Modes 4 and 5: four-colour glyphs, 8 pixels a cell. Mode 5 shows each glyph row on two
// picture rows.
template <uint8_t CODE_MASK, int ROW_SHIFT>
void paint_four_colour_characters_by_table(const ModeLine &line) {
    if (line.rows > MAX_MODE_LINE_ROWS) return paint_characters<CODE_MASK, ROW_SHIFT, 8, paint_four_colour_glyph>(line);
    const auto &table = two_bit_pixels<2>().pixels;
    const uint8_t *image = gameImage;
    constexpr int GROUP = 1 << ROW_SHIFT;
    // The glyph rows of every cell at once, when the line shows none past the eighth.
    const bool by_cell_bits = line.glyph_row + ((line.rows - 1) >> ROW_SHIFT) < GLYPH_ROWS;
    CellBits cell_bits;
    std::array<uint16_t, MAX_LINE_BYTES> glyph_at;
    if (by_cell_bits) gather_cell_bits<CODE_MASK, false>(line, image, cell_bits);
    else glyph_at = glyph_addresses(line, CODE_MASK);
    const int whole = cells_inside(line.x, 8, line.count, PICTURE_WIDTH);
    const int x = line.x;
#if defined(KIV_HAVE_AVX2)
    const ColourShuffle colours = four_colour_shuffle();
#endif
    for (int k = 0; k < line.rows; k += GROUP) {
        const SameRows<GROUP> rows = same_rows<GROUP>(line.y + k, line.rows - k);
        if (!rows.any) continue;
        const int glyph_row = line.glyph_row + (k >> ROW_SHIFT);
        std::array<uint8_t, MAX_LINE_BYTES> fetched;
        const uint8_t *bits = fetched.data();
        if (by_cell_bits) {
            bits = cell_bits[glyph_row].data();
        } else {
            for (int i = 0; i < line.count; ++i) fetched[i] = image[static_cast<uint16_t>(glyph_at[i] + glyph_row)];
        }
        // From locals: a store through a row may alias anything reached through a pointer.
        uint8_t *const first = rows.at[0] + x, *const second = rows.at[GROUP - 1] + x;
        int first_cell = 0;
#if defined(KIV_HAVE_AVX2)
        if (playfield_wide_vectors && host_has_avx2) {
            if constexpr (GROUP == 2) {
                uint8_t *const both[2] = {first, second};
                first_cell = paint_four_colour_cells_avx2<2>(both, bits, whole, colours);
            } else {
                uint8_t *const one[1] = {first};
                first_cell = paint_four_colour_cells_avx2<1>(one, bits, whole, colours);
            }
        }
#endif
#pragma GCC unroll 4
        for (int i = first_cell; i < whole; ++i) {
            const uint64_t pixels = table[bits[i]][0];
            std::memcpy(first + 8 * i, &pixels, 8);
            if constexpr (GROUP == 2) std::memcpy(second + 8 * i, &pixels, 8);
        }
        // A cell the row's right edge cuts: the pixels of it that are inside.
        for (int i = whole; i < line.count && x + 8 * i < PICTURE_WIDTH; ++i) {
            const uint64_t pixels = table[bits[i]][0];
            const int inside = std::min(8, PICTURE_WIDTH - (x + 8 * i));
            for (uint8_t *row : rows.at) std::memcpy(row + x + 8 * i, &pixels, inside);
        }
    }
}

// Modes 6 and 7: 64 glyphs in one of four colours by the code's top bits, 16 pixels a
// cell over the background. Mode 7 shows each glyph row on two picture rows.
template <int ROW_SHIFT>
void paint_wide_characters_by_table(const ModeLine &line) {
    const int x = line.x;  // a local: the rows' stores could alias `line`
    if (line.rows > MAX_MODE_LINE_ROWS) {
        fill_background(line.y, line.rows);
        return paint_characters<0x3F, ROW_SHIFT, 16, paint_wide_glyph>(line);
    }
    const uint8_t *image = gameImage;
    constexpr int GROUP = 1 << ROW_SHIFT;
    // The glyph rows of every cell at once, when the line shows none past the eighth.
    const bool by_cell_bits = line.glyph_row + ((line.rows - 1) >> ROW_SHIFT) < GLYPH_ROWS;
    CellBits cell_bits;
    std::array<uint16_t, MAX_LINE_BYTES> glyph_at;
    if (by_cell_bits) gather_cell_bits<0x3F, false>(line, image, cell_bits);
    else glyph_at = glyph_addresses(line, 0x3F);
    const uint64_t background = bytes_of(playfield.pfcol[0]);
    std::array<uint64_t, MAX_LINE_BYTES> difference;
    for (int i = 0; i < line.count; ++i) difference[i] = background ^ bytes_of(playfield.pfcol[1 + (line.data[i] >> 6)]);
    const int whole = cells_inside(line.x, 16, line.count, FILL_RIGHT + 1);
    const int whole_start = whole ? line.x : FILL_RIGHT + 1, whole_end = whole ? line.x + 16 * whole : FILL_RIGHT + 1;
    for (int k = 0; k < line.rows; k += GROUP) {
        const SameRows<GROUP> rows = same_rows<GROUP>(line.y + k, line.rows - k);
        if (!rows.any) continue;
        fill_around(rows, whole_start, whole_end);
        const int glyph_row = line.glyph_row + (k >> ROW_SHIFT);
        std::array<uint8_t, MAX_LINE_BYTES> fetched;
        const uint8_t *bits = fetched.data();
        if (by_cell_bits) {
            bits = cell_bits[glyph_row].data();
        } else {
            for (int i = 0; i < line.count; ++i) fetched[i] = image[static_cast<uint16_t>(glyph_at[i] + glyph_row)];
        }
        // From locals: a store through a row may alias anything reached through a pointer.
        uint8_t *const first = rows.at[0] + x, *const second = rows.at[GROUP - 1] + x;
        for (int i = 0; i < whole; ++i) {
            const std::array<uint64_t, 2> pixels = double_pixels(bits[i], background, difference[i]);
            std::memcpy(first + 16 * i, pixels.data(), 16);
            if constexpr (GROUP == 2) std::memcpy(second + 16 * i, pixels.data(), 16);
        }
        for (int i = whole; i < line.count; ++i)
            for (uint8_t *row : rows.at) paint_wide_glyph(row, x + 16 * i, line.data[i], bits[i]);
    }
}

// Modes D and E: four 2-pixel pixels a byte, on two rows and one.
template <int ROWS>
void paint_two_bit_narrow_by_table(const ModeLine &line) {
    const int x = line.x;  // a local: the rows' stores could alias `line`
    const SameRows<ROWS> rows = same_rows<ROWS>(line.y, line.rows);
    if (!rows.any) return;
    const auto &table = two_bit_pixels<2>().pixels;
    const int whole = cells_inside(line.x, 8, line.count, PICTURE_WIDTH);
    for (int i = 0; i < whole; ++i) {
        const std::array<uint64_t, 1> pixels = table[line.data[i]];
        store_in_rows(rows, x + 8 * i, pixels);
    }
    for (int i = whole; i < line.count; ++i)
        for (uint8_t *row : rows.at) put_two_bit_pixels<2>(row, x + 8 * i, line.data[i]);
}

// Modes B and C: eight 2-pixel pixels a byte in COLPF0 over the background, on two rows
// and one.
template <int ROWS>
void paint_one_bit_narrow_by_table(const ModeLine &line) {
    const int x = line.x;  // a local: the rows' stores could alias `line`
    const SameRows<ROWS> rows = same_rows<ROWS>(line.y, line.rows);
    if (!rows.any) return;
    const uint64_t background = bytes_of(playfield.pfcol[0]), difference = background ^ bytes_of(playfield.pfcol[1]);
    const int whole = cells_inside(line.x, 16, line.count, FILL_RIGHT + 1);
    fill_around(rows, whole ? line.x : FILL_RIGHT + 1, whole ? line.x + 16 * whole : FILL_RIGHT + 1);
    for (int i = 0; i < whole; ++i) store_in_rows(rows, x + 16 * i, double_pixels(line.data[i], background, difference));
    for (int i = whole; i < line.count; ++i)
        for (uint8_t *row : rows.at) put_set_bits<2>(row, x + 16 * i, line.data[i], playfield.pfcol[1]);
}

// Modes 8 and 9, ten bytes of 32 pixels on eight rows and four: the first row painted the
// plain way, the others copied from it where the first row's painting wrote every pixel
// (the filled span, and for mode 8 every data pixel); mode 9's cells past the filled span
// are painted on each.
template <void (*PAINT)(uint8_t *, int, uint8_t), bool FILLS>
void paint_wide_bitmap_by_copies(const ModeLine &line) {
    uint8_t *first = nullptr;
    const int data_end = std::min(line.x + 32 * line.count, PICTURE_WIDTH);
    const int from = FILLS ? 0 : line.x, to = FILLS ? FILL_RIGHT + 1 : data_end;
    for (int k = 0; k < line.rows; ++k) {
        uint8_t *row = picture_row(line.y + k);
        if (!row) continue;
        if (!first) {
            first = row;
            if (FILLS) std::memset(row, playfield.pfcol[0], FILL_RIGHT + 1);
            for (int i = 0; i < line.count; ++i) PAINT(row, line.x + 32 * i, line.data[i]);
            continue;
        }
        std::memcpy(row + from, first + from, to - from);
        if (FILLS)
            for (int i = 0; i < line.count; ++i)
                if (line.x + 32 * (i + 1) > FILL_RIGHT + 1) PAINT(row, line.x + 32 * i, line.data[i]);
    }
}

// Mode A, four 4-pixel pixels a byte over four rows, all alike: each byte's 16 pixels from
// the table of the line's colours, stored into every row.
#if defined(KIV_HAVE_AVX2)
// Two cells a step, each pair one 32-byte vector stored into the four rows. Returns the
// cells painted, an even number.
[[gnu::target("avx2")]] int paint_mode_a_pairs_avx2(const SameRows<4> &rows, const ModeLine &line, int whole,
                                                    const std::array<std::array<uint64_t, 2>, 256> &table) {
    const int cells = whole & ~1;
    uint8_t *const r0 = rows.at[0] + line.x, *const r1 = rows.at[1] + line.x;
    uint8_t *const r2 = rows.at[2] + line.x, *const r3 = rows.at[3] + line.x;
    const uint8_t *data = line.data.data();
    for (int i = 0; i < cells; i += 2) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table[data[i]].data()));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table[data[i + 1]].data()));
        const __m256i pair = _mm256_inserti128_si256(_mm256_castsi128_si256(left), right, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(r0 + 16 * i), pair);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(r1 + 16 * i), pair);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(r2 + 16 * i), pair);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(r3 + 16 * i), pair);
    }
    return cells;
}
#endif

void paint_mode_a_by_table(const ModeLine &line) {
    const SameRows<4> rows = same_rows<4>(line.y, line.rows);
    if (!rows.any) return;
    const auto &table = two_bit_pixels<4>().pixels;
    const int whole = cells_inside(line.x, 16, line.count, PICTURE_WIDTH);
    const uint8_t *data = line.data.data();
    int first_cell = 0;
#if defined(KIV_HAVE_AVX2)
    if (playfield_wide_vectors && host_has_avx2) first_cell = paint_mode_a_pairs_avx2(rows, line, whole, table);
#endif
    for (int i = first_cell, x = line.x + 16 * first_cell; i < whole; ++i, x += 16) {
        const std::array<uint64_t, 2> pixels = table[data[i]];
        store_in_rows(rows, x, pixels);
    }
    for (int i = whole; i < line.count; ++i)
        for (uint8_t *row : rows.at) put_two_bit_pixels<4>(row, line.x + 16 * i, line.data[i]);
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
        std::memset(row, playfield.pfcol[0], FILL_RIGHT + 1);
        paint_bitmap<8, paint_one_bit_byte<1, 2>>(line);
        return;
    }
    int x = line.x;
    for (int i = 0; i < line.count; ++i, x += 8) {
        const uint8_t high = line.data[i] >> 4;
        const uint8_t low = line.data[i] & 0x0F;
        uint8_t left, right;
        if (gtia_mode == 1) {
            left = (playfield.pfcol[0] & 0xFE) | high;
            right = (playfield.pfcol[0] & 0xFE) | low;
        } else if (gtia_mode == 2) {
            left = nine_colour(high);
            right = nine_colour(low);
        } else {
            left = static_cast<uint8_t>(high << 4) | (playfield.pfcol[0] & 0x0F);
            right = static_cast<uint8_t>(low << 4) | (playfield.pfcol[0] & 0x0F);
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
    {8, GROUP40, true, false, paint_characters<0x7F, 0, 8, paint_four_colour_glyph>, paint_four_colour_characters_by_table<0x7F, 0>},
    {16, GROUP40, true, false, paint_characters<0x3F, 1, 8, paint_four_colour_glyph>, paint_four_colour_characters_by_table<0x3F, 1>},
    {8, GROUP20, true, true, paint_characters<0x3F, 0, 16, paint_wide_glyph>, paint_wide_characters_by_table<0>},
    {16, GROUP20, false, true, paint_characters<0x3F, 1, 16, paint_wide_glyph>, paint_wide_characters_by_table<1>},
    {8, GROUP10, false, false, paint_bitmap<32, paint_two_bit_byte<8>>, paint_wide_bitmap_by_copies<paint_two_bit_byte<8>, false>},
    {4, GROUP10, false, true, paint_bitmap<32, paint_one_bit_byte<4, 2>>, paint_wide_bitmap_by_copies<paint_one_bit_byte<4, 2>, true>},
    {4, GROUP20, false, false, paint_bitmap<16, paint_two_bit_byte<4>>, paint_mode_a_by_table},
    {2, GROUP20, false, true, paint_bitmap<16, paint_one_bit_byte<2, 1>>, paint_one_bit_narrow_by_table<2>},
    {1, GROUP20, false, true, paint_bitmap<16, paint_one_bit_byte<2, 1>>, paint_one_bit_narrow_by_table<1>},
    {2, GROUP40, false, false, paint_bitmap<8, paint_two_bit_byte<2>>, paint_two_bit_narrow_by_table<2>},
    {1, GROUP40, false, false, paint_bitmap<8, paint_two_bit_byte<2>>, paint_two_bit_narrow_by_table<1>},
    {1, GROUP40, false, false, paint_mode15},  // its fill depends on PRIOR
}};

// A mode line's rows by the mode's painter, with its background where it has one.
// Glyphs upside down take the plain painters, which read each glyph row by glyph_byte.
void paint_mode_line(const Mode &m, const ModeLine &line) {
    if (playfield_paint_by_table && m.paint_by_table && !(line.chactl & CHACTL_REFLECT)) return m.paint_by_table(line);
    if (m.fills) fill_background(line.y, line.rows);
    if (m.paint) m.paint(line);
}


uint8_t next_display_list_byte() { return gameImage[beam.dladdr++]; }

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
    playfield.pfcol[0] = gameImage[COLBK];
    playfield.pfcol[1] = gameImage[COLPF0];
    playfield.pfcol[2] = gameImage[COLPF1];
    playfield.pfcol[3] = gameImage[COLPF2];
    playfield.pfcol[4] = gameImage[COLPF3];
}

void note_background_rows(int y, int rows) {
    painted.valid = rows > 0;
    painted.mode = nullptr;
    painted.line.y = y;
    painted.line.rows = rows;
}

void update_scroll_state(uint8_t instruction, int mode) {
    beam.scrolltrig = TRIG_NONE;
    if (instruction & DL_VSCROLL) {
        if (mode != 0 && beam.vscroll == 0) {
            beam.scrolltrig = TRIG_RUN_START;
            beam.vscroll = 1;
        }
    } else if (beam.vscroll == 1) {
        beam.scrolltrig = TRIG_RUN_END;
        beam.vscroll = 0;
    }
}

// Carries out one display-list instruction; false when it was a mode line of no rows.
bool process_instruction() {
    playfield.dli = 0;
    const uint16_t chbase = static_cast<uint16_t>(gameImage[CHBASE] << 8);
    latch_colours();
    painted.valid = false;
    int width = gameImage[DMACTL] & 3;
    int x = pfw_start[width];

    const uint8_t instruction = next_display_list_byte();
    const int mode = instruction & 0x0F;
    if (instruction & DL_DLI) playfield.dli = -1;
    if (instruction & DL_HSCROLL) {
        x += 2 * (gameImage[HSCROL] & 0x0F);
        width = hscroll_data_adjust[width];
    }
    update_scroll_state(instruction, mode);

    bool drew_rows = true;
    if (mode == 0) {
        const int rows = ((instruction >> 4) & 7) + 1;
        fill_background(beam.scanline, rows);
        note_background_rows(beam.scanline, rows);
        beam.scanline += rows;
    } else if (mode == 1) {
        if (instruction & DL_LMS) {
            beam.dladdr = image_word(beam.dladdr);
            beam.scanline = 0;
        } else {
            fill_background(beam.scanline, 1);
            note_background_rows(beam.scanline, 1);
            beam.scanline += 1;
            beam.dladdr = image_word(beam.dladdr);
        }
    } else {
        const Mode &m = modes[mode];
        if (instruction & DL_LMS) {
            playfield.scanaddr = image_word(beam.dladdr);
            beam.dladdr += 2;
        }
        ModeLine line;
        line.y = beam.scanline;
        line.rows = m.height;
        line.glyph_row = 0;
        if (m.scrollable) {
            const int vscrol = gameImage[VSCROL];
            if (beam.scrolltrig == TRIG_RUN_START) {
                line.glyph_row = vscrol;
                line.rows = m.height - vscrol;
            } else if (beam.scrolltrig == TRIG_RUN_END) {
                line.rows = vscrol;
            }
        }
        line.x = x;
        line.count = modebytes[m.group + width];
        line.chbase = chbase;
        line.prior = gameImage[PRIOR];
        line.chactl = cpu.profile == MachineProfile::accurate ? gameImage[CHACTL] & 7 : CHACTL_STANDARD;
        if (playfield.scanaddr + line.count <= 0x10000) {
            std::memcpy(line.data.data(), gameImage + playfield.scanaddr, line.count);
            playfield.scanaddr = static_cast<uint16_t>(playfield.scanaddr + line.count);
        } else {
            for (int i = 0; i < line.count; ++i) line.data[i] = gameImage[playfield.scanaddr++];
        }

        if (line.rows > 0) {
            paint_mode_line(m, line);
            painted.valid = true;
            painted.mode = &m;
            painted.line = line;
            beam.scanline += line.rows;
        } else {
            drew_rows = false;  // the row count never moves the picture backwards
        }
    }
    if (playfield.dli == -1) beam.next_dli = beam.scanline - 1;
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
        now.chbase = static_cast<uint16_t>(gameImage[CHBASE] << 8);
        paint_mode_line(*painted.mode, now);
    }
    for (int k = 0; k < kept_rows; ++k) {
        uint8_t *row = picture_row(line.y + k);
        if (!row) continue;
        const int keep = k + 1 < kept_rows ? PICTURE_WIDTH : std::clamp(x, 0, PICTURE_WIDTH);
        std::memcpy(row, kept[k].data(), keep);
    }
    return true;
}

bool pf_repaint_from_cell(int first_row, int cell) {
    if (!painted.valid || !painted.mode) return false;
    return pf_repaint(first_row, painted.line.x + cell * painted_pixels_per_byte());
}

void playfield_power_on() { playfield = Playfield{}; }

void playfield_save_state(StateWriter &out) { state_section_save(out, playfield); }

bool playfield_load_state(StateReader &in, bool apply) { return state_section_load(in, apply, playfield); }
