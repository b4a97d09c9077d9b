// Command-line parsing: with no arguments the program is the menu program; options add a
// cartridge to start at once, a BIOS path, settings, and the headless mode for scripts.
#include "app/options.h"
#include "core/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/host.h"

namespace {
constexpr const char usage_text[] =
    "usage: kiv5200 [OPTIONS] [CARTRIDGE]\n"
    "\n"
    "With no cartridge the menu opens; with one, it is loaded and started at once.\n"
    "\n"
    "  --bios FILE          the 2 KiB BIOS image (default: 5200.bin in the current folder,\n"
    "                       else the built-in BIOS)\n"
    "  --cart-type NAME     the board of the cartridge given here: 4k, 8k, 16k-two-chip,\n"
    "                       16k-one-chip, 32k or 40k\n"
    "  --debug              start in debug mode (the monitor)\n"
    "  --nosound            start with sound off\n"
    "  --sound-quality NAME high (band-limited, 48 kHz 16-bit; the default) or classic\n"
    "                       (the 21,280 Hz 8-bit stream)\n"
    "  --controller NAME    keyboard, joystick or mouse\n"
    "  --turbo              start at full speed instead of the console's frame rate (F9)\n"
    "  --accurate           the accurate machine: the real NMOS 6502 and address decoding\n"
    "  --scale N            the picture N times its size, 1 to 6 (default: the largest that fits)\n"
    "  --fullscreen         play in full screen (Alt+Enter switches); --windowed in a window\n"
    "  --overscan           show all 384 columns of the picture instead of the left 320\n"
    "  --plain-cpu          every instruction through the opcode tables (same results, slower)\n"
    "  --headless           no window and no sound device; needs a cartridge or --load-state\n"
    "  --cycles N           headless: run N processor cycles\n"
    "  --frames N           headless: run N frames\n"
    "  --dump FILE          headless: write the 64 KiB memory image after the run\n"
    "  --screenshot FILE    headless: write the last picture as a paletted PNG\n"
    "  --wav FILE           headless: write the sound as a 21,280 Hz 8-bit mono WAV\n"
    "  --wav-hq FILE        headless: write the high-quality sound as a 48 kHz 16-bit mono WAV\n"
    "  --input FILE         headless: scripted keys, mouse and joystick (see README)\n"
    "  --seed N             seed the random generator (RANDOM and the noise table)\n"
    "  --monitor-log FILE   headless with --debug: append the monitor's text after each command\n"
    "  --symbols FILE       ld65 label file (-Ln) or debug-info file (--dbgfile) for names\n"
    "  --until ADDR         headless: stop when PC reaches ADDR (hex, $hex, 0xhex or a symbol)\n"
    "  --exit-on-write ADDR headless: the program's write to ADDR ends the run; the value is the\n"
    "                       exit code (writes before the cartridge, or main, begins do not count)\n"
    "  --break ADDR         headless with --debug: run, and enter the monitor at ADDR (repeatable)\n"
    "  --trace FILE         headless: one line per instruction executed\n"
    "  --trace-from ADDR    headless: start the trace when PC first reaches ADDR\n"
    "  --trace-to ADDR      headless: end the trace after the instruction at ADDR\n"
    "  --trace-frames N:M   headless: trace only frames N to M (either may be left out)\n"
    "  --load-state FILE    start from a saved state (the cartridge may then be left out)\n"
    "  --save-state FILE    headless: write the state at the end of the run\n"
    "  --rewind             headless: keep the rewind ring, so that a held Backspace rewinds\n"
    "  --help, --version\n";

[[noreturn]] void usage_error(const char *what, const char *arg) {
    std::fprintf(stderr, "kiv5200: %s%s%s\n\n%s", what, arg ? " " : "", arg ? arg : "", usage_text);
    std::exit(EXIT_USAGE);
}

long long parse_count(const char *option, const char *text) {
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 0) usage_error("bad number for", option);
    return v;
}
}  // namespace

