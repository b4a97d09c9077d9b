// The command line, parsed once at start-up. Implemented in options.cpp.
#pragma once
#include <cstdint>
#include <vector>

#include "core/bus/cartridge.h"

struct Options {
    const char *cartridge = nullptr;
    const char *bios = nullptr;
    const char *dump = nullptr;
    const char *screenshot = nullptr;
    const char *wav = nullptr;
    const char *wav_hq = nullptr;
    const char *input = nullptr;
    const char *monitor_log = nullptr;
    // The runner's (runner.cpp): addresses stay text until the symbols are loaded.
    const char *symbols = nullptr;
    const char *trace = nullptr;
    const char *trace_from = nullptr;
    const char *trace_to = nullptr;
    const char *trace_frames = nullptr;
    const char *until = nullptr;
    const char *exit_on_write = nullptr;
    std::vector<const char *> breaks;
    const char *load_state = nullptr;
    const char *save_state = nullptr;
    long long cycles = -1;      // --cycles N: one exec6502(N)
    long long frames = -1;      // --frames N: stop at the N-th vertical blank
    long long seed = -1;
    CartBoard cart_type = CART_NONE;  // --cart-type NAME; none: the header or the size decides
    int controller = 0;
    int sound_quality = -1;     // --sound-quality: 1 high, 0 classic; -1 when not given
    bool controller_given = false;
    int scale = 0;              // --scale N, 1..6; 0 when not given
    bool fullscreen = false;
    bool windowed = false;
    bool overscan = false;
    bool debug = false;
    bool nosound = false;
    bool headless = false;
    bool turbo = false;
    bool accurate = false;  // the accurate machine profile
    bool plain_cpu = false;  // no fused dispatch, no idle-loop skipping
    bool rewind = false;
    bool verbose = false;  // every progress line on standard error, not only what a player needs
};

inline constexpr int EXIT_USAGE = 64;
inline constexpr int EXIT_NO_DISPLAY = 3;
inline constexpr int EXIT_OUTPUT_FAILED = 6;
// A headless run that spent its cycles or frames before its --until, --exit-on-write or
// --break condition came (the figure timeout(1) uses for the same case).
inline constexpr int EXIT_BUDGET_SPENT = 124;
inline constexpr int EXIT_BAD_STATE = 7;

// Parses argv into opts. Prints usage or version and exits where the command line asks for
// it or is wrong (exit 0 for --help and --version, 64 for a mistake).
void parse_options(int argc, char **argv, Options &opts);
