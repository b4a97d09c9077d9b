// The event-driven model of POKEY's sound channels. Each channel is a down-counter of
// chip-clock ticks; instead of stepping tick by tick, Pokey_process jumps from one event
// (a channel running out, or the next output sample falling due) to the next. Register
// writes arrive from the bus through Update_pokey_sound. The timeline runs the model in
// step with the processor's cycles into a fixed queue, which the stream feeder and the WAV
// writer drain. Everything runs on the emulation thread, so nothing is locked.
//
// In the accurate profile the polynomials (the 5-bit gate and the 4-, 9- and 17-bit noises)
// are POKEY's own counters at the machine cycle of each channel event (pokey_poly_bit), the
// ones RANDOM reads, as the high-quality output takes them; in the standard profile they
// are the model's tables, a step a tick.
//
// Output: unsigned 8-bit mono, silence at 128. Channel index = chip * 4 + channel - 1.
#include "core/chips/pokeysnd.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/chips/pokey.h"
#include "core/cpu/profile.h"
#include "core/random.h"
#include "core/state_io.h"

namespace {
constexpr int MAXPOKEYS = 4;
constexpr int MAXCHAN = MAXPOKEYS * 4;

// A parked channel comes due only after 2^31 - 1 ticks, about 20 minutes at 1.79 MHz.
constexpr uint32_t PARKED = 0x7FFFFFFF;

constexpr uint32_t POLY4_SIZE = POKEY_POLY4_BITS.size();
constexpr uint32_t POLY5_SIZE = POKEY_POLY5_BITS.size();
constexpr uint32_t POLY9_SIZE = POKEY_NOISE9_BITS;
constexpr uint32_t POLY17_SIZE = POKEY_NOISE17_BITS;

using namespace pokey_bits;

constexpr const auto &bit4 = POKEY_POLY4_BITS;
constexpr const auto &bit5 = POKEY_POLY5_BITS;

// The 17-bit noise reads all of it; the 9-bit noise its first 511 entries.
std::array<uint8_t, POLY17_SIZE> bit17;
// The same a bit a step, as a saved state holds it: made once when the table is filled.
constexpr size_t NOISE_BYTES = (POLY17_SIZE + 7) / 8;

// Before the first Pokey_sound_init the model is already a silent one at the program's
// rates (only the noise table is still empty), so that a saved state of a run with sound
// off holds a model that can run.
template <typename T, size_t N>
constexpr std::array<T, N> filled(T value) {
    std::array<T, N> a{};
    a.fill(value);
    return a;
}
constexpr uint32_t PROGRAM_SAMPLE_PERIOD = 21504;  // 1,787,520 Hz / 21,280 Hz with 8 fraction bits

// The model's machine state as its saved section ("SND ") holds it, before the timeline,
// with its values before the first Pokey_sound_init. To add a field: declare it here with
// that value, and add io(field) at the end of serialise (a state saved before it then loads
// it as that value); the timeline's part follows in pokeysnd_state.
struct SoundModel {
    std::array<uint8_t, MAXCHAN> AUDF{}, AUDC{}, AUDV{}, Outvol{};
    std::array<uint32_t, MAXCHAN> Div_n_cnt{};
    std::array<uint32_t, MAXCHAN> Div_n_max = filled<uint32_t, MAXCHAN>(PARKED);
    std::array<uint8_t, MAXPOKEYS> AUDCTL{};
    std::array<uint32_t, MAXPOKEYS> Base_mult = filled<uint32_t, MAXPOKEYS>(DIV_64);
    // Ticks per output sample and ticks to the next sample, both with 8 fraction bits.
    // The count is 64 bits wide so that its integer part has the 32 bits the model needs.
    uint32_t Samp_n_max = PROGRAM_SAMPLE_PERIOD;
    uint64_t Samp_n_cnt = 0;
    uint32_t P4 = 0, P5 = 0, P9 = 0, P17 = 0;
    uint32_t Poly_adjust = 0;
    uint8_t Num_pokeys = 1;
    std::array<uint8_t, NOISE_BYTES> noise_packed{};

