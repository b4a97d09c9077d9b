// The sound model measured through the samples it writes: tone periods in every clock and
// join, parking, the rules for rewriting a running channel, the order of a channel event
// against the sample that falls due at the same tick, the 9-bit noise, and the timeline
// that makes the samples in step with the processor's cycles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "core/chips/pokey.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/profile.h"
#include "core/random.h"

namespace {
// With the program's rates one output sample is exactly 84 chip ticks.
constexpr uint32_t CLOCK = 1787520;
constexpr uint16_t RATE = 21280;

constexpr uint8_t AUDCTL = 8;
constexpr uint8_t TONE_15 = 0xAF;  // pure tone, no 5-bit gate, volume 15: AUDV 60
constexpr uint8_t HIGH = 128 + 30;
constexpr uint8_t LOW = 128 - 30;

uint8_t audf_register(int channel) { return static_cast<uint8_t>((channel - 1) * 2); }
uint8_t audc_register(int channel) { return static_cast<uint8_t>((channel - 1) * 2 + 1); }

void write(uint8_t reg, uint8_t value, uint8_t gain = 64) { Update_pokey_sound(reg, value, 0, gain); }

std::vector<uint8_t> render(int count) {
    std::vector<uint8_t> out(count);
    Pokey_process(out.data(), static_cast<uint16_t>(count));
    return out;
}

class PokeySoundTest : public testing::Test {
protected:
    void SetUp() override {
        random_seed(1);
        Pokey_sound_init(CLOCK, RATE, 1);
    }
};

// One pure-tone channel at full volume, the others silent; half_period in samples, 0 for
// a channel that should be parked high.
struct ToneCase {
    const char *name;
    uint8_t audctl;
    uint8_t audf[4];
    int channel;
    int half_period;
};

TEST_F(PokeySoundTest, PureTonePeriodsInEveryClockAndJoin) {
    const ToneCase cases[] = {
        {"ch1 64 kHz: 48 x 28 ticks", 0x00, {47, 0, 0, 0}, 1, 16},
        {"ch1 15 kHz: 14 x 114 ticks", 0x01, {13, 0, 0, 0}, 1, 19},
        {"ch1 1.79 MHz: 164 + 4 ticks", 0x40, {164, 0, 0, 0}, 1, 2},
        {"ch2 64 kHz", 0x00, {0, 47, 0, 0}, 2, 16},
        {"ch3 1.79 MHz: 248 + 4 ticks", 0x20, {0, 0, 248, 0}, 3, 3},
        {"ch4 15 kHz", 0x01, {0, 0, 0, 13}, 4, 19},
        {"ch1+2 64 kHz: $0300 x 28 ticks", 0x10, {0xFF, 0x02, 0, 0}, 2, 256},
        {"ch1+2 15 kHz: $0118 x 114 ticks", 0x11, {0x17, 0x01, 0, 0}, 2, 380},
        {"ch1+2 1.79 MHz: $0341 + 7 ticks", 0x50, {0x41, 0x03, 0, 0}, 2, 10},
        {"ch3+4 64 kHz", 0x08, {0, 0, 0xFF, 0x02}, 4, 256},
        {"ch3+4 1.79 MHz", 0x28, {0, 0, 0x41, 0x03}, 4, 10},
        {"1.79 MHz AUDF 80: 84 ticks, one sample", 0x40, {80, 0, 0, 0}, 1, 1},
        {"1.79 MHz AUDF 79: shorter than a sample", 0x40, {79, 0, 0, 0}, 1, 0},
        {"ch1+2 1.79 MHz 77: 84 ticks", 0x50, {77, 0, 0, 0}, 2, 1},
        {"ch1+2 1.79 MHz 76: parked", 0x50, {76, 0, 0, 0}, 2, 0},
        {"64 kHz AUDF 2: 84 ticks", 0x00, {2, 0, 0, 0}, 1, 1},
        {"64 kHz AUDF 1: parked", 0x00, {1, 0, 0, 0}, 1, 0},
    };
    for (const ToneCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        write(AUDCTL, c.audctl);
        for (int ch = 1; ch <= 4; ++ch) write(audf_register(ch), c.audf[ch - 1]);
        write(audc_register(c.channel), TONE_15);
        std::vector<uint8_t> out = render(2048);
        // The channel comes due at tick 0 together with the first sample and goes high
        // first; every half period after that it inverts.
        int wrong = 0;
        for (int i = 0; i < 2048; ++i) {
            bool high = c.half_period == 0 || (i / c.half_period) % 2 == 0;
            if (out[i] != (high ? HIGH : LOW) && wrong++ < 3) ADD_FAILURE() << "sample " << i << " = " << int(out[i]);
        }
    }
}

TEST_F(PokeySoundTest, JoinedPairKeepsTheLowChannelOnItsOwnPeriod) {
    // Channel 1 at volume 1 (+-2) on its own 8-bit period, channel 2 at volume 8 (+-16)
    // on the 16-bit one: the level tells both outputs apart.
    write(AUDCTL, 0x50);
    write(audf_register(1), 164);  // ch1: 168 ticks, 2 samples; ch2 with F2 0: 171 ticks
    write(audc_register(1), 0xA1);
    write(audc_register(2), 0xA8);
    write(audf_register(2), 0x01);  // ch2: $01A4 + 7 = 427 ticks; ch1 untouched
    std::vector<uint8_t> out = render(1024);
    int ch1_changes = 0, ch2_changes = 0;
    bool ch1_before = false, ch2_before = false;
    for (int i = 0; i < 1024; ++i) {
        int delta = out[i] - 128;
        ASSERT_TRUE(delta == 18 || delta == 14 || delta == -14 || delta == -18) << i << ": " << delta;
        bool ch2 = delta > 0, ch1 = delta == 18 || delta == -14;
        if (i > 0) ch1_changes += ch1 != ch1_before, ch2_changes += ch2 != ch2_before;
        ch1_before = ch1, ch2_before = ch2;
    }
    EXPECT_EQ(ch1_changes, 511);  // 168 ticks: a change every second sample
    EXPECT_NEAR(ch2_changes, 1023 * 84 / 427, 1);

    // A write to AUDF1 recomputes channel 2 of the pair as well.
    write(audf_register(1), 0x50);  // ch2: $0150 + 7 = 343 ticks
    out = render(1024);
    ch2_changes = 0;
    for (int i = 1; i < 1024; ++i) ch2_changes += (out[i] > 128) != (out[i - 1] > 128);
    EXPECT_NEAR(ch2_changes, 1023 * 84 / 343, 2);
}

TEST_F(PokeySoundTest, ParkedLevelsAndVolumeOnly) {
    struct Case {
        const char *name;
        uint8_t audc, gain, level;
    };
    const Case cases[] = {
        {"volume 0 contributes nothing", 0xA0, 64, 128},
        {"volume only, AUDV 60: +30", 0x1F, 64, 158},
        {"volume only, AUDV 3: 3 - (3 >> 1) = +2", 0x13, 16, 130},
        {"volume only ignores the tone bits", 0xBF, 64, 158},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        write(audf_register(1), 47);
        write(audc_register(1), c.audc, c.gain);
        for (uint8_t sample : render(2048)) ASSERT_EQ(sample, c.level);
    }
}

TEST_F(PokeySoundTest, FourVolumeOnlyChannelsGiveTheLoudestLevel) {
    for (int ch = 1; ch <= 4; ++ch) write(audc_register(ch), 0x1F);
    for (uint8_t sample : render(256)) ASSERT_EQ(sample, 248);
}

TEST_F(PokeySoundTest, ParkedChannelComesBackWhenRecomputed) {
    write(audf_register(1), 47);
    write(audc_register(1), 0xA0);  // volume 0: parked
    render(100);
    write(audc_register(1), TONE_15);  // the parked count is cut to the 16-sample period
    std::vector<uint8_t> out = render(64);
    // Parking left it high; it goes low 16 samples after the last one written (sample
    // 99), which is index 15 of this block.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], ((i + 1) / 16) % 2 == 0 ? HIGH : LOW) << i;
}

// Transition sample indexes of channel 1 at full volume.
std::vector<int> changes(const std::vector<uint8_t> &out, int offset) {
    std::vector<int> at;
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i] != out[i - 1]) at.push_back(static_cast<int>(i) + offset);
    return at;
}

