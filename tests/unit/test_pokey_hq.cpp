// The high-quality output: the channels' logic read through the level the chip drives at
// each tick (periods in every clock and join, the high-pass flip-flops, volume-only), and
// the samples: their count and timing against the processor's cycles, a step's shape and
// its place, silence, and the queue's speeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/chips/pokey_hq.h"
#include "core/chips/pokey.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/profile.h"
#include "core/random.h"

namespace {
constexpr uint32_t CLOCK = 1789773;
constexpr uint32_t RATE = 48000;
constexpr uint8_t AUDCTL = 8;
constexpr uint8_t TONE_15 = 0xAF;

uint8_t audf_register(int channel) { return static_cast<uint8_t>((channel - 1) * 2); }
uint8_t audc_register(int channel) { return static_cast<uint8_t>((channel - 1) * 2 + 1); }

class PokeyHqTest : public testing::Test {
protected:
    static constexpr uint64_t START = 1000;
    uint64_t now = START;  // the processor's cycle

    void SetUp() override {
        random_seed(1);
        Pokey_sound_init(1787520, 21280, 1);
        now = START;
        pokey_hq_start(now, CLOCK, RATE);
    }
    void TearDown() override { pokey_hq_stop(); }

    // A register write at the current cycle, to the model and the output alike, as the bus
    // makes it.
    void write(uint8_t reg, uint8_t value) {
        Update_pokey_sound(reg, value, 0, 64);
        pokey_hq_write(now, reg, value);
    }
    // The level at each of the next n ticks.
    std::vector<int> levels(int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            pokey_hq_catch_up(++now);
            out.push_back(pokey_hq_level());
        }
        return out;
    }
    std::vector<int16_t> samples_until(uint64_t cycle) {
        pokey_hq_catch_up(cycle);
        now = cycle;
        std::vector<int16_t> out(pokey_hq_queued());
        out.resize(pokey_hq_take(out.data(), out.size()));
        return out;
    }
};

// The ticks between the level's changes, after the first.
std::vector<int> gaps(const std::vector<int> &level) {
    std::vector<int> changes;
    for (size_t i = 1; i < level.size(); ++i)
        if (level[i] != level[i - 1]) changes.push_back(static_cast<int>(i));
    std::vector<int> out;
    for (size_t i = 1; i < changes.size(); ++i) out.push_back(changes[i] - changes[i - 1]);
    return out;
}

TEST_F(PokeyHqTest, PureToneHalfPeriodsInEveryClockAndJoin) {
    struct Case {
        const char *name;
        uint8_t audctl;
        uint8_t audf[4];
        int channel;
        int ticks;  // between the output's changes
    };
    const Case cases[] = {
        {"ch1 64 kHz: (47 + 1) x 28", 0x00, {47, 0, 0, 0}, 1, 48 * 28},
        {"ch1 15 kHz: (13 + 1) x 114", 0x01, {13, 0, 0, 0}, 1, 14 * 114},
        {"ch1 1.79 MHz: 0 + 4", 0x40, {0, 0, 0, 0}, 1, 4},
        {"ch3 1.79 MHz: 255 + 4", 0x20, {0, 0, 255, 0}, 3, 259},
        {"ch2 64 kHz: (255 + 1) x 28", 0x00, {0, 255, 0, 0}, 2, 256 * 28},
        {"ch1+2 1.79 MHz: $07E8 + 7", 0x50, {0xE8, 0x07, 0, 0}, 2, 0x07E8 + 7},
        {"ch1+2 1.79 MHz: $0000 + 7", 0x50, {0, 0, 0, 0}, 2, 7},
        {"ch3+4 64 kHz: ($0102 + 1) x 28", 0x08, {0, 0, 0x02, 0x01}, 4, 0x0103 * 28},
        {"ch3+4 15 kHz: ($0001 + 1) x 114", 0x09, {0, 0, 0x01, 0x00}, 4, 2 * 114},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        write(AUDCTL, c.audctl);
        for (int ch = 1; ch <= 4; ++ch) write(audf_register(ch), c.audf[ch - 1]);
        write(audc_register(c.channel), TONE_15);
        const std::vector<int> g = gaps(levels(c.ticks * 7));
        ASSERT_GE(g.size(), 4u);
        for (int gap : g) EXPECT_EQ(gap, c.ticks);
        TearDown();
    }
}

