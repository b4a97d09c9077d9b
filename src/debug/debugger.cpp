// The debugger's stops and traces. It owns the breakpoint and watchpoint lists and what it
// lends the core for a run: instruction_hook (asked before every instruction), and the
// watched addresses' marks in the region table with bus_watch_hook (told of each access
// to them). Outside its runs the hook is null and nothing is marked, so a free run pays
// one test per exec6502 call and nothing per access.
//
// A watchpoint hit is noted during the instruction and ends the run before the next one,
// so the stop names the instruction that made the access. The standard profile writes some
// bytes straight into the image (INC, DEC, TSB, TRB, PHA, PHP), which no bus hook sees;
// write watchpoints also compare their bytes after every instruction to catch those.
#include "debug/debugger.h"

#include <array>
#include <bitset>
#include <cstring>

#include "core/bus/memory.h"
#include "core/chips/beam.h"
#include "core/cpu/cpu6502.h"
#include "debug/disasm.h"
#include "core/machine.h"

namespace {
constexpr int VBLANK_LINE = 248;  // the beam clock presents the picture as this line begins
constexpr uint8_t OPCODE_JSR = 0x20;
constexpr uint8_t OPCODE_RTS = 0x60;
constexpr uint8_t OPCODE_RTI = 0x40;
constexpr int JSR_LENGTH = 3;

std::vector<Breakpoint> breakpoints;
std::bitset<65536> break_at;  // enabled breakpoints, for the per-instruction test
std::vector<Watchpoint> watchpoints;
std::vector<std::vector<uint8_t>> watched_bytes;  // each write watchpoint's bytes as last seen
bool any_write_watch = false;

// Whether the program's own code has begun in this run (program_only watchpoints).
enum class ProgramStart : uint8_t { undecided, at_address, leaving_bios, begun };
int program_start_address = -1;
ProgramStart program_start = ProgramStart::undecided;

// The run in progress.
bool attached = false;
bool stopped = false;
bool first_instruction = true;
RunTarget target = RunTarget::none;
uint16_t target_address = 0;
uint8_t target_stack = 0;
StopReason stop_reason = StopReason::budget;
char stop_text[160] = "";
int exit_value = 0;
long long frames_seen = 0;
int32_t last_vcount = 0;
uint16_t instruction_pc = 0;   // the instruction now running, named by a watchpoint stop
uint8_t instruction_opcode = 0;

// A watchpoint hit during the instruction, reported before the next one.
bool watch_hit = false;
uint16_t hit_address = 0;
uint8_t hit_value = 0;
bool hit_write = false;
bool hit_exit = false;

std::array<TraceEntry, TRACE_RING_SIZE> ring{};
int ring_next = 0, ring_count = 0;

FILE *trace_file = nullptr;
TraceRange trace_range;
bool trace_started = false, trace_ended = false;

uint8_t *image() { return gameImage ? gameImage : memory5200; }

void rebuild_break_table() {
    break_at.reset();
    for (const Breakpoint &b : breakpoints) {
        if (b.enabled) break_at.set(b.address);
    }
}

bool matches(const Watchpoint &w, uint16_t address, uint8_t value, bool write) {
    if (address < w.first || address > w.last) return false;
    if (w.program_only && program_start != ProgramStart::begun) return false;
    uint8_t wanted = write ? static_cast<uint8_t>(WatchAccess::write) : static_cast<uint8_t>(WatchAccess::read);
    if (!(static_cast<uint8_t>(w.access) & wanted)) return false;
    return w.value < 0 || w.value == value;
}

void note_hit(const Watchpoint &w, uint16_t address, uint8_t value, bool write) {
    if (watch_hit) return;  // the first access of the instruction is the one reported
    watch_hit = true;
    hit_address = address;
    hit_value = value;
    hit_write = write;
    hit_exit = w.exit_on_write && write;
}

void watch_access(uint16_t address, uint8_t value, bool write) {
    for (const Watchpoint &w : watchpoints) {
        if (matches(w, address, value, write)) note_hit(w, address, value, write);
    }
}

// Writes that went straight into the image: a watched byte that changed without a bus write.
void compare_watched_bytes() {
    const uint8_t *bytes = image();
    for (size_t i = 0; i < watchpoints.size(); ++i) {
        const Watchpoint &w = watchpoints[i];
        std::vector<uint8_t> &seen = watched_bytes[i];
        if (seen.empty()) continue;
        for (uint32_t a = w.first; a <= w.last; ++a) {
            uint8_t now = bytes[a];
            uint8_t &before = seen[a - w.first];
            if (now != before) {
                if (matches(w, static_cast<uint16_t>(a), now, true)) note_hit(w, static_cast<uint16_t>(a), now, true);
                before = now;
            }
        }
    }
}

void refresh_watched_bytes() {
    const uint8_t *bytes = image();
    watched_bytes.assign(watchpoints.size(), {});
    any_write_watch = false;
    for (size_t i = 0; i < watchpoints.size(); ++i) {
        const Watchpoint &w = watchpoints[i];
        if (!(static_cast<uint8_t>(w.access) & static_cast<uint8_t>(WatchAccess::write))) continue;
        watched_bytes[i].assign(bytes + w.first, bytes + w.last + 1);
        any_write_watch = true;
    }
}

void stop(StopReason reason) {
    stopped = true;
    stop_reason = reason;
}

void name_instruction(char *text, int size, uint16_t pc) {
    char listing[96];
    format_instruction(pc, listing, sizeof listing);
    // the listing's blank cell between mnemonic and operand reads better as a blank
    for (char *c = listing; *c; ++c) {
        if (*c == '\t') *c = ' ';
    }
    std::snprintf(text, static_cast<size_t>(size), "%04X %s", pc, listing);
}

void report_watch_hit() {
    char instruction[112];
    name_instruction(instruction, sizeof instruction, instruction_pc);
    std::snprintf(stop_text, sizeof stop_text, "WATCH %c %04X=%02X AT %s", hit_write ? 'W' : 'R', hit_address,
                  hit_value, instruction);
    if (hit_exit) {
        exit_value = hit_value;
        stop(StopReason::exit_write);
    } else {
        stop(StopReason::watchpoint);
    }
}

void record(TraceEntry &entry) {
    const uint8_t *bytes = image();
    entry.pc = cpu.pc;
    entry.length = static_cast<uint8_t>(instruction_length(bytes[cpu.pc]));
    for (int i = 0; i < 3; ++i) entry.bytes[i] = bytes[static_cast<uint16_t>(cpu.pc + i)];
    entry.a = cpu.a;
    entry.x = cpu.x;
    entry.y = cpu.y;
    entry.s = cpu.s;
    entry.p = cpu.p;
    entry.cycle = cpu.total_ticks;
}

bool frame_in_range(long long frame_number) {
    if (trace_range.first_frame >= 0 && frame_number < trace_range.first_frame) return false;
    return trace_range.last_frame < 0 || frame_number <= trace_range.last_frame;
}

void write_trace_line() {
    if (trace_ended) return;
    if (!trace_started) {
        if (trace_range.from >= 0 && cpu.pc != trace_range.from) return;
        trace_started = true;
    }
    if (!frame_in_range(frames_seen)) return;
    TraceEntry entry;
    record(entry);
    char text[160];
    format_trace_line(entry, text, sizeof text);
    std::fprintf(trace_file, "%s\n", text);
    if (trace_range.to >= 0 && cpu.pc == trace_range.to) trace_ended = true;
}

bool target_reached() {
    switch (target) {
    case RunTarget::none: return false;
    case RunTarget::address: return cpu.pc == target_address;
    case RunTarget::step_over: return cpu.pc == target_address && cpu.s == target_stack;
    case RunTarget::next_frame: return false;  // counted with the frames
    case RunTarget::step_out:
        return !first_instruction && (instruction_opcode == OPCODE_RTS || instruction_opcode == OPCODE_RTI) &&
               cpu.s > target_stack;
    }
    return false;
}

// Decided at the run's first instruction, then followed until the program begins.
void follow_program_start() {
    const bool in_bios = cpu.pc >= BIOS_BASE;
    if (program_start == ProgramStart::undecided) {
        const uint8_t *bytes = image();
        const uint16_t reset = static_cast<uint16_t>(bytes[0xFFFC] | bytes[0xFFFD] << 8);
        program_start = !in_bios ? ProgramStart::begun
                      : cpu.pc == reset && program_start_address >= 0 ? ProgramStart::at_address
                      : ProgramStart::leaving_bios;
    }
    if (program_start == ProgramStart::at_address ? cpu.pc == program_start_address : !in_bios)
        program_start = ProgramStart::begun;
}

// Before every instruction: first what the last one did, then where the next one is.
bool before_instruction() {
    if (stopped) return false;
    if (any_write_watch) compare_watched_bytes();
    if (watch_hit) {
        watch_hit = false;
        report_watch_hit();
        return false;
    }
    // After the comparison, which has then taken in what changed before (the start-up's
    // writes, or a state loaded since the run began) without counting it.
    if (program_start != ProgramStart::begun) follow_program_start();
    if (beam.vcount >= VBLANK_LINE && last_vcount < VBLANK_LINE) {
        ++frames_seen;
        if (target == RunTarget::next_frame) {
            stop(StopReason::target);
            return false;
        }
    }
    last_vcount = beam.vcount;
    if (end_run_requested) {
        stop(StopReason::requested);
        return false;
    }
    if (target_reached()) {
        std::snprintf(stop_text, sizeof stop_text, "AT %04X", cpu.pc);
        stop(StopReason::target);
        return false;
    }
    if (break_at[cpu.pc] && !first_instruction) {
        std::snprintf(stop_text, sizeof stop_text, "BREAK %04X", cpu.pc);
        stop(StopReason::breakpoint);
        return false;
    }
    first_instruction = false;
    if (trace_file) write_trace_line();
    record(ring[ring_next]);
    ring_next = (ring_next + 1) % TRACE_RING_SIZE;
    if (ring_count < TRACE_RING_SIZE) ++ring_count;
    instruction_pc = cpu.pc;
    instruction_opcode = image()[cpu.pc];
    return true;
}

void mark_watched_addresses(bool watched) {
    for (const Watchpoint &w : watchpoints) {
        for (uint32_t a = w.first; a <= w.last; ++a) watch_bus_address(static_cast<uint16_t>(a), watched);
    }
}

void begin_run(RunTarget run_target, uint16_t address) {
    stopped = false;
    first_instruction = true;
    watch_hit = false;
    stop_text[0] = '\0';
    stop_reason = StopReason::budget;
    target = run_target;
    target_address = address;
    target_stack = cpu.s;
    last_vcount = beam.vcount;
    program_start = ProgramStart::undecided;
    refresh_watched_bytes();
    instruction_hook = before_instruction;
    bus_watch_hook = watch_access;
    mark_watched_addresses(true);
}

void end_hooks() {
    instruction_hook = nullptr;
    bus_watch_hook = nullptr;
    mark_watched_addresses(false);
}
}  // namespace

