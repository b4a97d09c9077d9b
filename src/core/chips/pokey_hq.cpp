// The high-quality sound output: POKEY's four channels as the chip runs them, one tick a
// processor cycle, and each change of their summed output added to the output as a
// band-limited step. Owns its copy of the sound registers, the channels' counters and
// flip-flops, the step accumulator, the two output filters and the queue of samples.
//
// The channels: each counts its period in ticks (AUDCTL's 64 kHz or 15 kHz base, 1.79 MHz
// for channels 1 and 3, the joined 16-bit pairs), and at each underflow its flip-flop is
// set as AUDC says (pure tone, the 5-bit gate, the 4-bit, 9-bit or 17-bit noise, each
// polynomial a step a tick: POKEY's own counters in the accurate profile, the sound
// model's tables in the standard one). The high-pass filters of AUDCTL bits 2 and 1 are a flip-flop
// that takes channel 1's (2's) output at each underflow of channel 3 (4); the channel then
// sounds the XOR of its output and that flip-flop. Volume-only holds the output high.
// Only the channels that can be heard, or that clock a filter that can, are stepped.
//
// The steps: a step of height d at time t (in output samples) adds d times the differences
// of a windowed-sinc step, for t's phase between two samples, into an accumulator that
// the output then sums up: the sum is the band-limited signal, late by half the kernel.
// The kernel's rows are integers that sum exactly to one step, so the sum returns exactly
// to the level the channels hold and never drifts.
//
// The filters, in fixed point so that every build makes the same samples: a one-pole
// low-pass at 15 kHz, where the console's sound ends (its RF carrier's sound band), and a
// one-pole DC blocker at 10 Hz, since the chip's output rests at the sum of its levels.
// Both are assumptions of ours: no measurement of the console's output stage was at hand.
#include "core/chips/pokey_hq.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/chips/pokey.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/profile.h"
#include "core/state_io.h"

namespace {
constexpr int TAPS = 32;              // output samples a step is spread over
constexpr int PHASES = 64;            // kernel rows a sample apart
constexpr int FRACTION_BITS = 8;      // a step's place between two rows
constexpr int32_t UNIT = 1 << 15;     // a whole step, in a row's taps
constexpr int32_t LEVEL_LSB = 480;    // one volume step: four channels at 15 reach 28,800
constexpr double KAISER_BETA = 8.0;   // about 80 dB down from 27.75 kHz on at 48 kHz
constexpr size_t RING = 4096;         // accumulator, in output samples
static_assert((RING & (RING - 1)) == 0 && (POKEY_HQ_QUEUE_SAMPLES & (POKEY_HQ_QUEUE_SAMPLES - 1)) == 0);

constexpr double LOW_PASS_HZ = 15000.0;
constexpr double DC_BLOCK_HZ = 10.0;
constexpr int LOW_PASS_BITS = 16;
constexpr int DC_BLOCK_BITS = 30;
constexpr int ACCUMULATOR_BITS = 15;  // the sum holds output LSBs times UNIT

using namespace pokey_bits;

struct HqChannel {
    uint64_t next = 0;     // the tick of the next underflow, while stepped
    uint32_t period = DIV_64;
    uint8_t output = 0;    // the channel's flip-flop
    uint8_t filter = 0;    // channels 1 and 2: the high-pass flip-flop
    bool stepped = false;
};

struct PokeyHq {
    bool running = false;
    uint32_t clock = 1, rate = POKEY_HQ_RATE;
    // Sample positions: tick t falls at sample origin_samples + (t - origin) * rate / clock.
    uint64_t origin = 0, origin_samples = 0;
    uint64_t tick = 0;           // made up to here
    uint64_t phase_scale = 0;    // a remainder of clock to a row and its fraction, in 32.32
    std::array<uint8_t, 9> reg{};
    std::array<HqChannel, 4> channel{};
    int32_t level = 0;           // output LSBs

    std::array<int32_t, RING> accumulator{};
    uint64_t made = 0;           // samples made, counted like the positions
    uint64_t touched = 0;        // one past the last sample a step reached
    int64_t sum = 0, low = 0, dc = 0;
    int64_t low_coefficient = 0, dc_coefficient = 0;
    bool settled = true;
    int16_t last = 0;

