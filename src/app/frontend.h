// The two ways the program runs: in a window with the menu, or headless for scripts and
// tests. Implemented in windowed.cpp and headless.cpp.
#pragma once
#include "options.h"

int run_windowed(const Options &opts);
int run_headless(const Options &opts);