    template <class Io>
    void serialise(Io &io) {
        io(AUDF), io(AUDC), io(AUDV), io(Outvol), io(Div_n_cnt), io(Div_n_max), io(AUDCTL), io(Base_mult);
        io(Samp_n_max), io(Samp_n_cnt), io(P4), io(P5), io(P9), io(P17), io(Poly_adjust), io(Num_pokeys);
        io(noise_packed);
    }
    bool valid() const {
        if (Num_pokeys > MAXPOKEYS || P4 >= POLY4_SIZE || P5 >= POLY5_SIZE || P9 >= POLY9_SIZE || P17 >= POLY17_SIZE)
            return false;
        // A channel whose period is 0 would come due forever without a sample in between.
        for (uint32_t m : Base_mult)
            if (m != DIV_64 && m != DIV_15) return false;
        for (uint32_t m : Div_n_max)
            if (m == 0) return false;
        return true;
    }
};
SoundModel model;
uint16_t Sample_rate = 1;

void pack_noise_table() {
    model.noise_packed.fill(0);
    for (uint32_t i = 0; i < POLY17_SIZE; ++i) model.noise_packed[i / 8] |= static_cast<uint8_t>(bit17[i] << (i % 8));
}

// The timeline and its queue: a ring of SOUND_QUEUE_SAMPLES (a power of two).
static_assert((SOUND_QUEUE_SAMPLES & (SOUND_QUEUE_SAMPLES - 1)) == 0);
bool timeline_running = false;
uint64_t timeline_start = 0;   // the beam cycle of sample 0
uint32_t timeline_clock = 1;   // processor cycles per second
uint64_t samples_made = 0;     // since the timeline's start
std::array<uint8_t, SOUND_QUEUE_SAMPLES> queue;
size_t queue_head = 0;         // the oldest waiting sample
size_t queue_count = 0;

// The index of the next sample Pokey_process makes: the timeline's count while one runs,
// else counted from Pokey_sound_init. The accurate profile's noise finds each event's
// machine cycle from it.
uint64_t next_sample = 0;

// The machine cycle of the model's present tick: the next sample's first cycle on the
// timeline less the ticks still to go to it (a tick is a machine cycle to within 0.13 %).
// Without a timeline the samples are counted at the model's own ticks a sample.
uint64_t present_cycle() {
    const uint64_t sample = timeline_running ? timeline_start + next_sample * timeline_clock / Sample_rate
                                             : next_sample * (model.Samp_n_max >> 8);
    const uint64_t ahead = model.Samp_n_cnt >> 8;
    return sample > ahead ? sample - ahead : 0;
}

// The bits a channel event reads: in the accurate profile POKEY's counters at the event's
// cycle, else the model's tables at their places.
struct EventBits {
    bool counters = cpu.profile == MachineProfile::accurate;
    uint64_t cycle = counters ? present_cycle() : 0;

