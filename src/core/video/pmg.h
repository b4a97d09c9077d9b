// The player/missile renderer with its collision latches. Implemented in pmg.cpp.
#pragma once
#include <cstdint>

// The player/missile renderer's machine state, its saved section ("PMG ") and its values
// at power-on: the collision latches and the player colours. To add a field: declare it here with its power-on value, and add io(field) at
// the end of serialise (a state saved before it then loads it as that value).
struct Pmg {
    uint8_t M2PF[4] = {}, P2PF[4] = {}, M2PL[4] = {}, P2PL[4] = {};
    uint8_t pcol[4] = {};

    template <class Io>
    void serialise(Io &io) {
        io(M2PF), io(P2PF), io(M2PL), io(P2PL), io(pcol);
    }
    bool valid() const { return true; }
};
extern Pmg pmg;
extern const int pm_size_table[4];
void pm_line_render(int first, int count);
// The accurate profile's VDELAY at double-line resolution (bits 4-7 players 0-3, bits 0-3
// missiles 0-3): each object chosen takes the graphics of the line before, so that its
// pairs of lines start on odd lines, one line lower. 0 at single-line resolution and in the
// standard profile, which ignore it.
uint8_t pm_vdelay(bool single_line);
// pm_line_render's two ways to the same picture and latches: colour hits looked up in
// tables filled once per call (true, the default), or each colour found compared with the
// registers. The second is kept as the plain form that tests compare the first with.
extern bool pmg_table_path;
// On the table path, players are painted a row's span at a time with 32-byte vectors
// where the host has them (true, the default), or pair by pair; both give the same.
extern bool pmg_wide_vectors;
void pl_plot(int x, int y, uint8_t bits, int player, int size, uint8_t colour);
void miss_plot(int x, int y, int missile, int size, uint8_t colour);
void clear_collision_regs();
// The collision latches clear and the player colours 0 (pmg as declared).
void pmg_power_on();

// The collision latches and the player colours in a saved state.
struct StateWriter;
struct StateReader;
void pmg_save_state(StateWriter &out);
bool pmg_load_state(StateReader &in, bool apply);
