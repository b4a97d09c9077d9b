// Saved states and rewind: saving and loading a whole state file (in memory and through a
// file), what the frame waits for when F10 saves a slot or F12 a screenshot in the window
// (the file itself is the writer thread's), and headless frames of a busy cartridge with and without the rewind
// ring, with the ring's memory and the stretch of play it holds.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bus/cartridge.h"
#include "core/chips/beam.h"
#include "core/cpu/cpu6502.h"
#include "core/machine.h"
#include "core/state.h"
#include "host/host.h"
#include "host/input.h"
#include "host/rewind.h"
#include "host/states.h"

namespace {

// The program's messages (a slot saved, a picture written) kept off the benchmark's output
// while it lives.
struct StderrSilenced {
    int kept = -1, null = -1;
    StderrSilenced() {
        std::fflush(stderr);
        kept = dup(2);
        null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
    }
    ~StderrSilenced() {
        std::fflush(stderr);
        dup2(kept, 2);
        close(kept);
        close(null);
    }
};

bool remove_folder(const std::string &folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return !error;
}
constexpr double CONSOLE_FRAMES_PER_SECOND = 1789773.0 / CYCLES_PER_FRAME;

void busy_machine_mid_frame() {
    bios_path = KIV_BUILD_DIR "/carts/testbios.bin";
    machine_power_on(KIV_BUILD_DIR "/carts/busyframes.bin");
    exec6502(100 * CYCLES_PER_FRAME + CYCLES_PER_FRAME / 2);
}

std::vector<uint8_t> file_buffer(STATE_CAPACITY + 4096);

void BM_StateSaveInMemory(benchmark::State &state) {
    busy_machine_mid_frame();
    size_t size = 0;
    for (auto _ : state) benchmark::DoNotOptimize(size = state_file_encode(file_buffer.data(), file_buffer.size(), "bench"));
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_StateSaveInMemory)->Unit(benchmark::kMicrosecond);

void BM_StateLoadInMemory(benchmark::State &state) {
    busy_machine_mid_frame();
    size_t size = state_file_encode(file_buffer.data(), file_buffer.size(), "bench");
    for (auto _ : state)
        if (!state_file_decode(file_buffer.data(), size)) state.SkipWithError(state_error());
}
BENCHMARK(BM_StateLoadInMemory)->Unit(benchmark::kMicrosecond);

// What F10 and F11 do: the file written under a temporary name and renamed; read back.
std::string bench_state_path() { return "/tmp/kiv_bench_" + std::to_string(getpid()) + ".kivstate"; }

void BM_StateFileSave(benchmark::State &state) {
    busy_machine_mid_frame();
    std::string path = bench_state_path();
    for (auto _ : state)
        if (!state_write_file(path.c_str(), "bench")) state.SkipWithError(state_error());
    std::remove(path.c_str());
}
BENCHMARK(BM_StateFileSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

// F10 in the window: between two frames the state is encoded and handed to the writer
// thread; the write, sync and rename go on there and are waited for outside the timing (the
// slot's messages, one an iteration, go to /dev/null meanwhile).
void BM_StateSlotSaveFrameWait(benchmark::State &state) {
    busy_machine_mid_frame();
    const std::string folder = "/tmp/kiv_bench_slots_" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    states_cartridge_loaded("bench.bin");
    states_run_start(false);
    state_saves_in_background = true;
    const StderrSilenced quiet;
    for (auto _ : state) {
        state_hot_key(KEY_F10);
        states_vertical_blank();
        states_perform();
        state.PauseTiming();
        states_finish_writes();
        state.ResumeTiming();
    }
    state_saves_in_background = false;
    std::remove(state_slot_path(1));
    if (!remove_folder(folder)) state.SkipWithError("the bench's data folder stayed");
}
BENCHMARK(BM_StateSlotSaveFrameWait)->Unit(benchmark::kMicrosecond)->UseRealTime();

// F12 in play: what the frame waits for at its vertical blank. Argument 1, as the window
// does it: the picture copied and handed to the writer, which encodes and writes the PNG
// outside the timing. Argument 0, waited for at once (as headless runs do, and as the
// window did before): the copy, the PNG's encoding, the write, sync and link in the frame.
void BM_ScreenshotFrameWait(benchmark::State &state) {
    busy_machine_mid_frame();
    const std::string folder = "/tmp/kiv_bench_shots_" + std::to_string(getpid());
    setenv("XDG_PICTURES_DIR", folder.c_str(), 1);
    state_saves_in_background = state.range(0) != 0;
    const StderrSilenced quiet;
    for (auto _ : state) {
        save_screen_dump();
        take_requested_screenshot(gfxdest, 320);
        state.PauseTiming();
        states_finish_writes();
        state.ResumeTiming();
    }
    state_saves_in_background = false;
    unsetenv("XDG_PICTURES_DIR");
    if (!remove_folder(folder)) state.SkipWithError("the bench's pictures folder stayed");
}
// A fixed count: each iteration adds a file, and the folder's next number is looked up among them.
BENCHMARK(BM_ScreenshotFrameWait)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StateFileLoad(benchmark::State &state) {
    busy_machine_mid_frame();
    std::string path = bench_state_path();
    state_write_file(path.c_str(), "bench");
    for (auto _ : state)
        if (!state_read_file(path.c_str())) state.SkipWithError(state_error());
    std::remove(path.c_str());
}
BENCHMARK(BM_StateFileLoad)->Unit(benchmark::kMicrosecond)->UseRealTime();

long long frames_shown = 0;
void count_frame() { ++frames_shown; }

// Whole frames as a headless run makes them, the ring taking a state every few frames when
// the argument is 1: compare frames/s of the two.
void BM_FramesWithRewindRing(benchmark::State &state) {
    bios_path = KIV_BUILD_DIR "/carts/testbios.bin";
    machine_power_on(KIV_BUILD_DIR "/carts/busyframes.bin");
    void (*saved_hook)() = frame_presented_hook;
    frame_presented_hook = count_frame;
    bool ring = state.range(0) != 0;
    states_run_start(ring);
    constexpr long long FRAMES = 600;
    long long run = 0;
    for (auto _ : state) {
        long long target = frames_shown + FRAMES;
        while (frames_shown < target) {
            exec6502(static_cast<int32_t>((target - frames_shown) * CYCLES_PER_FRAME));
            states_perform();
        }
        run += FRAMES;
    }
    frame_presented_hook = saved_hook;
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(run), benchmark::Counter::kIsRate);
    // The ring outlives a run without it (states_run_start(false) leaves it as it was), so
    // with repetitions interleaved the run without it would report what /1 left there.
    size_t states = ring ? rewind_states() : 0;
    state.counters["ring_MiB"] = ring ? static_cast<double>(rewind_memory_bytes()) / (1 << 20) : 0.0;
    state.counters["ring_states"] = static_cast<double>(states);
    state.counters["ring_seconds"] =
        static_cast<double>(states > 1 ? (states - 1) * REWIND_INTERVAL : 0) / CONSOLE_FRAMES_PER_SECOND;
    states_run_start(false);
}
BENCHMARK(BM_FramesWithRewindRing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);
}  // namespace
