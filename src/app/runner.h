// The headless runner's conditions for homebrew CI: --symbols, --until, --exit-on-write,
// --break and --trace with its range. Implemented in runner.cpp.
#pragma once
#include "app/options.h"

// Loads the symbols (for every run, windowed too). False after a message on standard error.
bool load_command_line_symbols(const Options &opts);
// Reads the addresses and sets the conditions up before a headless run; false after a
// message when an address or the trace file is wrong.
bool runner_start(const Options &opts);
// The trace file could not be made or written whole (said on standard error): the run
// ends with EXIT_OUTPUT_FAILED, as for the other headless outputs.
bool runner_output_failed();
// A run that fails before it ends: the trace file is dropped, the old one left in place.
void runner_abandon();
// A run should end now: its condition came.
bool runner_stopped();
// A --break stopped the run: the monitor's command loop takes over.
bool runner_at_break();
// After the run: the exit code the conditions ask for (the value an --exit-on-write
// address got, 0 once --until or --break was reached, EXIT_BUDGET_SPENT when none came),
// or -1 when no condition was set. The trace file takes its path's place here.
int runner_finish();