    std::array<int16_t, POKEY_HQ_QUEUE_SAMPLES> queue{};
    size_t head = 0, count = 0;
};
PokeyHq hq;

// Row p holds the differences, sample by sample, of a step at phase p / PHASES; a step
// between two rows weighs both, so each tap is kept beside the next row's (the pair a
// 16-bit multiply-add takes at once).
std::array<std::array<int32_t, TAPS>, PHASES + 1> kernel;
std::array<std::array<std::array<int16_t, 2>, TAPS>, PHASES> kernel_pairs;
bool kernel_made = false;

double bessel_i0(double x) {
    double term = 1.0, total = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        total += term;
    }
    return total;
}

// A Kaiser-windowed sinc at the output's half rate, integrated on a fine grid into the
// step, then differenced at each row's sample points. The sinc is a sample shorter than the
// rows at each end, so that every row holds the whole step wherever it falls in its
// sample: a row that cut off the step's last ripple would be short by a different amount
// at each phase, and a tone near the output rate would beat with those errors.
void make_kernel() {
    constexpr int FINE = PHASES * 16;              // grid points a sample
    constexpr int POINTS = (TAPS + 1) * FINE + 1;  // from -TAPS/2 - 1 to TAPS/2
    static std::array<double, POINTS> step;
    const double half = TAPS / 2.0 - 1.0;
    const double window_scale = 1.0 / bessel_i0(KAISER_BETA);
    const auto impulse = [&](double x) {
        if (std::fabs(x) >= half) return 0.0;
        const double r = x / half;
        const double window = bessel_i0(KAISER_BETA * std::sqrt(1.0 - r * r)) * window_scale;
        const double px = M_PI * x;
        return (x == 0.0 ? 1.0 : std::sin(px) / px) * window;
    };
    const double grid_start = -TAPS / 2.0 - 1.0;
    double total = 0.0, previous = impulse(grid_start);
    step[0] = 0.0;
    for (int i = 1; i < POINTS; ++i) {
        const double value = impulse(grid_start + static_cast<double>(i) / FINE);
        total += (previous + value) / (2.0 * FINE);
        step[i] = total;
        previous = value;
    }
    // S(x) at x = m - TAPS/2 - p / PHASES, m = 0..TAPS.
    const auto at = [&](int m, int p) { return step[(m + 1) * FINE - p * (FINE / PHASES)] / total; };
    // Each tap the difference of the rounded step, so that the sum the output makes of a row
    // is the step rounded at every sample (its errors do not add up along the row), and the
    // whole row is exactly one step.
    for (int p = 0; p <= PHASES; ++p) {
        int32_t previous_level = 0;
        for (int i = 0; i < TAPS; ++i) {
            const int32_t level = static_cast<int32_t>(std::lround(at(i + 1, p) * UNIT));
            kernel[p][i] = level - previous_level;
            previous_level = level;
        }
    }
    for (int p = 0; p < PHASES; ++p)
        for (int i = 0; i < TAPS; ++i)
            kernel_pairs[p][i] = {static_cast<int16_t>(kernel[p][i]), static_cast<int16_t>(kernel[p + 1][i])};
    kernel_made = true;
}

uint32_t channel_period(int c) {
    const uint8_t ctl = hq.reg[8];
    const uint32_t mult = (ctl & CLOCK_15) ? DIV_15 : DIV_64;
    const auto f = [](int n) { return static_cast<uint32_t>(hq.reg[2 * n]); };
    switch (c) {
    case 0:
        return (ctl & CH1_179) ? f(0) + 4 : (f(0) + 1) * mult;
    case 1:
        if (!(ctl & CH1_CH2)) return (f(1) + 1) * mult;
        return (ctl & CH1_179) ? f(1) * 256 + f(0) + 7 : (f(1) * 256 + f(0) + 1) * mult;
    case 2:
        return (ctl & CH3_179) ? f(2) + 4 : (f(2) + 1) * mult;
    default:
        if (!(ctl & CH3_CH4)) return (f(3) + 1) * mult;
        return (ctl & CH3_179) ? f(3) * 256 + f(2) + 7 : (f(3) * 256 + f(2) + 1) * mult;
    }
}

uint8_t audc(int c) { return hq.reg[2 * c + 1]; }

bool high_pass_on(int c) { return c < 2 && (hq.reg[8] & (c == 0 ? HIGH_PASS_1 : HIGH_PASS_2)); }