    uint8_t gate() const { return counters ? pokey_poly_bit(PokeyPoly::bits5, cycle) : bit5[model.P5]; }
    uint8_t poly4() const { return counters ? pokey_poly_bit(PokeyPoly::bits4, cycle) : bit4[model.P4]; }
    uint8_t noise(bool nine) const {
        if (counters) return pokey_poly_bit(nine ? PokeyPoly::bits9 : PokeyPoly::bits17, cycle);
        return nine ? bit17[model.P9] : bit17[model.P17];
    }
};

uint32_t channel_period(int chip, int channel) {
    const int base = chip * 4;
    const uint32_t f1 = model.AUDF[base + 0], f2 = model.AUDF[base + 1];
    const uint32_t f3 = model.AUDF[base + 2], f4 = model.AUDF[base + 3];
    const uint8_t ctl = model.AUDCTL[chip];
    const uint32_t mult = model.Base_mult[chip];
    switch (channel) {
    case 0:
        return (ctl & CH1_179) ? f1 + 4 : (f1 + 1) * mult;
    case 1:
        if (!(ctl & CH1_CH2)) return (f2 + 1) * mult;
        return (ctl & CH1_179) ? f2 * 256 + f1 + 7 : (f2 * 256 + f1 + 1) * mult;
    case 2:
        return (ctl & CH3_179) ? f3 + 4 : (f3 + 1) * mult;
    default:
        if (!(ctl & CH3_CH4)) return (f4 + 1) * mult;
        return (ctl & CH3_179) ? f4 * 256 + f3 + 7 : (f4 * 256 + f3 + 1) * mult;
    }
}

void recompute_period(int chan, uint32_t period) {
    if (period == model.Div_n_max[chan]) return;  // a running count is not restarted
    model.Div_n_max[chan] = period;
    if (model.Div_n_cnt[chan] > period) model.Div_n_cnt[chan] = period;
}

// Silent, constant or faster than one output sample: held at a steady level instead.
void park_if_steady(int chan) {
    if ((model.AUDC[chan] & VOL_ONLY) || !(model.AUDC[chan] & VOLUME_MASK) || model.Div_n_max[chan] < (model.Samp_n_max >> 8)) {
        model.Outvol[chan] = 1;
        model.Div_n_max[chan] = PARKED;
        model.Div_n_cnt[chan] = PARKED;
    }
}

// The four channels of one chip as one step: the one due first, ties to the highest.
inline void find_next_event(int base, uint32_t &smallest, int &event) {
    if (model.Div_n_cnt[base + 0] <= smallest) smallest = model.Div_n_cnt[base + 0], event = base + 0;
    if (model.Div_n_cnt[base + 1] <= smallest) smallest = model.Div_n_cnt[base + 1], event = base + 1;
    if (model.Div_n_cnt[base + 2] <= smallest) smallest = model.Div_n_cnt[base + 2], event = base + 2;
    if (model.Div_n_cnt[base + 3] <= smallest) smallest = model.Div_n_cnt[base + 3], event = base + 3;
}

// Every channel moved on by the same ticks, as the steps between two events move them.
void counts_advance(int channels, uint32_t ticks) {
    for (int chan = 0; chan < channels; ++chan) model.Div_n_cnt[chan] -= ticks;
    model.Poly_adjust += ticks;
}

inline int chip_level(int base) {
    int level = 0;
    for (int chan = base; chan < base + 4; ++chan) {
        level -= model.AUDV[chan] >> 1;
        if (model.Outvol[chan]) level += model.AUDV[chan];
    }
    return level;
}

// A channel's counter ran out: reload it and decide whether its output changes.
void channel_event(int chan, int &level) {
    model.P4 = (model.P4 + model.Poly_adjust) % POLY4_SIZE;
    model.P5 = (model.P5 + model.Poly_adjust) % POLY5_SIZE;
    model.P9 = (model.P9 + model.Poly_adjust) % POLY9_SIZE;
    model.P17 = (model.P17 + model.Poly_adjust) % POLY17_SIZE;
    model.Poly_adjust = 0;

    model.Div_n_cnt[chan] += model.Div_n_max[chan];

    const uint8_t audc = model.AUDC[chan];
    const EventBits bits;
    if (!(audc & NOTPOLY5) && !bits.gate()) return;
    bool change;
    if (audc & PURE) {
        change = true;
    } else {
        const uint8_t bit = (audc & POLY4) ? bits.poly4() : bits.noise(model.AUDCTL[chan >> 2] & POLY9);
        change = bit != model.Outvol[chan];
    }
    if (!change) return;
    if (model.Outvol[chan]) {
        level -= model.AUDV[chan];
        model.Outvol[chan] = 0;
    } else {
        model.Outvol[chan] = 1;
        level += model.AUDV[chan];
    }
}
}  // namespace

bool pokeysnd_fill_runs = true;

void Pokey_sound_init(uint32_t freq17, uint16_t playback_freq, uint8_t num_pokeys) {
    for (uint8_t &b : bit17) b = static_cast<uint8_t>(random_next() & 1);
    pack_noise_table();

    model.Poly_adjust = 0;
    model.P4 = model.P5 = model.P9 = model.P17 = 0;
    next_sample = 0;
    // 64-bit product and a rate of at least 1: the program's values give 21,504 either way.
    model.Samp_n_max = static_cast<uint32_t>((uint64_t{freq17} << 8) / (playback_freq ? playback_freq : 1));
    model.Samp_n_cnt = 0;
    for (int chan = 0; chan < MAXCHAN; ++chan) {
        model.Outvol[chan] = 0;
        model.Div_n_cnt[chan] = 0;
        model.Div_n_max[chan] = PARKED;
        model.AUDC[chan] = 0;
        model.AUDF[chan] = 0;
        model.AUDV[chan] = 0;
    }
    for (int chip = 0; chip < MAXPOKEYS; ++chip) {
        model.AUDCTL[chip] = 0;
        model.Base_mult[chip] = DIV_64;
    }
    model.Num_pokeys = num_pokeys < MAXPOKEYS ? num_pokeys : MAXPOKEYS;
    Sample_rate = playback_freq ? playback_freq : 1;
}

void pokeysnd_power_on() {
    const auto noise = model.noise_packed;
    model = SoundModel{};
    model.noise_packed = noise;
    Sample_rate = 1;
    pokey_sound_stop_timeline();
}