TEST_F(PokeySoundTest, RewritingARunningChannel) {
    write(audf_register(1), 47);  // 16 samples per half period
    write(audc_register(1), TONE_15);
    render(8);
    write(audf_register(1), 47);  // same value: the count runs on
    std::vector<uint8_t> out = render(40);
    EXPECT_EQ(changes(out, 8), (std::vector<int>{16, 32}));

    // A smaller period cuts the running count at once: it runs out 8 samples after the
    // last sample written (9), at sample 17.
    SetUp();
    write(audf_register(1), 255);  // 7168 ticks, about 85 samples
    write(audc_register(1), TONE_15);
    render(10);
    write(audf_register(1), 23);  // 672 ticks = 8 samples
    out = render(40);
    EXPECT_EQ(changes(out, 10), (std::vector<int>{17, 25, 33, 41, 49}));

    // A larger period lets the running count finish first.
    SetUp();
    write(audf_register(1), 23);
    write(audc_register(1), TONE_15);
    render(4);
    write(audf_register(1), 47);
    out = render(60);
    EXPECT_EQ(changes(out, 4), (std::vector<int>{8, 24, 40, 56}));
}

TEST_F(PokeySoundTest, ChannelDueWithTheSampleIsAlreadyInIt) {
    write(audf_register(1), 47);
    write(audc_register(1), TONE_15);
    std::vector<uint8_t> out = render(17);
    EXPECT_EQ(out[15], HIGH);
    EXPECT_EQ(out[16], LOW);  // the channel and sample 16 both fall due at tick 1344
}