bool add_breakpoint(uint16_t address) {
    for (const Breakpoint &b : breakpoints) {
        if (b.address == address) return false;
    }
    breakpoints.push_back({address, true});
    rebuild_break_table();
    return true;
}

bool remove_breakpoint(uint16_t address) {
    for (auto it = breakpoints.begin(); it != breakpoints.end(); ++it) {
        if (it->address == address) {
            breakpoints.erase(it);
            rebuild_break_table();
            return true;
        }
    }
    return false;
}

bool toggle_breakpoint(uint16_t address) {
    for (Breakpoint &b : breakpoints) {
        if (b.address == address) {
            b.enabled = !b.enabled;
            rebuild_break_table();
            return true;
        }
    }
    return false;
}

void clear_breakpoints() {
    breakpoints.clear();
    rebuild_break_table();
}

const std::vector<Breakpoint> &breakpoint_list() { return breakpoints; }

void add_watchpoint(const Watchpoint &watch) {
    Watchpoint w = watch;
    if (w.last < w.first) std::swap(w.first, w.last);
    watchpoints.push_back(w);
    if (attached) begin_run(target, target_address);
}

bool remove_watchpoint(uint16_t address) {
    size_t before = watchpoints.size();
    std::erase_if(watchpoints, [address](const Watchpoint &w) { return address >= w.first && address <= w.last; });
    return watchpoints.size() != before;
}

