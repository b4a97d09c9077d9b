// The event-driven model of POKEY's four sound channels. Implemented in pokeysnd.cpp.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// Chip clock in Hz, output rate in Hz, number of chips (1..4). Fills the noise table from
// the machine's random generator and returns every channel to silence.
void Pokey_sound_init(uint32_t freq17, uint16_t playback_freq, uint8_t num_pokeys);
// The model as the program starts it, before the first Pokey_sound_init: every channel
// silent at the program's rates, the timeline stopped with an empty queue. The noise table
// stays as the last Pokey_sound_init filled it.
void pokeysnd_power_on();
// One write to sound register addr & 0x0F (0..8 act) of chip 0..3; gain 64 gives AUDV = volume * 4.
void Update_pokey_sound(uint16_t addr, uint8_t val, uint8_t chip, uint8_t gain);
// Writes exactly n unsigned 8-bit samples, silence at 128.
void Pokey_process(uint8_t *buffer, uint16_t n);
// Between two channel events at a whole number of ticks a sample, the samples are filled
// as one run; false makes them one at a time, for the test that the two agree.
extern bool pokeysnd_fill_runs;

// ---- The timeline: samples in step with emulated time ------------------------------------
// While a timeline runs, the model is run up to the current emulated cycle (beam_cycles())
// before every register write and at every vertical blank, and its samples wait in a fixed
// queue until the host takes them: sample k covers the processor cycles from
// k * clock / rate on, counted from the timeline's start, so a write made at cycle c is
// heard from sample c * rate / clock on (rounded down). Without a timeline writes only set
// the registers.
inline constexpr size_t SOUND_QUEUE_SAMPLES = 16384;  // 0.77 s at 21,280 Hz

// Starts the timeline at cycle `now` of a processor of the given clock, with an empty
// queue (a running one starts afresh).
void pokey_sound_start_timeline(uint64_t now, uint32_t cycles_per_second);
void pokey_sound_stop_timeline();
bool pokey_sound_timeline_running();
// Makes the samples due by cycle `now`; a cycle already reached makes none. A full queue
// loses its oldest samples.
void pokey_sound_catch_up(uint64_t now);
// Samples waiting in the queue.
size_t pokey_sound_queued();
// Moves up to n of the oldest waiting samples to out; returns how many.
size_t pokey_sound_take(uint8_t *out, size_t n);
// Forgets up to n of the oldest waiting samples; returns how many.
size_t pokey_sound_drop(size_t n);

// The chip's clock dividers and the bits of AUDC and AUDCTL, as both sound outputs read them.
namespace pokey_bits {
inline constexpr uint32_t DIV_64 = 28;   // chip ticks per 64 kHz base tick
inline constexpr uint32_t DIV_15 = 114;  // chip ticks per 15 kHz base tick
// AUDC
inline constexpr uint8_t NOTPOLY5 = 0x80;  // every event may change the output (no 5-bit gate)
inline constexpr uint8_t POLY4 = 0x40;     // the new output is the 4-bit poly, not noise
inline constexpr uint8_t PURE = 0x20;      // pure tone: every gated event inverts the output
inline constexpr uint8_t VOL_ONLY = 0x10;  // constant level
inline constexpr uint8_t VOLUME_MASK = 0x0F;
// AUDCTL
inline constexpr uint8_t POLY9 = 0x80;
inline constexpr uint8_t CH1_179 = 0x40;
inline constexpr uint8_t CH3_179 = 0x20;
inline constexpr uint8_t CH1_CH2 = 0x10;
inline constexpr uint8_t CH3_CH4 = 0x08;
inline constexpr uint8_t HIGH_PASS_1 = 0x04;  // channel 1, clocked by channel 3
inline constexpr uint8_t HIGH_PASS_2 = 0x02;  // channel 2, clocked by channel 4
inline constexpr uint8_t CLOCK_15 = 0x01;
}  // namespace pokey_bits

// The model's 4-bit and 5-bit polynomials, a step a tick.
inline constexpr std::array<uint8_t, 15> POKEY_POLY4_BITS = {1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0};
inline constexpr std::array<uint8_t, 31> POKEY_POLY5_BITS = {0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 1,
                                                             0, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1};
// The noise table, one bit a byte: the 17-bit noise reads all 131,071 entries, the 9-bit
// noise the first 511. The high-quality output (pokey_hq.h) reads the same table.
inline constexpr uint32_t POKEY_NOISE17_BITS = 131071;
inline constexpr uint32_t POKEY_NOISE9_BITS = 511;
const uint8_t *pokey_sound_noise_table();

// The last value written to sound register 0..8 (AUDF1, AUDC1, ... AUDC4, AUDCTL) of chip 0,
// for the monitor: the registers cannot be read back on the chip itself.
uint8_t pokey_sound_register(int index);
// Every channel's registers, counters and output, the poly positions, the sample clock, the
// noise table (packed, a bit a step) and the timeline with its queue in a saved state. `now`
// is the machine's emulated time (beam_cycles()) of the state: the timeline is kept by the
// cycles since its start, so it comes back against the clock the state restores.
struct StateWriter;
struct StateReader;
void pokeysnd_save_state(StateWriter &out, uint64_t now);
bool pokeysnd_load_state(StateReader &in, bool apply, uint64_t now);