bool audible(int c) { return (audc(c) & VOLUME_MASK) && !(audc(c) & VOL_ONLY); }

// What channel c adds to the chip's output.
int32_t channel_level(int c) {
    const uint8_t control = audc(c);
    const HqChannel &ch = hq.channel[c];
    const bool high = (control & VOL_ONLY) || (ch.output ^ (high_pass_on(c) ? ch.filter : 0));
    return high ? (control & VOLUME_MASK) * LEVEL_LSB : 0;
}

int32_t channels_level() { return channel_level(0) + channel_level(1) + channel_level(2) + channel_level(3); }

uint64_t samples_due(uint64_t t) { return hq.origin_samples + (t - hq.origin) * hq.rate / hq.clock; }

uint64_t tick_of_sample(uint64_t n) { return hq.origin + (n - hq.origin_samples) * hq.clock / hq.rate; }

void add_step(uint64_t t, int32_t delta) {
    const uint64_t q = (t - hq.origin) * hq.rate;
    const uint64_t first = hq.origin_samples + q / hq.clock;
    const uint32_t place = static_cast<uint32_t>(((q % hq.clock) * hq.phase_scale) >> 32);
    const int p = static_cast<int>(place >> FRACTION_BITS);
    // Both parts fit 16 bits (a step is at most four channels at volume 15, 28,800), and a
    // cell, the difference of two of the output's samples in UNITs, stays within 32 bits.
    const int16_t upper = static_cast<int16_t>((delta * static_cast<int32_t>(place & ((1 << FRACTION_BITS) - 1))) >> FRACTION_BITS);
    const int16_t lower = static_cast<int16_t>(delta - upper);
    const auto &pairs = kernel_pairs[p];
    const size_t at = first & (RING - 1);
    const auto tap = [&](int i) { return pairs[i][0] * lower + pairs[i][1] * upper; };
    if (at + TAPS <= RING) {
        int32_t *cells = hq.accumulator.data() + at;
#if defined(__SSE2__)
        // Four taps a multiply-add: each pair times (lower, upper), the two products summed.
        const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(lower)) |
                                               static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(upper)) << 16));
        for (int i = 0; i < TAPS; i += 4) {
            const __m128i taps = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pairs[i].data()));
            __m128i *cell = reinterpret_cast<__m128i *>(cells + i);
            _mm_storeu_si128(cell, _mm_add_epi32(_mm_loadu_si128(cell), _mm_madd_epi16(taps, weights)));
        }
#else
        for (int i = 0; i < TAPS; ++i) cells[i] += tap(i);
#endif
    } else {
        for (int i = 0; i < TAPS; ++i) hq.accumulator[(at + i) & (RING - 1)] += tap(i);
    }
    hq.touched = std::max(hq.touched, first + TAPS);
    hq.settled = false;
}

void settle_level(uint64_t t) {
    const int32_t now = channels_level();
    if (now != hq.level) add_step(t, now - hq.level);
    hq.level = now;
}

// A polynomial's bit at tick t: in the accurate profile POKEY's own counters, the ones
// RANDOM reads; in the standard profile the sound model's tables, read at the tick's place
// in each.
uint8_t poly_bit(PokeyPoly poly, uint64_t t) {
    if (cpu.profile == MachineProfile::accurate) return pokey_poly_bit(poly, t);
    const uint8_t *noise = pokey_sound_noise_table();
    switch (poly) {
    case PokeyPoly::bits4: return POKEY_POLY4_BITS[t % POKEY_POLY4_BITS.size()];
    case PokeyPoly::bits5: return POKEY_POLY5_BITS[t % POKEY_POLY5_BITS.size()];
    case PokeyPoly::bits9: return noise[t % POKEY_NOISE9_BITS];
    default: return noise[t % POKEY_NOISE17_BITS];
    }
}

