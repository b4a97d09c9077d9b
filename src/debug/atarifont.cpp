// Wraps the font5200 glyphs in an Allegro mono font record, and makes enlarged copies of it. Host codes 0..31 get blank
// glyphs so that tabs and line feeds inside formatted text draw as one empty cell.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <array>
#include <cstring>
#include <vector>

#include "debug/atarifont.h"
#include "debug/font5200.h"

namespace {
constexpr int FIRST_CODE = 0;
constexpr int END_CODE = 160;  // one past host code 159, the last glyph
constexpr int GLYPH_BYTES = 8;

struct Glyph8x8 {
    short w, h;
    unsigned char dat[GLYPH_BYTES];
};

std::array<Glyph8x8, END_CODE> glyph_store;
std::array<FONT_GLYPH *, END_CODE> glyph_table;
FONT_MONO_DATA mono_data;
FONT font_record;
bool built = false;
}  // namespace

namespace {
constexpr int MOST_SCALE = 6;

// A mono glyph of Allegro's: its width and height, then its rows, (w + 7) / 8 bytes each.
struct ScaledFont {
    std::vector<unsigned char> store;  // every glyph's record, one after the other
    std::array<FONT_GLYPH *, END_CODE> table{};
    FONT_MONO_DATA data{};
    FONT record{};
};
std::array<ScaledFont, MOST_SCALE + 1> scaled_fonts;
}  // namespace

FONT *atarifont_scaled(int scale) {
    if (scale <= 1) return atarifont();
    if (scale > MOST_SCALE) scale = MOST_SCALE;
    ScaledFont &f = scaled_fonts[scale];
    if (f.record.vtable) return &f.record;
    atarifont();
    const int side = GLYPH_BYTES * scale;
    const int row_bytes = (side + 7) / 8;
    const size_t glyph_size = sizeof(short) * 2 + static_cast<size_t>(row_bytes) * side;
    // FONT_GLYPH is two shorts and its rows; each record starts on a short's boundary.
    const size_t stride = (glyph_size + 1) & ~size_t{1};
    f.store.assign(stride * END_CODE, 0);
    for (int c = FIRST_CODE; c < END_CODE; ++c) {
        unsigned char *at = f.store.data() + stride * c;
        auto *g = reinterpret_cast<FONT_GLYPH *>(at);
        g->w = static_cast<short>(side);
        g->h = static_cast<short>(side);
        for (int y = 0; y < side; ++y) {
            const unsigned char source = glyph_store[c].dat[y / scale];
            unsigned char *row = g->dat + static_cast<size_t>(y) * row_bytes;
            for (int x = 0; x < side; ++x)
                if (source & (0x80 >> (x / scale))) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
        f.table[c] = g;
    }
    f.data.begin = FIRST_CODE;
    f.data.end = END_CODE;
    f.data.glyphs = f.table.data();
    f.data.next = nullptr;
    f.record.data = &f.data;
    f.record.height = side;
    f.record.vtable = font_vtable_mono;
    return &f.record;
}

FONT *atarifont() {
    if (!built) {
        for (int c = FIRST_CODE; c < END_CODE; ++c) {
            Glyph8x8 &g = glyph_store[c];
            g.w = 8;
            g.h = 8;
            if (c >= 32) std::memcpy(g.dat, font5200 + (c - 32) * GLYPH_BYTES, GLYPH_BYTES);
            else std::memset(g.dat, 0, GLYPH_BYTES);
            glyph_table[c] = reinterpret_cast<FONT_GLYPH *>(&g);
        }
        mono_data.begin = FIRST_CODE;
        mono_data.end = END_CODE;
        mono_data.glyphs = glyph_table.data();
        mono_data.next = nullptr;
        font_record.data = &mono_data;
        font_record.height = 8;
        font_record.vtable = font_vtable_mono;
        built = true;
    }
    return &font_record;
}
