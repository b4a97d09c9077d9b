// The playfield renderer: walks the display list and draws each mode line into the
// picture. Implemented in playfield.cpp.
#pragma once
#include <cstdint>

// The playfield renderer's machine state, its saved section ("PLAY") and its values at
// power-on. To add a field: declare it here with its power-on value, and add io(field) at
// the end of serialise (a state saved before it then loads it as that value).
struct Playfield {
    uint16_t scanaddr = 0;
    int32_t dli = 0;
    uint8_t pfcol[5] = {};  // COLBK, COLPF0..COLPF3 as latched by the last call

    template <class Io>
    void serialise(Io &io) {
        io(scanaddr), io(dli), io(pfcol);
    }
    bool valid() const { return true; }
};
extern Playfield playfield;
// The renderer's state at its power-on values (playfield as declared).
void playfield_power_on();
void pf_line_render();
// The accurate profile's colour change as the beam draws: the last mode line painted again
// with the colour registers and CHBASE as they are now, keeping its rows above `first_row` and the
// pixels of `first_row` left of x as they were. False when that line does not reach the row.
bool pf_repaint(int first_row, int x);
// The same from data byte `cell` of the line on (the character set as CHBASE is now): the
// cells whose character data ANTIC fetches after a CHBASE write.
bool pf_repaint_from_cell(int first_row, int cell);
// Mode 2's two ways to the same rows: by whole glyphs, eight rows of cell bits worked out
// once per mode line (true, the default), or a glyph byte looked up for every cell of
// every row. The second is kept as the plain form that tests compare the first with.
extern bool mode2_by_glyphs;
// By whole glyphs, the rows are painted with 32-byte vectors where the host has them (true,
// the default) or eight bytes a cell; both give the same rows.
extern bool mode2_wide_vectors;
// The playfield modes 4-9 and A-E painted from tables of each data byte's pixels in the
// line's colours, each glyph or bitmap row written once into every picture row that shows
// it (true, the default), or every row pixel by pixel, the plain form that tests compare
// the first with.
extern bool playfield_paint_by_table;
// By tables, mode A's rows are stored with 32-byte vectors where the host has them (true,
// the default) or 16 bytes a cell; both give the same rows.
extern bool playfield_wide_vectors;

struct StateWriter;
struct StateReader;
void playfield_save_state(StateWriter &out);
bool playfield_load_state(StateReader &in, bool apply);