// An underflow changes the channel's own output, and channel 3's (4's) that of the channel
// its filter clocks: only those two parts of the level are looked at again.
void channel_underflow(int c, uint64_t t) {
    HqChannel &ch = hq.channel[c];
    ch.next = t + ch.period;
    const int filtered = (c == 2 && (hq.reg[8] & HIGH_PASS_1)) ? 0 : (c == 3 && (hq.reg[8] & HIGH_PASS_2)) ? 1 : -1;
    const auto part = [&] { return channel_level(c) + (filtered >= 0 ? channel_level(filtered) : 0); };
    const int32_t before = part();
    const uint8_t control = audc(c);
    if ((control & NOTPOLY5) || poly_bit(PokeyPoly::bits5, t)) {
        if (control & PURE) ch.output ^= 1;
        else if (control & POLY4) ch.output = poly_bit(PokeyPoly::bits4, t);
        else ch.output = poly_bit((hq.reg[8] & POLY9) ? PokeyPoly::bits9 : PokeyPoly::bits17, t);
    }
    if (filtered >= 0) hq.channel[filtered].filter = hq.channel[filtered].output;
    const int32_t change = part() - before;
    if (change) {
        add_step(t, change);
        hq.level += change;
    }
}

// Every underflow before tick `limit`, in time order; at one tick channel 1 first.
void run_channels(uint64_t limit) {
    for (;;) {
        int due = -1;
        uint64_t when = limit;
        for (int c = 0; c < 4; ++c)
            if (hq.channel[c].stepped && hq.channel[c].next < when) when = hq.channel[c].next, due = c;
        if (due < 0) return;
        channel_underflow(due, when);
    }
}

// n samples into out: the steps' sum through the two filters. Once no step is pending and
// the filters have come to rest, every sample is the last one again. No sample needs
// clamping: the sum keeps within the chip's levels (0 to 28,800) but for the band-limited
// steps' ripple (9 % at most), the low-pass adds none, and the DC blocker takes off a
// level within the same range.
void render_samples(int16_t *out, size_t n) {
    int64_t sum = hq.sum, low = hq.low, dc = hq.dc;
    const int64_t low_coefficient = hq.low_coefficient, dc_coefficient = hq.dc_coefficient;
    const uint64_t start = hq.made;
    const size_t pending = static_cast<size_t>(std::min<uint64_t>(n, hq.touched > start ? hq.touched - start : 0));
    // The pending cells, in the ring's one or two runs, each cleared for the steps to come.
    const size_t at = start & (RING - 1), first_run = std::min(pending, RING - at);
    const auto run = [&](int32_t *cells, int16_t *to, size_t count) {
        for (size_t k = 0; k < count; ++k) {
            sum += cells[k];
            low += ((sum - low) * low_coefficient) >> LOW_PASS_BITS;
            dc += ((low - dc) * dc_coefficient) >> DC_BLOCK_BITS;
            to[k] = static_cast<int16_t>((low - dc) >> ACCUMULATOR_BITS);
        }
        std::fill_n(cells, count, 0);
    };
    run(hq.accumulator.data() + at, out, first_run);
    run(hq.accumulator.data(), out + first_run, pending - first_run);
    size_t i = pending;
    for (; i < n && !hq.settled; ++i) {
        const int64_t new_low = low + (((sum - low) * low_coefficient) >> LOW_PASS_BITS);
        const int64_t new_dc = dc + (((new_low - dc) * dc_coefficient) >> DC_BLOCK_BITS);
        hq.settled = new_low == low && new_dc == dc;
        low = new_low;
        dc = new_dc;
        out[i] = static_cast<int16_t>((low - dc) >> ACCUMULATOR_BITS);
    }
    if (i < n) std::fill(out + i, out + n, i ? out[i - 1] : hq.last);
    if (n) hq.last = out[n - 1];
    hq.sum = sum, hq.low = low, hq.dc = dc;
    hq.made = start + n;
}

// The samples up to `due` into the queue, a run of free places at a time; a full queue
// first loses its oldest.
void make_samples(uint64_t due) {
    while (hq.made < due) {
        const uint64_t wanted = due - hq.made;
        if (hq.count == POKEY_HQ_QUEUE_SAMPLES) pokey_hq_drop(static_cast<size_t>(std::min<uint64_t>(wanted, POKEY_HQ_QUEUE_SAMPLES)));
        const size_t tail = (hq.head + hq.count) & (POKEY_HQ_QUEUE_SAMPLES - 1);
        const size_t n = static_cast<size_t>(
            std::min<uint64_t>({wanted, POKEY_HQ_QUEUE_SAMPLES - hq.count, POKEY_HQ_QUEUE_SAMPLES - tail}));
        render_samples(hq.queue.data() + tail, n);
        hq.count += n;
    }
}