void clear_watchpoints() { watchpoints.clear(); }

void set_program_start(int address) { program_start_address = address; }

const std::vector<Watchpoint> &watchpoint_list() { return watchpoints; }

StopReason debug_run(int32_t cycles, RunTarget run_target, uint16_t address, void (*between_frames)()) {
    frames_seen = 0;
    if (run_target == RunTarget::step_over) {
        uint8_t opcode_byte = image()[cpu.pc];
        if (opcode_byte == OPCODE_JSR) {
            address = static_cast<uint16_t>(cpu.pc + JSR_LENGTH);
        } else {
            run_target = RunTarget::none;
            cycles = 1;
        }
    }
    begin_run(run_target, address);
    // The hook asks before every instruction, so the run picks up where the frame left it.
    for (int32_t left = cycles; left > 0; left = cpu.timer_ticks) {
        if (!machine_run_until_frame_end(left)) break;
        if (between_frames) between_frames();
    }
    if (!attached) end_hooks();
    if (!stopped && watch_hit) {  // the budget ended right after the access
        watch_hit = false;
        report_watch_hit();
    }
    return stop_reason;
}

void debug_attach() {
    attached = true;
    frames_seen = 0;
    begin_run(RunTarget::none, 0);
}

void debug_detach() {
    attached = false;
    end_hooks();
}

