// The additive feedback generator behind rand(): a ring of the last 34 values of
// r[i] = r[i-3] + r[i-31] (mod 2^32). Seeding fills r[0..30] from the 16807 multiplier
// modulo 2^31 - 1, copies r[0..2] into r[31..33] and throws the next 310 values away.
#include "core/random.h"

#include "core/state_io.h"

namespace {
constexpr int32_t MODULUS = 2147483647;  // 2^31 - 1
constexpr int32_t MULTIPLIER = 16807;
constexpr int32_t SCHRAGE_Q = 127773;    // MODULUS / MULTIPLIER
constexpr int32_t SCHRAGE_R = 2836;      // MODULUS % MULTIPLIER
constexpr int SEEDED_WORDS = 31;
constexpr int DISCARDED = 310;
constexpr int LAG_SHORT = 3;
constexpr int LAG_LONG = 31;

// 16807 * word mod 2^31 - 1 without overflow, with the library's signed arithmetic (a seed
// above 2^31 - 1 is a negative word, and C++ division truncates toward zero as C does).
int32_t next_seed_word(int32_t word) {
    int32_t hi = word / SCHRAGE_Q;
    int32_t lo = word % SCHRAGE_Q;
    int32_t next = MULTIPLIER * lo - SCHRAGE_R * hi;
    return next < 0 ? next + MODULUS : next;
}

uint32_t step(RandomState &s) {
    auto back = [&](int lag) { return s.table[(s.next + RANDOM_TABLE_SIZE - lag) % RANDOM_TABLE_SIZE]; };
    uint32_t r = back(LAG_SHORT) + back(LAG_LONG);
    s.table[s.next] = r;
    s.next = static_cast<uint8_t>((s.next + 1) % RANDOM_TABLE_SIZE);
    return r;
}

RandomState seeded(uint32_t seed) {
    RandomState s{};
    int32_t word = static_cast<int32_t>(seed == 0 ? 1 : seed);
    s.table[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < SEEDED_WORDS; ++i) {
        word = next_seed_word(word);
        s.table[i] = static_cast<uint32_t>(word);
    }
    for (int i = SEEDED_WORDS; i < RANDOM_TABLE_SIZE; ++i) s.table[i] = s.table[i - SEEDED_WORDS];
    s.next = 0;
    for (int i = 0; i < DISCARDED; ++i) step(s);
    return s;
}
}  // namespace

RandomState random_state = seeded(1);

namespace {
uint32_t chosen_seed = 1;
}  // namespace

void random_seed(uint32_t seed) {
    chosen_seed = seed;
    random_state = seeded(seed);
}

void random_power_on() { random_state = seeded(chosen_seed); }

int32_t random_next() { return static_cast<int32_t>(step(random_state) >> 1); }

void random_save_state(StateWriter &out) { state_section_save(out, random_state); }

bool random_load_state(StateReader &in, bool apply) { return state_section_load(in, apply, random_state); }
