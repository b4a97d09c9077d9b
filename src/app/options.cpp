// Command-line parsing: with no arguments the program is the menu program; options add a
// cartridge to start at once, a BIOS path, settings, and the headless mode for scripts.
#include "app/options.h"
#include "core/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/help_table.h"
#include "host/host.h"

namespace {
// Prints the message, a blank and arg, then the whole help, and ends the program with 64. A null
// arg drops the blank as well. Callers rely on it not returning: parse_count would go on to return
// a bad number, and value would read past the last argument.
[[noreturn]] void usage_error(const char *what, const char *arg) {
    std::fprintf(stderr, "kiv5200: %s%s%s\n\n%s", what, arg ? " " : "", arg ? arg : "", help_text().c_str());
    std::exit(EXIT_USAGE);
}

// Takes a whole decimal number of zero or more. "" fails on end == text, "12x" and "0x10" on the
// character left over, and a number too large for long long on errno. Refusing negatives keeps -1
// free to mean "not given" in Options. The message names the option, not the text.
long long parse_count(const char *option, const char *text) {
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 0) usage_error("bad number for", option);
    return v;
}
}  // namespace

// Expects opts with its defaults, since the checks after the loop read null and -1 as "not given".
// The strings stay pointers into argv, which must outlive opts. A repeated option overwrites its
// earlier value, except --break, which collects them.
void parse_options(int argc, char **argv, Options &opts) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Moves i on to the value, so the loop skips that word and argv[i] afterwards names the
        // value in error messages. Before the step it still names the option, as the missing-value
        // message needs. The next word is taken whatever it looks like: "--dump --turbo" writes to
        // a file named "--turbo".
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) usage_error("missing value for", argv[i]);
            return argv[++i];
        };
        // Acts at once, so words after it are not looked at, while a mistake before it has already
        // ended the program.
        if (arg == "--help" || arg == "-h") {
            std::fputs(help_text().c_str(), stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("%s\n", emu_version);
            std::exit(0);
        } else if (arg == "--bios") {
            opts.bios = value();
        } else if (arg == "--cart-type") {
            // value() runs in the condition, so by the time the message is made argv[i] is the
            // type name that was not recognised.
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
            // Controller 0 is both the default and "keyboard", so only this flag tells an explicit
            // --controller keyboard from none.
            opts.controller_given = true;
        } else if (arg == "--scale") {
            long long n = parse_count("--scale", value());
            // Checked while still a long long: a huge number narrowed to int first could land
            // inside 1 to 6. Refusing 0 keeps it for "not given".
            if (n < 1 || n > 6) usage_error("--scale is 1 to 6, not", argv[i]);
            opts.scale = static_cast<int>(n);
        } else if (arg == "--fullscreen") {
            // Each of the two clears the other, so the later one on the command line wins and both
            // are never set.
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
        } else if (arg == "--verbose") {
            opts.verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short for this branch and is taken as the cartridge's name. A
            // cartridge whose name starts with a dash can be given as "./-name".
            usage_error("unknown option", argv[i]);
        } else if (opts.cartridge) {
            usage_error("more than one cartridge:", argv[i]);
        } else {
            opts.cartridge = argv[i];
        }
    }
    // Checks between options wait until the loop has ended, so their order on the command line
    // does not matter.
    if (opts.headless && !opts.cartridge && !opts.load_state)
        usage_error("--headless needs a cartridge or --load-state", nullptr);
    if (opts.cart_type != CART_NONE && !opts.cartridge) usage_error("--cart-type needs a cartridge", nullptr);
    // Given means >= 0, so "--cycles 0 --frames 0" is refused too.
    if (opts.cycles >= 0 && opts.frames >= 0) usage_error("--cycles and --frames exclude each other", nullptr);
    // 0x7FFFFFFF is 2147483647, the largest signed 32-bit number; one more is refused. --frames
    // has no such limit here.
    if (opts.cycles > 0x7FFFFFFF) usage_error("--cycles is at most", "2147483647");
    if (!opts.headless && (opts.cycles >= 0 || opts.frames >= 0 || opts.dump || opts.screenshot || opts.wav ||
                           opts.wav_hq || opts.input || opts.monitor_log || opts.save_state || opts.rewind))
        usage_error("--cycles, --frames, --dump, --screenshot, --wav, --wav-hq, --input, --monitor-log, --save-state and "
                    "--rewind need --headless",
                    nullptr);
    // Must list the options that only runner_start acts on, since just the headless run uses it;
    // otherwise they would be ignored without a word in a window.
    if (!opts.headless && (opts.trace || opts.until || opts.exit_on_write || !opts.breaks.empty()))
        usage_error("--trace, --until, --exit-on-write and --break need --headless", nullptr);
    if (!opts.breaks.empty() && !opts.debug) usage_error("--break needs --debug", nullptr);
    // With --trace itself tied to --headless above, this also keeps the range options out of a
    // windowed run. Their addresses and frame numbers are not read here: that waits for
    // runner_start, once the symbols are loaded.
    if ((opts.trace_from || opts.trace_to || opts.trace_frames) && !opts.trace)
        usage_error("--trace-from, --trace-to and --trace-frames need --trace", nullptr);
}