void Update_pokey_sound(uint16_t addr, uint8_t val, uint8_t chip, uint8_t gain) {
    if (chip >= MAXPOKEYS) return;
    const int base = chip * 4;
    uint8_t mask = 0;  // bit n: channel n + 1 needs its period recomputed
    const auto set_control = [&](int chan) {
        model.AUDC[chan] = val;
        model.AUDV[chan] = static_cast<uint8_t>(((val & VOLUME_MASK) * gain) >> 4);
    };

    switch (addr & 0x0F) {
    case 0:
        model.AUDF[base + 0] = val;
        mask = (model.AUDCTL[chip] & CH1_CH2) ? 0x03 : 0x01;
        break;
    case 1:
        set_control(base + 0);
        mask = 0x01;
        break;
    case 2:
        model.AUDF[base + 1] = val;
        mask = 0x02;
        break;
    case 3:
        set_control(base + 1);
        mask = 0x02;
        break;
    case 4:
        model.AUDF[base + 2] = val;
        mask = (model.AUDCTL[chip] & CH3_CH4) ? 0x0C : 0x04;
        break;
    case 5:
        set_control(base + 2);
        mask = 0x04;
        break;
    case 6:
        model.AUDF[base + 3] = val;
        mask = 0x08;
        break;
    case 7:
        set_control(base + 3);
        mask = 0x08;
        break;
    case 8:
        model.AUDCTL[chip] = val;
        model.Base_mult[chip] = (val & CLOCK_15) ? DIV_15 : DIV_64;
        mask = 0x0F;
        break;
    default:
        return;
    }

    for (int channel = 0; channel < 4; ++channel)
        if (mask & (1 << channel)) recompute_period(base + channel, channel_period(chip, channel));
    for (int channel = 0; channel < 4; ++channel)
        if (mask & (1 << channel)) park_if_steady(base + channel);
}

void Pokey_process(uint8_t *buffer, uint16_t n) {
    const int channels = model.Num_pokeys * 4;
    int level = 128;
    for (int base = 0; base < channels; base += 4) level += chip_level(base);

    while (n > 0) {
        // The channel due first; until it is, the level holds and only samples fall due, so
        // they are made in a run with the channels' counts moved on once after it. Silent
        // and steady channels are parked, so with none sounding a run lasts the whole call.
        uint32_t first = UINT32_MAX;
        int event = -1;
        for (int base = 0; base < channels; base += 4) find_next_event(base, first, event);
        const auto out = static_cast<uint8_t>(level > 255 ? 255 : level < 0 ? 0 : level);
        // In locals: the byte stores could alias the globals, which would then be reloaded
        // and stored again at every sample.
        uint32_t left = first;  // ticks until the channel is due
        uint64_t count = model.Samp_n_cnt;
        const uint32_t period = model.Samp_n_max;
        uint8_t *p = buffer, *const end = buffer + n;
        while (p != end) {
            const auto due = static_cast<uint32_t>(count >> 8);
            if (due >= left) break;  // a tie goes to the channel
            if (count == period && (period & 0xFF) == 0 && due != 0 && pokeysnd_fill_runs) {
                // A whole number of ticks a sample (the program's rate): every sample is
                // due as the last, so the run is as many as fit before the channel.
                const size_t run = std::min<size_t>(static_cast<size_t>(end - p), (left - 1) / due);
                std::memset(p, out, run);
                p += run;
                left -= static_cast<uint32_t>(run) * due;
                continue;
            }
            *p++ = out;
            left -= due;
            count = count - (uint64_t{due} << 8) + period;
        }
        model.Samp_n_cnt = count;
        n = static_cast<uint16_t>(end - p);
        next_sample += static_cast<uint64_t>(p - buffer);
        buffer = p;
        const uint32_t spent = first - left;
        counts_advance(channels, spent);
        if (n == 0) break;
        if (event < 0) continue;  // no channel at all: only the run's length ended it

        const uint32_t smallest = first - spent;
        counts_advance(channels, smallest);
        model.Samp_n_cnt -= uint64_t{smallest} << 8;
        channel_event(event, level);
    }
}

void pokey_sound_start_timeline(uint64_t now, uint32_t cycles_per_second) {
    timeline_running = true;
    timeline_start = now;
    timeline_clock = cycles_per_second ? cycles_per_second : 1;
    samples_made = 0;
    queue_head = queue_count = 0;
}

void pokey_sound_stop_timeline() {
    timeline_running = false;
    queue_head = queue_count = 0;
}

bool pokey_sound_timeline_running() { return timeline_running; }

