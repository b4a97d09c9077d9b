// Headless runs: no window and no sound device. The machine runs into memory bitmaps,
// reads scripted input, and leaves its results in files: the memory image, the last
// picture as a PNG and the sound as a WAV. Time is emulated time only, so a run with the
// same cartridge, script and seed repeats exactly.
#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/machine.h"
#include "core/chips/pokey.h"
#include "core/chips/antic.h"
#include "core/bus/cartridge.h"
#include "core/cpu/cpu6502.h"
#include "debug/atarifont.h"
#include "app/headless.h"
#include "core/chips/gtia.h"
#include "host/input.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "debug/monitor.h"
#include "host/picture_png.h"
#include "host/safe_write.h"
#include "host/script.h"
#include "app/runner.h"
#include "host/sound.h"
#include "host/states.h"
#include "core/state.h"
#include "core/chips/beam.h"
#include "core/video/palette.h"
#include "host/present.h"

namespace {

constexpr int32_t RUN_BUDGET = 200000000;

long long frames_presented = 0;
long long frame_limit = -1;
BITMAP *last_picture = nullptr;

void headless_frame_presented() {
    ++frames_presented;
    if (last_picture) picture_copy_to_bitmap(presented_picture(), PICTURE_WIDTH, SCREEN_ROWS, last_picture, 0, 0);
    apply_script_events(static_cast<int>(frames_presented));
    if (frame_limit >= 0 && frames_presented >= frame_limit) request_end_of_run();
}

[[noreturn]] void fail(int code, const char *what, const char *name) {
    std::fprintf(stderr, "kiv5200: %s %s\n", what, name);
    std::exit(code);
}

bool write_dump(const char *path) { return safe_write_file(path, memory5200, sizeof memory5200); }
}  // namespace

int run_headless(const Options &opts) {
    if (!start_headless_allegro(opts.debug ? 640 : 320, opts.debug ? 480 : 240))
        fail(EXIT_NO_DISPLAY, "could not create the bitmaps", "");
    if (opts.screenshot) {
        last_picture = create_bitmap_ex(8, PICTURE_WIDTH, SCREEN_ROWS);
        clear_to_color(last_picture, 0);
    }
    font = atarifont();
    clear_to_color(buffer, 0);
    clear_picture();
    set5200palette();

    install_script_keyboard();
    if (opts.input) {
        std::string error;
        if (!load_input_script(opts.input, error)) {
            std::fprintf(stderr, "kiv5200: input script %s: %s\n", opts.input, error.c_str());
            return EXIT_USAGE;
        }
    }

    if (opts.cartridge) {
        exit_on_load_error(machine_power_on(opts.cartridge));
        states_cartridge_loaded(opts.cartridge);
    } else {
        machine_power_on_for_state();
    }
    if (!runner_start(opts)) return runner_output_failed() ? EXIT_OUTPUT_FAILED : EXIT_USAGE;  // after the region table is filled: watchpoints mark it

    whichcon = opts.controller;
    debug_mode = opts.debug;
    sound_on = opts.wav != nullptr || opts.wav_hq != nullptr;
    if (opts.wav && !open_wav_output(opts.wav)) {
        runner_abandon();
        fail(EXIT_OUTPUT_FAILED, "cannot write", opts.wav);
    }
    if (opts.wav_hq && !open_wav_hq_output(opts.wav_hq)) {
        runner_abandon();
        abandon_wav_outputs();
        fail(EXIT_OUTPUT_FAILED, "cannot write", opts.wav_hq);
    }
    initPOKEY();
    start_run_sound();
    // After the run's own start-up, which would otherwise reset what the state restores.
    if (opts.load_state && !state_read_file(opts.load_state)) {
        std::fprintf(stderr, "kiv5200: %s %s\n", opts.load_state, state_error());
        abandon_wav_outputs();  // the files of an earlier run stay as they were
        runner_abandon();
        return EXIT_BAD_STATE;
    }
    if (opts.cycles < 0) states_run_start(opts.rewind);  // a run of N cycles is never stopped early

    bool break_first = opts.debug && !opts.breaks.empty();  // run to a --break, then the monitor
    frame_limit = opts.debug && !break_first ? -1 : opts.frames;
    frame_presented_hook = headless_frame_presented;
    apply_script_events(0);

    monitor_log_path = opts.monitor_log;
    if (opts.debug && !break_first) {
        monitor();
    } else if (opts.cycles >= 0) {
        exec6502(static_cast<int32_t>(opts.cycles));
    } else if (opts.frames >= 0) {
        while (frames_presented < opts.frames && !runner_stopped()) {
            machine_run_frame();
            if (!states_perform() && end_run_requested) break;
        }
    } else {
        run_with_states(RUN_BUDGET);
    }

    bool ok = true;
    // With the samples up to now in the WAV file and the sound timeline still running: the
    // state then holds where the next sample falls and nothing the file already has.
    if (opts.save_state) drain_sound_to_wav();
    if (opts.save_state && !state_write_file(opts.save_state, emu_version)) {
        std::fprintf(stderr, "kiv5200: %s %s\n", opts.save_state, state_error());
        ok = false;
    }
    bool at_break = break_first && runner_at_break();
    int condition_code = runner_finish();
    if (runner_output_failed()) ok = false;
    if (at_break) {
        frame_limit = -1;
        monitor();
    }
    kill5200sound();
    report_unmapped_reads();

    if (opts.wav && !close_wav_output()) {
        std::fprintf(stderr, "kiv5200: cannot write %s\n", opts.wav);
        ok = false;
    }
    if (opts.wav_hq && !close_wav_hq_output()) {
        std::fprintf(stderr, "kiv5200: cannot write %s\n", opts.wav_hq);
        ok = false;
    }
    if (opts.monitor_log && monitor_log_failed) ok = false;  // already reported by the monitor
    if (opts.dump && !write_dump(opts.dump)) {
        std::fprintf(stderr, "kiv5200: cannot write %s\n", opts.dump);
        ok = false;
    }
    if (opts.screenshot && !save_picture_png(opts.screenshot, last_picture->line, last_picture->w, SCREEN_ROWS)) {
        std::fprintf(stderr, "kiv5200: cannot write %s\n", opts.screenshot);
        ok = false;
    }
    if (!ok) return EXIT_OUTPUT_FAILED;
    return condition_code >= 0 ? condition_code : 0;
}
