// The windowed program: the menu and its runs. Implemented in windowed.cpp.
#pragma once
#include "app/options.h"

int run_windowed(const Options &opts);