void pokey_sound_catch_up(uint64_t now) {
    if (!timeline_running || now <= timeline_start) return;
    const uint64_t due = (now - timeline_start) * Sample_rate / timeline_clock;
    while (samples_made < due) {
        // Into the free run after the newest sample, at most to the ring's end; a full ring
        // first makes room by forgetting its oldest samples.
        uint64_t wanted = due - samples_made;
        size_t tail = (queue_head + queue_count) & (SOUND_QUEUE_SAMPLES - 1);
        size_t n = SOUND_QUEUE_SAMPLES - tail;
        if (n > wanted) n = static_cast<size_t>(wanted);
        if (n > UINT16_MAX) n = UINT16_MAX;
        if (queue_count + n > SOUND_QUEUE_SAMPLES) pokey_sound_drop(queue_count + n - SOUND_QUEUE_SAMPLES);
        next_sample = samples_made;
        Pokey_process(queue.data() + tail, static_cast<uint16_t>(n));
        queue_count += n;
        samples_made += n;
    }
}

size_t pokey_sound_queued() { return queue_count; }

size_t pokey_sound_take(uint8_t *out, size_t n) {
    if (n > queue_count) n = queue_count;
    for (size_t i = 0; i < n; ++i) out[i] = queue[(queue_head + i) & (SOUND_QUEUE_SAMPLES - 1)];
    pokey_sound_drop(n);
    return n;
}

size_t pokey_sound_drop(size_t n) {
    if (n > queue_count) n = queue_count;
    queue_head = (queue_head + n) & (SOUND_QUEUE_SAMPLES - 1);
    queue_count -= n;
    return n;
}

const uint8_t *pokey_sound_noise_table() { return bit17.data(); }

uint8_t pokey_sound_register(int index) {
    if (index < 0 || index > 8) return 0;
    if (index == 8) return model.AUDCTL[0];
    return (index & 1) ? model.AUDC[index >> 1] : model.AUDF[index >> 1];
}

namespace {
// The timeline in a saved state: whether one ran, the cycles since its start (so that it
// comes back against the beam clock the state restores), the samples made, and the
// waiting samples, oldest first.
struct SavedTimeline {
    bool running = false;
    uint64_t elapsed = 0;
    uint64_t made = 0;
    uint16_t waiting = 0;

    template <class Io>
    void serialise(Io &io) {
        io(running), io(elapsed), io(made), io(waiting);
    }
};
}  // namespace

void pokeysnd_save_state(StateWriter &out, uint64_t now) {
    FieldWriter io{out};
    model.serialise(io);
    SavedTimeline timeline{timeline_running, now - timeline_start, samples_made, static_cast<uint16_t>(queue_count)};
    timeline.serialise(io);
    for (size_t i = 0; i < queue_count; ++i) out.u8(queue[(queue_head + i) & (SOUND_QUEUE_SAMPLES - 1)]);
}

bool pokeysnd_load_state(StateReader &in, bool apply, uint64_t now) {
    SoundModel loaded;
    SavedTimeline timeline;
    FieldReader io{in};
    loaded.serialise(io);
    timeline.serialise(io);
    const uint8_t *samples = timeline.waiting <= SOUND_QUEUE_SAMPLES ? io.bytes(timeline.waiting) : nullptr;
    if (io.bad || !loaded.valid() || !samples) return false;
    // The timeline is the running program's choice (sound on or off); a state's is taken up
    // only when one runs. Its samples trail the time they are due for by less than a queue
    // (catching up further would be a hang, not a machine).
    const bool take_timeline = timeline_running && timeline.running;
    if (take_timeline) {
        const uint64_t due = timeline.elapsed * Sample_rate / timeline_clock;
        if (timeline.made > due || due - timeline.made > SOUND_QUEUE_SAMPLES) return false;
    }
    if (!apply) return true;
    // The table changes only at Pokey_sound_init: a rewind finds it as it is.
    const bool new_noise = loaded.noise_packed != model.noise_packed;
    model = loaded;
    if (new_noise)
        for (uint32_t i = 0; i < POLY17_SIZE; ++i) bit17[i] = (model.noise_packed[i / 8] >> (i % 8)) & 1;
    if (take_timeline) {
        timeline_start = now - timeline.elapsed;
        samples_made = timeline.made;
        std::memcpy(queue.data(), samples, timeline.waiting);
        queue_head = 0;
        queue_count = timeline.waiting;
    } else if (timeline_running) {
        pokey_sound_start_timeline(now, timeline_clock);
    }
    return true;
}