TEST_F(PokeySoundTest, NinebitNoiseRepeatsAfter511Ticks) {
    // Noise without the 5-bit gate, an event every 84 ticks before each sample: sample j
    // shows bit17[84 j mod N]. 84 and 511 share the factor 7, so the 9-bit noise repeats
    // every 73 samples; the 17-bit noise (N = 131,071, prime) does not.
    auto repeats_every_73 = [](const std::vector<uint8_t> &out) {
        for (size_t i = 74; i < out.size(); ++i)  // sample 0 is the level parking left
            if (out[i] != out[i - 73]) return false;
        return true;
    };
    write(AUDCTL, 0x40);
    write(audf_register(1), 80);
    write(audc_register(1), 0x8F);
    std::vector<uint8_t> seventeen = render(2048);
    EXPECT_FALSE(repeats_every_73(seventeen));

    SetUp();
    write(AUDCTL, 0xC0);
    write(audf_register(1), 80);
    write(audc_register(1), 0x8F);
    std::vector<uint8_t> nine = render(2048);
    EXPECT_TRUE(repeats_every_73(nine));
    int highs = 0;
    for (uint8_t s : nine) highs += s == HIGH;
    EXPECT_GT(highs, 200);
    EXPECT_LT(highs, 1848);
}

TEST_F(PokeySoundTest, CallsThatChangeNothing) {
    auto tone_from = [](bool with_idle_calls) {
        random_seed(1);
        Pokey_sound_init(CLOCK, RATE, 1);
        write(audf_register(1), 13);
        write(audc_register(1), TONE_15);
        render(50);
        if (with_idle_calls) {
            uint8_t canary = 0x5A;
            Pokey_process(&canary, 0);
            EXPECT_EQ(canary, 0x5A);
            for (uint8_t reg = 9; reg <= 15; ++reg) Update_pokey_sound(reg, 0xFF, 0, 64);
        }
        return render(200);
    };
    std::vector<uint8_t> plain = tone_from(false);
    EXPECT_EQ(tone_from(true), plain);
}