// The channels and the samples up to tick `target`, in pieces that keep every step within
// the accumulator's ring.
void advance(uint64_t target) {
    while (hq.tick < target) {
        const uint64_t furthest = tick_of_sample(hq.made + RING - 2 * TAPS);
        const uint64_t limit = std::min(target, furthest);
        run_channels(limit);
        hq.tick = limit;
        make_samples(samples_due(limit));
    }
}

// Which channels are stepped; one that starts again keeps its counter's phase.
void schedule_channels(uint64_t now) {
    for (int c = 0; c < 4; ++c) {
        HqChannel &ch = hq.channel[c];
        const bool wanted = audible(c) || (c == 2 && high_pass_on(0) && audible(0)) ||
                            (c == 3 && high_pass_on(1) && audible(1));
        if (wanted && !ch.stepped && ch.next < now) ch.next += (now - ch.next + ch.period - 1) / ch.period * ch.period;
        ch.stepped = wanted;
    }
}

// A new period takes over at the next underflow; a count longer than it is cut short.
void update_periods(uint64_t now) {
    for (int c = 0; c < 4; ++c) {
        HqChannel &ch = hq.channel[c];
        const uint32_t period = channel_period(c);
        if (period == ch.period) continue;
        ch.period = period;
        if (ch.next > now + period) ch.next = now + period;
    }
}

void take_model_registers(uint64_t now) {
    for (int i = 0; i < 9; ++i) hq.reg[i] = pokey_sound_register(i);
    for (int c = 0; c < 4; ++c) {
        hq.channel[c].period = channel_period(c);
        hq.channel[c].next = now + hq.channel[c].period;
        hq.channel[c].stepped = false;
    }
    schedule_channels(now);
}
// The section's fields. The accumulator's cells past `made` hold the steps not yet summed;
// between two calls every step lies at a tick already made (made is the samples due at
// `tick`), so none reaches more than TAPS cells on, and the rest of the ring is zero.
struct HqSaved {
    uint32_t clock = 0, rate = 0;
    uint64_t origin = 0, origin_samples = 0, tick = 0, made = 0, touched = 0;
    std::array<uint8_t, 9> reg{};
    std::array<uint64_t, 4> next{};
    std::array<uint32_t, 4> period{};
    std::array<uint8_t, 4> output{}, filter{};
    std::array<bool, 4> stepped{};
    int32_t level = 0;
    int64_t sum = 0, low = 0, dc = 0;
    bool settled = true;
    int16_t last = 0;
    std::array<int32_t, TAPS> pending{};

    template <class Io>
    void serialise(Io &io) {
        io(clock), io(rate), io(origin), io(origin_samples), io(tick), io(made), io(touched);
        io(reg), io(next), io(period), io(output), io(filter), io(stepped);
        io(level), io(sum), io(low), io(dc), io(settled), io(last), io(pending);
    }
    bool valid() const {
        if (clock == 0 || rate < POKEY_HQ_LOWEST_RATE || rate > POKEY_HQ_HIGHEST_RATE) return false;
        if (origin > tick || origin_samples > made || touched > made + TAPS) return false;
        if (made != origin_samples + (tick - origin) * rate / clock) return false;
        for (int c = 0; c < 4; ++c)
            if (period[c] == 0 || output[c] > 1 || filter[c] > 1) return false;
        return true;
    }
};
}  // namespace

void pokey_hq_save_state(StateWriter &out) {
    HqSaved s;
    s.clock = hq.clock, s.rate = hq.rate;
    s.origin = hq.origin, s.origin_samples = hq.origin_samples, s.tick = hq.tick, s.made = hq.made;
    s.touched = std::max(hq.touched, hq.made);
    s.reg = hq.reg;
    for (int c = 0; c < 4; ++c) {
        const HqChannel &ch = hq.channel[c];
        s.next[c] = ch.next, s.period[c] = ch.period, s.output[c] = ch.output, s.filter[c] = ch.filter;
        s.stepped[c] = ch.stepped;
    }
    s.level = hq.level, s.sum = hq.sum, s.low = hq.low, s.dc = hq.dc, s.settled = hq.settled, s.last = hq.last;
    for (int i = 0; i < TAPS; ++i) s.pending[i] = hq.accumulator[(hq.made + i) & (RING - 1)];
    state_section_save(out, s);
}

