// Breakpoints, watchpoints, run targets (an address, the next frame, step over, step out)
// and the instruction trace: the last 64 instructions in a ring, and a trace file with an
// address or frame range. Used by the monitor's run commands and by the headless runner.
// While nothing is set the processor and the bus see null hooks only. Implemented in
// debugger.cpp.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// ---- breakpoints (on execution) --------------------------------------------------------
struct Breakpoint {
    uint16_t address;
    bool enabled;
};
bool add_breakpoint(uint16_t address);     // false when one is there already
bool remove_breakpoint(uint16_t address);  // false when none is there
bool toggle_breakpoint(uint16_t address);  // enables or disables; false when none is there
void clear_breakpoints();
const std::vector<Breakpoint> &breakpoint_list();

// ---- watchpoints (on bus accesses; writes straight into the image are caught too) -------
enum class WatchAccess : uint8_t { read = 1, write = 2, both = 3 };
struct Watchpoint {
    uint16_t first, last;      // an address range, both ends included
    WatchAccess access;
    int value;                 // the value read or written that counts, or -1 for any
    bool exit_on_write;        // the headless runner's --exit-on-write
    bool program_only = false; // counts only the program's own writes (set_program_start)
};
void add_watchpoint(const Watchpoint &watch);
bool remove_watchpoint(uint16_t address);  // the watchpoints whose range holds address
void clear_watchpoints();
const std::vector<Watchpoint> &watchpoint_list();

// Where the program's own code begins, for program_only watchpoints, so that the BIOS's
// RAM clear and a C program's start-up (which zeroes and fills every global) are not taken
// for the program's writes. A run that begins at the reset vector counts them from the
// first instruction at `address` (a C program's main), or with -1 from the first outside
// the BIOS (the BIOS's jump through $BFFE); one that begins elsewhere in the BIOS from the
// first outside it; one that begins outside it (a state saved in the game) at once.
void set_program_start(int address);

// ---- running with stops ----------------------------------------------------------------
enum class RunTarget : uint8_t { none, address, next_frame, step_over, step_out };
enum class StopReason : uint8_t {
    budget,       // the cycles ran out
    breakpoint,
    watchpoint,
    target,       // the run target was reached
    requested,    // Esc or F4, or the host ended the run
    exit_write,   // a write to an --exit-on-write address
};

// exec6502(cycles) with the breakpoints, watchpoints and the target in force, a frame at a
// time: after each vertical blank's instruction the run returns to `between_frames`, where
// the caller paces and reads its controllers (a request_end_of_run there stops the run at
// the next instruction, as the Esc key's does), and then goes on as the one run would. A
// breakpoint at the first instruction does not stop it (a run resumes from a breakpoint);
// an address target there does (running to where one is runs nothing). step_over takes the
// instruction at cpu.pc: a JSR runs until the processor is back after it at the same stack
// level, anything else is one step; step_out runs until an RTS or RTI leaves the current
// level.
StopReason debug_run(int32_t cycles, RunTarget target = RunTarget::none, uint16_t address = 0,
                     void (*between_frames)() = nullptr);
// Keeps the hooks in place for a whole headless run driven by exec6502 calls of its own;
// debug_stopped() is then true once a stop has happened.
void debug_attach();
void debug_detach();
bool debug_stopped();
StopReason last_stop_reason();
// What stopped the last run, for the monitor's status: "BREAK 4005", "WATCH W C01A=05 AT
// 4003 STA COLBK". Empty after a budget run.
const char *last_stop_text();
int exit_write_value();  // the value written to an --exit-on-write address
// Vertical blanks seen since the debugger was attached or the last debug_run began.
long long debug_frames();

// ---- the trace ---------------------------------------------------------------------------
inline constexpr int TRACE_RING_SIZE = 64;
struct TraceEntry {
    uint16_t pc;
    uint8_t bytes[3];
    uint8_t length;
    uint8_t a, x, y, s, p;
    int32_t cycle;  // cpu.total_ticks before the instruction
};
// The i-th newest instruction executed (0 = the last one); false past the ring's end.
bool trace_entry(int i, TraceEntry &entry);
int trace_entry_count();
void clear_trace_ring();
// "4003  8D 1A C0  STA  COLBK            A:05 X:00 Y:00 S:FF P:24 CYC:12"
void format_trace_line(const TraceEntry &entry, char *text, int size);

// A trace file gets one line per instruction from the first time PC reaches from (or at
// once) until the instruction at to (or the run's end), and only within frames
// first_frame..last_frame of the run (-1: no limit).
struct TraceRange {
    int from = -1, to = -1;
    long long first_frame = -1, last_frame = -1;
};
void open_trace_file(FILE *file, const TraceRange &range);
void close_trace_file();