TEST_F(PokeySoundTest, InitReturnsToSilence) {
    write(AUDCTL, 0x01);
    write(audf_register(3), 13);
    write(audc_register(3), 0x4F);
    render(300);
    Pokey_sound_init(CLOCK, RATE, 1);
    for (uint8_t sample : render(2048)) ASSERT_EQ(sample, 128);
}

constexpr uint32_t CPU = 1789773;

std::vector<uint8_t> take_all() {
    std::vector<uint8_t> out(pokey_sound_queued());
    EXPECT_EQ(pokey_sound_take(out.data(), out.size()), out.size());
    return out;
}

// Writes at given cycles through the timeline, caught up at odd moments in between, give
// the samples of one plain render with each write made at the sample of its cycle.
TEST_F(PokeySoundTest, TimelineWritesLandOnTheSampleOfTheirCycle) {
    struct Write {
        uint64_t cycle;
        uint8_t reg, value;
    };
    const Write writes[] = {{1000, audf_register(1), 13}, {1000, audc_register(1), TONE_15},
                            {29868, audc_register(1), 0x8F}, {29900, audf_register(1), 40},
                            {45000, AUDCTL, 0x01}, {70001, audc_register(1), 0x00},
                            {70002, audc_register(2), 0x1F}};
    const uint64_t start = 5000, end = 100000;

    pokey_sound_start_timeline(start, CPU);
    pokey_sound_catch_up(start - 1);  // before the start: nothing
    EXPECT_EQ(pokey_sound_queued(), 0u);
    uint64_t poll = start;
    for (const Write &w : writes) {
        for (; poll < start + w.cycle; poll += 777) pokey_sound_catch_up(poll);
        pokey_sound_catch_up(start + w.cycle);
        write(w.reg, w.value);
    }
    pokey_sound_catch_up(start + end);
    pokey_sound_catch_up(start + 10);  // already reached: nothing more
    std::vector<uint8_t> timed = take_all();
    pokey_sound_stop_timeline();
    ASSERT_EQ(timed.size(), end * RATE / CPU);  // 1188

    random_seed(1);
    Pokey_sound_init(CLOCK, RATE, 1);
    std::vector<uint8_t> plain;
    for (const Write &w : writes) {
        std::vector<uint8_t> part = render(static_cast<int>(w.cycle * RATE / CPU - plain.size()));
        plain.insert(plain.end(), part.begin(), part.end());
        write(w.reg, w.value);
    }
    std::vector<uint8_t> part = render(static_cast<int>(timed.size() - plain.size()));
    plain.insert(plain.end(), part.begin(), part.end());
    EXPECT_EQ(timed, plain);
}

TEST_F(PokeySoundTest, FullQueueKeepsTheNewestSamples) {
    pokey_sound_start_timeline(0, RATE);  // one cycle a sample
    pokey_sound_catch_up(10000);
    write(audc_register(1), 0x1F);        // 158 from sample 10000 on
    pokey_sound_catch_up(20000);
    ASSERT_EQ(pokey_sound_queued(), SOUND_QUEUE_SAMPLES);
    uint8_t oldest = 0;
    ASSERT_EQ(pokey_sound_take(&oldest, 1), 1u);
    EXPECT_EQ(oldest, 128);  // sample 3616
    EXPECT_EQ(pokey_sound_drop(10000 - 3617 - 1), 10000u - 3617 - 1);
    ASSERT_EQ(pokey_sound_take(&oldest, 1), 1u);
    EXPECT_EQ(oldest, 128);  // sample 9999
    ASSERT_EQ(pokey_sound_take(&oldest, 1), 1u);
    EXPECT_EQ(oldest, 158);
    EXPECT_EQ(pokey_sound_drop(20000), 9999u);
    EXPECT_EQ(pokey_sound_take(&oldest, 1), 0u);

    pokey_sound_stop_timeline();
    pokey_sound_catch_up(30000);
    EXPECT_FALSE(pokey_sound_timeline_running());
    EXPECT_EQ(pokey_sound_queued(), 0u);
}
// Samples filled as runs between channel events against one at a time: random writes
// (silent, volume-only, pure and noisy channels in every clock and join) between random
// stretches, long ones included so that a parked channel's count runs down far.
TEST_F(PokeySoundTest, FilledRunsMakeTheSamplesOneAtATimeDoes) {
    const auto play = [](bool fill_runs) {
        pokeysnd_fill_runs = fill_runs;
        random_seed(7);
        Pokey_sound_init(CLOCK, RATE, 1);
        std::mt19937 random(29);
        std::vector<uint8_t> out;
        for (int step = 0; step < 400; ++step) {
            const int reg = static_cast<int>(random() % 9);
            uint8_t value = static_cast<uint8_t>(random());
            if (reg % 2 == 1 && reg != AUDCTL && random() % 3 == 0) value &= 0xF0;  // silent
            write(static_cast<uint8_t>(reg), value);
            const int count = random() % 8 == 0 ? 60000 : static_cast<int>(random() % 700);
            const std::vector<uint8_t> part = render(count);
            out.insert(out.end(), part.begin(), part.end());
        }
        pokeysnd_fill_runs = true;
        return out;
    };
    const std::vector<uint8_t> runs = play(true), one_by_one = play(false);
    ASSERT_EQ(runs.size(), one_by_one.size());
    EXPECT_TRUE(runs == one_by_one);
}
}  // namespace