bool debug_stopped() { return stopped; }
StopReason last_stop_reason() { return stop_reason; }
const char *last_stop_text() { return stop_text; }
int exit_write_value() { return exit_value; }
long long debug_frames() { return frames_seen; }

bool trace_entry(int i, TraceEntry &entry) {
    if (i < 0 || i >= ring_count) return false;
    entry = ring[(ring_next - 1 - i + 2 * TRACE_RING_SIZE) % TRACE_RING_SIZE];
    return true;
}

int trace_entry_count() { return ring_count; }

void clear_trace_ring() { ring_next = ring_count = 0; }

void format_trace_line(const TraceEntry &entry, char *text, int size) {
    char bytes[12] = "";
    int at = 0;
    for (int i = 0; i < entry.length && i < 3; ++i) at += std::snprintf(bytes + at, sizeof bytes - at, i ? " %02X" : "%02X", entry.bytes[i]);
    // The listing text as the image holds it now; the trace keeps the bytes as they ran.
    char listing[96];
    format_instruction(entry.pc, listing, sizeof listing);
    for (char *c = listing; *c; ++c) {
        if (*c == '\t') *c = ' ';
    }
    size_t end = std::strlen(listing);
    while (end > 0 && listing[end - 1] == ' ') listing[--end] = '\0';
    std::snprintf(text, static_cast<size_t>(size), "%04X  %-8s  %-20s A:%02X X:%02X Y:%02X S:%02X P:%02X CYC:%d",
                  entry.pc, bytes, listing, entry.a, entry.x, entry.y, entry.s, entry.p, entry.cycle);
}

void open_trace_file(FILE *file, const TraceRange &range) {
    trace_file = file;
    trace_range = range;
    trace_started = trace_ended = false;
}

void close_trace_file() { trace_file = nullptr; }