void parse_options(int argc, char **argv, Options &opts) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) usage_error("missing value for", argv[i]);
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("%s\n", emu_version);
            std::exit(0);
        } else if (arg == "--bios") {
            opts.bios = value();
        } else if (arg == "--cart-type") {
            if (!cart_board_from_name(value(), opts.cart_type)) usage_error("unknown cartridge type", argv[i]);
        } else if (arg == "--debug") {
            opts.debug = true;
        } else if (arg == "--nosound") {
            opts.nosound = true;
        } else if (arg == "--turbo") {
            opts.turbo = true;
        } else if (arg == "--accurate") {
            opts.accurate = true;
        } else if (arg == "--plain-cpu") {
            opts.plain_cpu = true;
        } else if (arg == "--headless") {
            opts.headless = true;
        } else if (arg == "--controller") {
            std::string_view name = value();
            if (name == "keyboard") opts.controller = 0;
            else if (name == "joystick") opts.controller = 1;
            else if (name == "mouse") opts.controller = 2;
            else usage_error("unknown controller", argv[i]);
            opts.controller_given = true;
        } else if (arg == "--scale") {
            long long n = parse_count("--scale", value());
            if (n < 1 || n > 6) usage_error("--scale is 1 to 6, not", argv[i]);
            opts.scale = static_cast<int>(n);
        } else if (arg == "--fullscreen") {
            opts.fullscreen = true;
            opts.windowed = false;
        } else if (arg == "--windowed") {
            opts.windowed = true;
            opts.fullscreen = false;
        } else if (arg == "--overscan") {
            opts.overscan = true;
        } else if (arg == "--cycles") {
            opts.cycles = parse_count("--cycles", value());
        } else if (arg == "--frames") {
            opts.frames = parse_count("--frames", value());
        } else if (arg == "--seed") {
            opts.seed = parse_count("--seed", value());
        } else if (arg == "--dump") {
            opts.dump = value();
        } else if (arg == "--screenshot") {
            opts.screenshot = value();
        } else if (arg == "--wav") {
            opts.wav = value();
        } else if (arg == "--wav-hq") {
            opts.wav_hq = value();
        } else if (arg == "--sound-quality") {
            std::string_view name = value();
            if (name == "high") opts.sound_quality = 1;
            else if (name == "classic") opts.sound_quality = 0;
            else usage_error("unknown sound quality", argv[i]);
        } else if (arg == "--input") {
            opts.input = value();
        } else if (arg == "--monitor-log") {
            opts.monitor_log = value();
        } else if (arg == "--symbols") {
            opts.symbols = value();
        } else if (arg == "--trace") {
            opts.trace = value();
        } else if (arg == "--trace-from") {
            opts.trace_from = value();
        } else if (arg == "--trace-to") {
            opts.trace_to = value();
        } else if (arg == "--trace-frames") {
            opts.trace_frames = value();
        } else if (arg == "--until") {
            opts.until = value();
        } else if (arg == "--exit-on-write") {
            opts.exit_on_write = value();
        } else if (arg == "--break") {
            opts.breaks.push_back(value());
        } else if (arg == "--load-state") {
            opts.load_state = value();
        } else if (arg == "--save-state") {
            opts.save_state = value();
        } else if (arg == "--rewind") {
            opts.rewind = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage_error("unknown option", argv[i]);
        } else if (opts.cartridge) {
            usage_error("more than one cartridge:", argv[i]);
        } else {
            opts.cartridge = argv[i];
        }
    }
    if (opts.headless && !opts.cartridge && !opts.load_state)
        usage_error("--headless needs a cartridge or --load-state", nullptr);
    if (opts.cart_type != CART_NONE && !opts.cartridge) usage_error("--cart-type needs a cartridge", nullptr);
    if (opts.cycles >= 0 && opts.frames >= 0) usage_error("--cycles and --frames exclude each other", nullptr);
    if (opts.cycles > 0x7FFFFFFF) usage_error("--cycles is at most", "2147483647");
    if (!opts.headless && (opts.cycles >= 0 || opts.frames >= 0 || opts.dump || opts.screenshot || opts.wav ||
                           opts.wav_hq || opts.input || opts.monitor_log || opts.save_state || opts.rewind))
        usage_error("--cycles, --frames, --dump, --screenshot, --wav, --wav-hq, --input, --monitor-log, --save-state and "
                    "--rewind need --headless",
                    nullptr);
    if (!opts.headless && (opts.trace || opts.until || opts.exit_on_write || !opts.breaks.empty()))
        usage_error("--trace, --until, --exit-on-write and --break need --headless", nullptr);
    if (!opts.breaks.empty() && !opts.debug) usage_error("--break needs --debug", nullptr);
    if ((opts.trace_from || opts.trace_to || opts.trace_frames) && !opts.trace)
        usage_error("--trace-from, --trace-to and --trace-frames need --trace", nullptr);
}
