// The headless runner's conditions. They all ride on the debugger (src/debug/debugger.h):
// --until and --break are breakpoints, --exit-on-write a write watchpoint that ends the
// run, and --trace the debugger's trace file. With none of them the debugger is never
// attached and the run costs what it always did.
#include "app/runner.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cpu/cpu6502.h"
#include "debug/debugger.h"
#include "debug/symbols.h"
#include "host/host.h"
#include "host/safe_write.h"

namespace {
bool attached = false;
bool has_condition = false;
SafeWrite trace_file;  // under a temporary name until the run has ended
FILE *trace_output = nullptr;
const char *trace_path = nullptr;
bool trace_failed = false;
// Stays -1 without --until, a value no uint16_t address can equal, so the comparison in
// runner_at_break then excludes nothing.
int until_address = -1;

bool read_address(const char *option, const char *text, uint16_t &address) {
    if (parse_address(text, address)) return true;
    std::fprintf(stderr, "kiv5200: %s %s: not a hexadecimal address or a known symbol\n", option, text);
    return false;
}

// "N:M", "N:" or ":M" (or a single N); -1 for an end left out.
bool read_frame_range(const char *text, TraceRange &range) {
    std::string s = text;
    size_t colon = s.find(':');
    auto number = [](const std::string &part, long long &out) {
        // An end left out keeps whatever the range already holds: "5:" sets first_frame to 5 and
        // leaves last_frame alone.
        if (part.empty()) return true;
        char *end = nullptr;
        out = std::strtoll(part.c_str(), &end, 10);
        // strtoll stops at the first character it can't use, so "12x" leaves end on the x and is
        // refused, as is a negative number.
        return *end == '\0' && out >= 0;
    };
    if (colon == std::string::npos) {
        if (!number(s, range.first_frame)) return false;
        range.last_frame = range.first_frame;
        // An empty text passes number() as an end left out, so it has to be refused here.
        return !s.empty();
    }
    return number(s.substr(0, colon), range.first_frame) && number(s.substr(colon + 1), range.last_frame);
}
}  // namespace

bool load_command_line_symbols(const Options &opts) {
    if (!opts.symbols) return true;
    std::string error;
    if (load_symbols(opts.symbols, error)) return true;
    std::fprintf(stderr, "kiv5200: symbols %s: %s\n", opts.symbols, error.c_str());
    return false;
}

bool runner_start(const Options &opts) {
    uint16_t address;
    if (opts.until) {
        if (!read_address("--until", opts.until, address)) return false;
        until_address = address;
        add_breakpoint(address);
        has_condition = true;
    }
    for (const char *text : opts.breaks) {
        if (!read_address("--break", text, address)) return false;
        add_breakpoint(address);
        has_condition = true;
    }
    if (opts.exit_on_write) {
        if (!read_address("--exit-on-write", opts.exit_on_write, address)) return false;
        // Only the program's own writes: from C's main where the symbols name it (cc65
        // calls it _main), else from the BIOS's jump into the cartridge.
        uint16_t main_address;
        set_program_start(parse_address("_main", main_address) || parse_address("main", main_address)
                              ? main_address : -1);
        add_watchpoint({address, address, WatchAccess::write, -1, true, true});
        has_condition = true;
    }
    if (opts.trace) {
        TraceRange range;
        if (opts.trace_from) {
            if (!read_address("--trace-from", opts.trace_from, address)) return false;
            range.from = address;
        }
        if (opts.trace_to) {
            if (!read_address("--trace-to", opts.trace_to, address)) return false;
            range.to = address;
        }
        if (opts.trace_frames && !read_frame_range(opts.trace_frames, range)) {
            std::fprintf(stderr, "kiv5200: --trace-frames %s: not N:M\n", opts.trace_frames);
            return false;
        }
        if (!safe_write_begin(trace_file, opts.trace)) {
            std::fprintf(stderr, "kiv5200: cannot write %s\n", opts.trace);
            trace_failed = true;
            return false;
        }
        trace_path = opts.trace;
        trace_output = trace_file.stream;
        open_trace_file(trace_output, range);
    }
    if (has_condition || trace_output) {
        debug_attach();
        attached = true;
    }
    return true;
}

bool runner_output_failed() { return trace_failed; }

void runner_abandon() {
    if (!trace_output) return;
    close_trace_file();
    safe_write_abandon(trace_file);
    trace_output = nullptr;
}

bool runner_stopped() { return attached && debug_stopped(); }

bool runner_at_break() {
    return runner_stopped() && last_stop_reason() == StopReason::breakpoint && cpu.pc != until_address;
}

int runner_finish() {
    bool stopped = runner_stopped();
    StopReason reason = last_stop_reason();
    if (attached) debug_detach();
    attached = false;
    if (trace_output) {
        close_trace_file();
        if (!safe_write_commit(trace_file)) {
            std::fprintf(stderr, "kiv5200: cannot write %s (the trace was not written whole)\n", trace_path);
            trace_failed = true;
        }
        trace_output = nullptr;
    }
    if (!has_condition) return -1;
    if (stopped && reason == StopReason::exit_write) return exit_write_value();
    if (stopped && reason == StopReason::breakpoint) return 0;
    std::fprintf(stderr, "kiv5200: the run ended before --until, --exit-on-write or --break was reached\n");
    return EXIT_BUDGET_SPENT;
}
