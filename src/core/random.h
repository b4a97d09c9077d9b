// The machine's random generator, behind POKEY's RANDOM and the sound model's noise table.
// Its sequence is exactly the C library's rand() (the additive feedback generator
// r[i] = r[i-3] + r[i-31], output r >> 1, seeded by the 16807 multiplier with 310 outputs
// discarded), so seeded runs repeat what they always gave; unlike the library's, its state
// can be saved. Implemented in random.cpp.
#pragma once
#include <array>
#include <cstdint>

inline constexpr int RANDOM_TABLE_SIZE = 34;

// The generator's machine state and its saved section ("RAND"). To add a field: declare it
// here, and add io(field) at the end of serialise (a state saved before it then loads it
// as the value written here).
struct RandomState {
    std::array<uint32_t, RANDOM_TABLE_SIZE> table{};  // the last 34 values of r, a ring
    uint8_t next = 0;                                 // where r[i] goes: r[i-34] is there now

    template <class Io>
    void serialise(Io &io) {
        io(table), io(next);
    }
    bool valid() const { return next < RANDOM_TABLE_SIZE; }
};

// The generator as seeded with 1 until random_seed is called, as rand() is without srand().
extern RandomState random_state;

// Seeds the generator, and keeps the seed for the next power-on (the host's choice of the
// state the console's noise comes up in, as the machine profile is).
void random_seed(uint32_t seed);
// The generator as the last seed chosen (1 when none was) left it.
void random_power_on();
// The next value, 0..2^31 - 1, as rand() would give it.
int32_t random_next();

struct StateWriter;
struct StateReader;
void random_save_state(StateWriter &out);
bool random_load_state(StateReader &in, bool apply);
