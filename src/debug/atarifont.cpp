// Wraps the font5200 glyphs in an Allegro mono font record. Host codes 0..31 get blank
// glyphs so that tabs and line feeds inside formatted text draw as one empty cell.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <array>
#include <cstring>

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
