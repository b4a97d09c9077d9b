// The high-quality sound output: POKEY's four channels stepped at the chip's own clock, each
// change of output a band-limited step, sampled at the front end's rate (48,000 Hz, or
// 44,100 where the device asks) as signed 16-bit mono, through the console's output
// low-pass and a DC-blocking high-pass. Implemented in pokey_hq.cpp.
//
// A front end drives it in four calls, all on the emulation thread:
//
//     pokey_hq_start(beam_cycles(), CPU_CLOCK_HZ, 48000);   // when a run starts
//     ... run a frame (the bus reports every sound register write) ...
//     pokey_hq_catch_up(beam_cycles());                     // at the vertical blank
//     n = pokey_hq_take(out, pokey_hq_queued());            // the frame's samples
//     pokey_hq_stop();                                      // when the run ends
//
// Sample k covers the processor cycles from k * clock / rate on, counted from the start, so
// a run of C cycles makes exactly C * rate / clock samples (rounded down) and the stream
// keeps step with emulated time however fast the emulation runs: a front end that plays
// the queue at `rate` is in time with the machine, and one that lets the queue grow is
// running fast. Fast-forward either drops what it does not play (pokey_hq_drop) or takes
// it sped up (pokey_hq_take with a speed of 2 or more: each sample handed out is the mean of
// that many queued, the sound an octave up for 2).
//
// The sound registers are the sound model's (pokeysnd.h): a start or a resync takes them
// from there, so the two outputs always start from the same machine. The noises are the
// model's table in the standard profile and POKEY's polynomial counters, which RANDOM
// reads, in the accurate one.
#pragma once
#include <cstddef>
#include <cstdint>

// Waiting samples the queue holds: 0.68 s at 48,000 Hz. A full queue loses its oldest.
inline constexpr size_t POKEY_HQ_QUEUE_SAMPLES = 32768;
inline constexpr uint32_t POKEY_HQ_RATE = 48000;
inline constexpr uint32_t POKEY_HQ_RATE_CD = 44100;
// Rates the output accepts; others are brought to the nearest.
inline constexpr uint32_t POKEY_HQ_LOWEST_RATE = 8000;
inline constexpr uint32_t POKEY_HQ_HIGHEST_RATE = 192000;

// Starts the output at cycle `now` of a processor of `cycles_per_second`, whose cycles are
// POKEY's ticks, from the sound model's registers; empty queue, filters at rest.
void pokey_hq_start(uint64_t now, uint32_t cycles_per_second, uint32_t rate);
void pokey_hq_stop();
bool pokey_hq_running();
uint32_t pokey_hq_rate();

// A write to sound register `index` (0..8: AUDF1, AUDC1, ... AUDC4, AUDCTL) landing at cycle
// `at`: the output is made up to it from the registers as they were. Ignored when stopped.
void pokey_hq_write(uint64_t at, uint8_t index, uint8_t value);
// Makes the samples due by cycle `now`; a cycle already reached makes none.
void pokey_hq_catch_up(uint64_t now);
// After a saved state or a rewind has put the machine at cycle `now`: the channels start
// again from the sound model's registers, and the stream goes on from where it is, so the
// samples already made and those waiting are kept.
void pokey_hq_resync(uint64_t now);

// The output's own section of a saved state, written only while it runs: the registers as
// it has them, the channels' counters and flip-flops, the level, the steps still pending
// and the filters, so that a state loaded goes on with exactly the samples the run it was
// saved from made. The waiting samples are the front end's, not the machine's: a load
// keeps those the queue holds. A state saved at another rate or clock, or loaded while the
// output is stopped, leaves it as the resync that the sound model's section makes.
struct StateWriter;
struct StateReader;
void pokey_hq_save_state(StateWriter &out);
bool pokey_hq_load_state(StateReader &in, bool apply);

size_t pokey_hq_queued();
// Moves the oldest waiting samples to out: n samples handed out, each the mean of `speed`
// queued ones (1: the samples themselves). Returns how many were handed out.
size_t pokey_hq_take(int16_t *out, size_t n, uint32_t speed = 1);
// Forgets up to n of the oldest waiting samples; returns how many.
size_t pokey_hq_drop(size_t n);

// The sum of the four channels' outputs as the chip drives them (0..60: each channel's
// volume while its output is high, or always in volume-only mode), at the last cycle
// made. For tests of the channels' logic.
int pokey_hq_level();
