// Headless emulation speed: whole frames run in-process, each benchmark through the plain
// table path (fast:0, the run loop's dispatch as it was) and with the fused dispatch and
// idle-loop skipping (fast:1), so that before and after stand side by side in one run, and
// in both machine profiles (accurate:0 the standard one, accurate:1 the NMOS core).
// Figures are frames a second and the ratio to the console's own rate of
// 1,789,773 / 29,868 = 59.92 frames a second.
//   BM_HeadlessDemo       the demo cartridge with our BIOS, sound model and WAV writing
//                         on, as `kiv5200 --headless --wav` runs it
//   BM_HeadlessFrames     a busy test cartridge: a full text screen being rewritten,
//                         players and missiles, a DLI with WSYNC on every text line
//   BM_HeadlessBenchText  the full-screen timing cartridge: 24 lines of mode 2 text, four
//                         players and four missiles over the whole height, an idle main
//                         loop
//   BM_HeadlessDemoPlayed the demo's game, as `kiv5200 --headless --input` plays it: the
//                         script's 400 frames (Start, the stick, shots) run first, untimed,
//                         then the game goes on
//   BM_HeadlessGameScreens the game-screens cartridge on our BIOS: a scrolled mode 4 map,
//                         mode 6 status lines, a mode A field, four players, every frame
//                         moving
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/bus/cartridge.h"
#include "core/chips/beam.h"
#include "core/chips/pokey.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/profile.h"
#include "core/machine.h"
#include "host/host.h"
#include "host/script.h"
#include "host/sound.h"

namespace {
constexpr double CONSOLE_FRAMES_PER_SECOND = 1789773.0 / CYCLES_PER_FRAME;
constexpr int32_t FRAMES_PER_ITERATION = 60;

void choose_run_loop(benchmark::State &state) {
    cpu_fused_dispatch = cpu_idle_skip = state.range(0) != 0;
    cpu.profile = state.range(1) ? MachineProfile::accurate : MachineProfile::standard;
}

void run_frames(benchmark::State &state) {
    const int before = frame.load();
    for (auto _ : state) exec6502(FRAMES_PER_ITERATION * CYCLES_PER_FRAME);
    const double run = frame.load() - before;
    state.counters["frames/s"] = benchmark::Counter(run, benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(run / CONSOLE_FRAMES_PER_SECOND, benchmark::Counter::kIsRate);
    cpu_fused_dispatch = cpu_idle_skip = true;
    cpu.profile = MachineProfile::standard;
}

void BM_HeadlessDemo(benchmark::State &state) {
    choose_run_loop(state);
    bios_path = KIV_BUILD_DIR "/rom/kivbios.bin";
    machine_power_on(KIV_BUILD_DIR "/rom/demo.bin");
    char wav[] = "/tmp/kiv_bench_XXXXXX";
    const int fd = mkstemp(wav);
    if (fd >= 0) close(fd);
    if (fd < 0 || !open_wav_output(wav)) {
        state.SkipWithError("cannot write a WAV file in /tmp");
        return;
    }
    sound_on = 1;
    initPOKEY();
    start_run_sound();
    run_frames(state);
    kill5200sound();
    close_wav_output();
    sound_on = 0;
    std::remove(wav);
}

void BM_HeadlessFrames(benchmark::State &state) {
    choose_run_loop(state);
    bios_path = KIV_BUILD_DIR "/carts/testbios.bin";
    machine_power_on(KIV_BUILD_DIR "/carts/busyframes.bin");
    run_frames(state);
}

void BM_HeadlessBenchText(benchmark::State &state) {
    choose_run_loop(state);
    // Its NMI handler is the renderer test cartridges' one, written for the test BIOS (a bare
    // JMP (VVBLKI)); our BIOS has pushed A, X and Y before it, and the RTI would go astray.
    bios_path = KIV_BUILD_DIR "/carts/testbios.bin";
    machine_power_on(KIV_BUILD_DIR "/carts/benchtext.bin");
    run_frames(state);
}

int played_frames = 0;
void apply_played_script() { apply_script_events(++played_frames); }

void BM_HeadlessDemoPlayed(benchmark::State &state) {
    choose_run_loop(state);
    char script[] = "/tmp/kiv_bench_XXXXXX";
    const int fd = mkstemp(script);
    const char lines[] = "130 press ENTER\n140 down RIGHT\n160 down SPACE\n162 up SPACE\n190 up RIGHT\n"
                         "200 down UP\n230 up UP\n300 down LEFT\n340 up LEFT\n";
    const bool written = fd >= 0 && write(fd, lines, sizeof lines - 1) == static_cast<ssize_t>(sizeof lines - 1);
    if (fd >= 0) close(fd);
    std::string error;
    if (!written || !load_input_script(script, error)) {
        std::remove(script);
        state.SkipWithError("cannot write and read an input script in /tmp");
        return;
    }
    std::remove(script);
    install_script_keyboard();
    bios_path = KIV_BUILD_DIR "/rom/kivbios.bin";
    machine_power_on(KIV_BUILD_DIR "/rom/demo.bin");
    played_frames = 0;
    apply_script_events(0);
    frame_presented_hook = apply_played_script;
    exec6502(400 * CYCLES_PER_FRAME);
    run_frames(state);
    frame_presented_hook = nullptr;
}

void BM_HeadlessGameScreens(benchmark::State &state) {
    choose_run_loop(state);
    bios_path = KIV_BUILD_DIR "/rom/kivbios.bin";
    machine_power_on(KIV_BUILD_DIR "/carts/gamescreens.bin");
    run_frames(state);
}
}  // namespace

BENCHMARK(BM_HeadlessDemo)->ArgNames({"fast", "accurate"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessFrames)->ArgNames({"fast", "accurate"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessBenchText)->ArgNames({"fast", "accurate"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessDemoPlayed)->ArgNames({"fast", "accurate"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessGameScreens)->ArgNames({"fast", "accurate"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