bool pokey_hq_load_state(StateReader &in, bool apply) {
    HqSaved s;
    if (!state_section_load(in, true, s)) return false;
    if (!apply || !hq.running || s.clock != hq.clock || s.rate != hq.rate) return true;
    hq.origin = s.origin, hq.origin_samples = s.origin_samples, hq.tick = s.tick, hq.made = s.made;
    hq.touched = s.touched;
    hq.reg = s.reg;
    for (int c = 0; c < 4; ++c) {
        HqChannel &ch = hq.channel[c];
        ch.next = s.next[c], ch.period = s.period[c], ch.output = s.output[c], ch.filter = s.filter[c];
        ch.stepped = s.stepped[c];
    }
    hq.level = s.level, hq.sum = s.sum, hq.low = s.low, hq.dc = s.dc, hq.settled = s.settled, hq.last = s.last;
    hq.accumulator.fill(0);
    for (int i = 0; i < TAPS; ++i) hq.accumulator[(hq.made + i) & (RING - 1)] = s.pending[i];
    return true;
}

void pokey_hq_start(uint64_t now, uint32_t cycles_per_second, uint32_t rate) {
    if (!kernel_made) make_kernel();
    hq = PokeyHq{};
    hq.running = true;
    hq.clock = cycles_per_second ? cycles_per_second : 1;
    hq.rate = std::clamp(rate, POKEY_HQ_LOWEST_RATE, POKEY_HQ_HIGHEST_RATE);
    hq.origin = hq.tick = now;
    hq.phase_scale = (uint64_t{PHASES << FRACTION_BITS} << 32) / hq.clock;
    const double tau = 2.0 * M_PI / hq.rate;
    hq.low_coefficient = std::llround((1.0 - std::exp(-tau * LOW_PASS_HZ)) * (1 << LOW_PASS_BITS));
    hq.dc_coefficient = std::llround((1.0 - std::exp(-tau * DC_BLOCK_HZ)) * (int64_t{1} << DC_BLOCK_BITS));
    take_model_registers(now);
    // The chip's resting level is where the filters start, so a run opens in silence.
    hq.level = channels_level();
    hq.sum = hq.low = hq.dc = int64_t{hq.level} << ACCUMULATOR_BITS;
}

void pokey_hq_stop() {
    hq.running = false;
    hq.count = hq.head = 0;
}

bool pokey_hq_running() { return hq.running; }

uint32_t pokey_hq_rate() { return hq.rate; }

void pokey_hq_write(uint64_t at, uint8_t index, uint8_t value) {
    if (!hq.running || index > 8) return;
    if (at > hq.tick) advance(at);
    const uint64_t now = hq.tick;
    hq.reg[index] = value;
    update_periods(now);
    schedule_channels(now);
    settle_level(now);
}

void pokey_hq_catch_up(uint64_t now) {
    if (hq.running && now > hq.tick) advance(now);
}

void pokey_hq_resync(uint64_t now) {
    if (!hq.running) return;
    hq.origin = hq.tick = now;
    hq.origin_samples = hq.made;
    take_model_registers(now);
    settle_level(now);
}

size_t pokey_hq_queued() { return hq.count; }

size_t pokey_hq_take(int16_t *out, size_t n, uint32_t speed) {
    if (speed <= 1) {
        // As they are: the ring's one or two runs.
        n = std::min(n, hq.count);
        const size_t first_run = std::min(n, POKEY_HQ_QUEUE_SAMPLES - hq.head);
        std::copy_n(hq.queue.data() + hq.head, first_run, out);
        std::copy_n(hq.queue.data(), n - first_run, out + first_run);
        return pokey_hq_drop(n);
    }
    n = std::min(n, hq.count / speed);
    for (size_t i = 0; i < n; ++i) {
        int32_t total = 0;
        for (uint32_t k = 0; k < speed; ++k) total += hq.queue[(hq.head + i * speed + k) & (POKEY_HQ_QUEUE_SAMPLES - 1)];
        out[i] = static_cast<int16_t>(total / static_cast<int32_t>(speed));
    }
    pokey_hq_drop(n * speed);
    return n;
}

size_t pokey_hq_drop(size_t n) {
    n = std::min(n, hq.count);
    hq.head = (hq.head + n) & (POKEY_HQ_QUEUE_SAMPLES - 1);
    hq.count -= n;
    return n;
}

int pokey_hq_level() { return hq.level / LEVEL_LSB; }
