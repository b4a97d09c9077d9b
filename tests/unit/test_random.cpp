// The machine's random generator against the C library's rand(), which it replaces: seeded
// runs must give the sequence they always gave, for any seed, including the default one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "core/random.h"

namespace {
void expect_same_sequence(uint32_t seed, int count) {
    std::srand(seed);
    random_seed(seed);
    for (int i = 0; i < count; ++i) ASSERT_EQ(random_next(), std::rand()) << "seed " << seed << ", value " << i;
}
}  // namespace

TEST(RandomTest, SequenceIsTheLibrarysForEverySeed) {
    // 0 acts as 1; seeds past 2^31 - 1 are negative words in the seeding arithmetic.
    for (uint32_t seed : {0u, 1u, 2u, 77u, 5200u, 123456789u, 2147483647u, 2147483648u, 4294967295u})
        expect_same_sequence(seed, 200000);
}

TEST(RandomTest, SavedStateContinuesTheSequence) {
    random_seed(42);
    for (int i = 0; i < 1000; ++i) random_next();
    RandomState saved = random_state;
    int32_t expected[64];
    for (int32_t &v : expected) v = random_next();
    random_seed(9);
    random_state = saved;
    for (int32_t v : expected) EXPECT_EQ(random_next(), v);
}