// The high-pass: channel 1's output XOR a flip-flop that takes channel 1's output at each
// underflow of channel 3 (which sounds nothing itself here). With channel 3 much faster,
// channel 1 sounds only from each of its edges to channel 3's next underflow.
TEST_F(PokeyHqTest, HighPassPassesOnlyTheEdgesChannel3HasNotYetSampled) {
    // 13 ticks, prime to channel 1's 1,344, so that the two never underflow together.
    const int ch1_ticks = 48 * 28, ch3_ticks = 9 + 4;
    write(0, 47);  // AUDF1
    write(audf_register(3), 9);
    write(audc_register(3), 0xA0);  // pure, volume 0: clocks the filter, sounds nothing
    write(AUDCTL, 0x20 | 0x04);     // channel 3 at 1.79 MHz, high-pass on channel 1
    write(audc_register(1), TONE_15);
    const std::vector<int> level = levels(ch1_ticks * 6);
    int high = 0, longest = 0, run = 0;
    for (int l : level) {
        run = l ? run + 1 : 0;
        high += l != 0;
        longest = std::max(longest, run);
        EXPECT_TRUE(l == 0 || l == 15);
    }
    EXPECT_GE(longest, 1);
    EXPECT_LE(longest, ch3_ticks);
    EXPECT_LE(high, 7 * ch3_ticks);  // a pulse for each of the six half periods' edges

    // Without the filter bit, channel 1 is a square wave again: high half the time.
    write(AUDCTL, 0x20);
    const std::vector<int> plain = levels(ch1_ticks * 6);
    EXPECT_NEAR(std::count(plain.begin(), plain.end(), 15), ch1_ticks * 3, ch1_ticks / 2);
}

// With channel 3 slower than channel 1, the flip-flop holds for long stretches, and the
// XOR turns those stretches of channel 1 over: the output changes at each of channel 1's
// edges, and at channel 3's underflows only to fall silent (the flip-flop now equal to
// channel 1).
TEST_F(PokeyHqTest, HighPassWithASlowClockInvertsStretchesOfTheTone) {
    write(0, 9);                  // channel 1: 10 x 28 ticks
    write(audf_register(3), 63);  // channel 3: 64 x 28 ticks
    write(audc_register(3), 0xA0);
    write(AUDCTL, 0x04);
    write(audc_register(1), TONE_15);
    const std::vector<int> level = levels(64 * 28 * 24);
    std::vector<int> edges, others;
    for (size_t i = 1; i < level.size(); ++i)
        if (level[i] != level[i - 1]) (edges.empty() || (i - edges[0]) % 280 == 0 ? edges : others).push_back(static_cast<int>(i));
    EXPECT_GE(edges.size(), 120u);
    // Those of channel 3's underflows that find the flip-flop unlike channel 1.
    EXPECT_GE(others.size(), 3u);
    for (int c : others) EXPECT_EQ(level[c], 0) << c;
}

// The noises at each underflow: the model's tables in the standard profile, and in the
// accurate one POKEY's own counters, the ones RANDOM reads.
TEST_F(PokeyHqTest, NoiseBitsComeFromTheProfilesPolynomials) {
    struct Case {
        const char *name;
        uint8_t audctl, audc;
        PokeyPoly poly;
    };
    const Case cases[] = {
        {"4-bit", 0x40, 0xCF, PokeyPoly::bits4},
        {"17-bit", 0x40, 0x8F, PokeyPoly::bits17},
        {"9-bit", 0xC0, 0x8F, PokeyPoly::bits9},
    };
    const auto model_bit = [](PokeyPoly poly, uint64_t t) {
        const uint8_t *noise = pokey_sound_noise_table();
        switch (poly) {
        case PokeyPoly::bits4: return POKEY_POLY4_BITS[t % 15];
        case PokeyPoly::bits9: return noise[t % POKEY_NOISE9_BITS];
        default: return noise[t % POKEY_NOISE17_BITS];
        }
    };
    for (MachineProfile profile : {MachineProfile::standard, MachineProfile::accurate}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (profile == MachineProfile::accurate ? ", accurate" : ", standard"));
            cpu.profile = profile;
            pokey_counters = PokeyCounters{};  // running from cycle 0, whatever a test before left
            SetUp();
            write(AUDCTL, c.audctl);
            write(0, 3);  // channel 1 underflows every 3 + 4 ticks
            write(audc_register(1), c.audc);
            const uint64_t first = now;
            const std::vector<int> level = levels(7 * 300);
            // The underflows' phase is the counter's; the one of the seven that the level follows.
            int matching_phases = 0, differ_from_model = 0;
            for (uint64_t phase = 0; phase < 7; ++phase) {
                bool follows = true;
                int differ = 0;
                for (uint64_t k = 1; k < 299; ++k) {
                    const uint64_t underflow = first + phase + 7 * k;
                    const int expected = profile == MachineProfile::accurate ? pokey_poly_bit(c.poly, underflow)
                                                                             : model_bit(c.poly, underflow);
                    follows = follows && level[underflow - first] == 15 * expected;
                    differ += expected != model_bit(c.poly, underflow);
                }
                if (follows) ++matching_phases, differ_from_model = differ;
            }
            EXPECT_EQ(matching_phases, 1);
            // Another generator: about half its bits differ from the model's.
            if (profile == MachineProfile::accurate) {
                EXPECT_GT(differ_from_model, 50);
            }
            TearDown();
        }
    }
    cpu.profile = MachineProfile::standard;
}