// In the accurate profile a channel event takes the 5-bit gate and the 4-, 9- and 17-bit
// noises from POKEY's counters at its machine cycle, the ones RANDOM reads. Channel 1 on
// 1.79 MHz every 84 ticks comes due with every sample (a tie goes to the channel), so
// sample k (from 1 on) holds what the event at sample k's first cycle, k * clock / rate,
// made of it; before the first the channel holds the high level its parking left.
TEST_F(PokeySoundTest, AccurateProfileNoiseIsPokeysCountersAtEachEventsCycle) {
    struct NoiseCase {
        const char *name;
        uint8_t audctl, audc;
        PokeyPoly poly;
        bool gated_tone;  // a pure tone the 5-bit gate lets through: the output turns over on a 1
    };
    const NoiseCase cases[] = {
        {"17-bit noise", 0x40, 0x88, PokeyPoly::bits17, false},
        {"9-bit noise", 0xC0, 0x88, PokeyPoly::bits9, false},
        {"4-bit noise", 0x40, 0xC8, PokeyPoly::bits4, false},
        {"pure tone through the 5-bit gate", 0x40, 0x28, PokeyPoly::bits5, true},
    };
    constexpr int SAMPLES = 4000;
    const auto run = [](const NoiseCase &c, MachineProfile profile) {
        cpu.profile = profile;
        pokey_counters = PokeyCounters{};  // the counters running from cycle 0
        random_seed(1);
        Pokey_sound_init(CLOCK, RATE, 1);
        pokey_sound_start_timeline(0, CPU);
        write(AUDCTL, c.audctl);
        write(audf_register(1), 80);  // 80 + 4 ticks
        write(audc_register(1), c.audc);
        pokey_sound_catch_up(uint64_t{SAMPLES} * CPU / RATE + 1);
        std::vector<uint8_t> samples = take_all();
        pokey_sound_stop_timeline();
        cpu.profile = MachineProfile::standard;
        samples.resize(SAMPLES);
        return samples;
    };
    for (const NoiseCase &c : cases) {
        pokey_counters = PokeyCounters{};
        std::vector<uint8_t> expected;
        bool output = true;
        for (uint64_t k = 0; k < SAMPLES; ++k) {
            if (k > 0) {
                const bool bit = pokey_poly_bit(c.poly, k * CPU / RATE);
                output = c.gated_tone ? output != bit : bit;
            }
            expected.push_back(output ? 128 + 16 : 128 - 16);
        }
        EXPECT_EQ(run(c, MachineProfile::accurate), expected) << c.name;
        // The standard profile keeps the model's own tables.
        EXPECT_NE(run(c, MachineProfile::standard), expected) << c.name;
    }
}
