// The sound model's cost: 2048-sample blocks from Pokey_process with all four channels
// sounding, and a frame of the timeline with a sound-register write every scanline, each
// reported as a multiple of real time (21,280 Hz).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>

#include "core/chips/pokeysnd.h"
#include "core/random.h"

namespace {
constexpr int BLOCK = 2048;
constexpr double REAL_TIME_RATE = 21280.0;

void four_channels_sounding() {
    random_seed(1);
    Pokey_sound_init(1787520, 21280, 1);
    Update_pokey_sound(8, 0x40, 0, 64);     // channel 1 at 1.79 MHz
    Update_pokey_sound(0, 120, 0, 64);      // 124 ticks: an event most samples
    Update_pokey_sound(1, 0xAF, 0, 64);     // pure tone
    Update_pokey_sound(2, 20, 0, 64);       // 64 kHz, 588 ticks
    Update_pokey_sound(3, 0x8A, 0, 64);     // 17-bit noise
    Update_pokey_sound(4, 5, 0, 64);        // 64 kHz, 168 ticks
    Update_pokey_sound(5, 0xC8, 0, 64);     // 4-bit poly
    Update_pokey_sound(6, 60, 0, 64);       // 64 kHz, 1708 ticks
    Update_pokey_sound(7, 0x26, 0, 64);     // pure tone behind the 5-bit gate
}

void BM_PokeyProcessFourChannels(benchmark::State &state) {
    four_channels_sounding();
    std::array<uint8_t, BLOCK> block;
    for (auto _ : state) {
        Pokey_process(block.data(), BLOCK);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * BLOCK;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["x_real_time"] =
        benchmark::Counter(samples / REAL_TIME_RATE, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PokeyProcessFourChannels);

// A game that writes a sound register on every line: 262 catch-ups of a third of a sample
// each, then the vertical blank's, and the frame's samples taken from the queue.
void BM_SoundTimelineWriteEveryLine(benchmark::State &state) {
    constexpr uint32_t CPU_CLOCK = 1789773;
    constexpr int LINE = 114, LINES = 262;
    four_channels_sounding();
    pokey_sound_start_timeline(0, CPU_CLOCK);
    std::array<uint8_t, 512> frame;
    uint64_t now = 0;
    uint8_t audf = 0;
    for (auto _ : state) {
        for (int line = 0; line < LINES; ++line) {
            now += LINE;
            pokey_sound_catch_up(now);
            Update_pokey_sound(4, audf++ & 0x3F, 0, 64);
        }
        pokey_sound_catch_up(now);
        benchmark::DoNotOptimize(pokey_sound_take(frame.data(), frame.size()));
        benchmark::ClobberMemory();
    }
    pokey_sound_stop_timeline();
    const double seconds = static_cast<double>(state.iterations()) * LINE * LINES / CPU_CLOCK;
    state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundTimelineWriteEveryLine);
}  // namespace
