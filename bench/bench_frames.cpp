// Headless emulation speed: whole frames of a busy test cartridge (full text screen being
// rewritten, players and missiles, a DLI with WSYNC on every text line) run in-process,
// with the ratio to the console's own rate of 1,789,773 / 29,868 = 59.92 frames a second.
#include <benchmark/benchmark.h>

#include "core/bus/cartridge.h"
#include "core/machine.h"
#include "core/cpu/cpu6502.h"
#include "core/chips/gtia.h"
#include "core/bus/memory.h"
#include "core/chips/beam.h"

namespace {
constexpr double CONSOLE_FRAMES_PER_SECOND = 1789773.0 / CYCLES_PER_FRAME;

void BM_HeadlessFrames(benchmark::State &state) {
    bios_path = KIV_BUILD_DIR "/carts/testbios.bin";
    machine_power_on(KIV_BUILD_DIR "/carts/busyframes.bin");
    const int32_t frames = static_cast<int32_t>(state.range(0));
    for (auto _ : state) exec6502(frames * CYCLES_PER_FRAME);
    double run = static_cast<double>(frames) * static_cast<double>(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(run, benchmark::Counter::kIsRate);
    state.counters["x_real_time"] =
        benchmark::Counter(run / CONSOLE_FRAMES_PER_SECOND, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessFrames)->Arg(60)->Unit(benchmark::kMillisecond);
}  // namespace