TEST_F(PokeyHqTest, VolumeOnlyHoldsTheLevelAndSteps) {
    write(0, 0);
    write(audc_register(1), 0x1F);
    write(audc_register(2), 0x13);
    for (int l : levels(2000)) EXPECT_EQ(l, 18);
}

TEST_F(PokeyHqTest, SamplesFollowTheProcessorsCycles) {
    const uint64_t start = now;
    size_t made = 0;
    for (uint64_t cycle : {start + 1, start + 37, start + 29868, start + 29868 * 3 + 5, start + 1789773 * 2 + 11}) {
        // A frame at a time, as a front end takes them: the queue holds less than a second.
        while (now + 29868 < cycle) made += samples_until(now + 29868).size();
        made += samples_until(cycle).size();
        EXPECT_EQ(made, (cycle - start) * RATE / CLOCK) << cycle - start;
    }
}

TEST_F(PokeyHqTest, SilenceIsExactlyZero) {
    write(0, 0);
    write(audc_register(1), 0xA0);  // a running tone at volume 0
    for (int16_t s : samples_until(now + 29868 * 4)) ASSERT_EQ(s, 0);
}

// A volume-only step at every phase between two samples: the output's step has the same
// shape wherever it falls, reaches its level, and its middle lies where the write was, late
// by the kernel's fixed delay.
TEST_F(PokeyHqTest, AStepLandsWhereTheWriteWasAtEveryPhase) {
    double first_delay = -1;
    int16_t largest_jump = 0;
    for (int phase = 0; phase < 38; phase += 3) {
        SetUp();
        samples_until(now + 1789773 / 10 + phase);
        const double at = static_cast<double>(now - START) * RATE / CLOCK;  // the write, in samples
        write(audc_register(1), 0x1F);
        // A millisecond: the DC blocker has hardly begun to take the level back.
        std::vector<int16_t> s = samples_until(now + 1789773 / 1000);
        const size_t before = static_cast<size_t>(at) + 1;
        // The level's middle, by linear interpolation between the two samples around it.
        const int16_t top = s.back();
        EXPECT_GT(top, 6500);
        size_t k = 0;
        while (k < s.size() && s[k] < top / 2) ++k;
        ASSERT_LT(k, s.size());
        const double middle = static_cast<double>(k - 1) + (top / 2.0 - s[k - 1]) / (s[k] - s[k - 1]);
        const double delay = middle + before - at;
        if (first_delay < 0) first_delay = delay;
        EXPECT_NEAR(delay, first_delay, 0.1) << phase;
        for (size_t i = 1; i < s.size(); ++i) largest_jump = std::max<int16_t>(largest_jump, static_cast<int16_t>(s[i] - s[i - 1]));
        TearDown();
    }
    // Fifteen volume steps spread over several samples, never in one: the most a band-limited
    // step moves from one sample to the next is about three quarters of it.
    EXPECT_LT(largest_jump, 15 * 480 * 8 / 10);
}

TEST_F(PokeyHqTest, TakenFasterEachSampleIsTheMeanOfSeveral) {
    write(0, 0);
    write(audc_register(1), 0xAF);
    write(audf_register(2), 3);
    write(audc_register(2), 0xC8);
    // The same frame made twice from the same registers: once taken as it is, once two by two.
    const uint64_t start = now;
    const auto frame = [&] {
        pokey_hq_start(start, CLOCK, RATE);
        pokey_hq_catch_up(start + 29868);
        return pokey_hq_queued();
    };
    const size_t n = frame();
    std::vector<int16_t> all(n);
    ASSERT_EQ(pokey_hq_take(all.data(), n), n);
    ASSERT_EQ(frame(), n);
    std::vector<int16_t> halves(n);
    EXPECT_EQ(pokey_hq_take(halves.data(), n, 2), n / 2);
    EXPECT_EQ(pokey_hq_queued(), n % 2);
    for (size_t i = 0; i < n / 2; ++i) EXPECT_EQ(halves[i], (all[2 * i] + all[2 * i + 1]) / 2) << i;
}

TEST_F(PokeyHqTest, AResyncKeepsTheStreamAndTakesTheModelsRegisters) {
    write(0, 47);
    write(audc_register(1), TONE_15);
    EXPECT_EQ(samples_until(now + 10000).size(), 10000u * RATE / CLOCK);
    // The machine jumps back (a rewind), to a state whose registers hold volume-only.
    Update_pokey_sound(audc_register(1), 0x1F, 0, 64);
    now -= 5000;
    pokey_hq_resync(now);
    EXPECT_EQ(pokey_hq_level(), 15);
    EXPECT_EQ(samples_until(now + 10000).size(), 10000u * RATE / CLOCK);
}
}  // namespace
