// Headless runs for scripts and tests. Implemented in headless.cpp.
#pragma once
#include "app/options.h"

int run_headless(const Options &opts);
