// Which machine runs. The standard profile is the emulator's own model of the console (its
// cycle table, its bus and direct paths, its decimal adjust, the 65C02 additions); the
// accurate profile behaves as the real console does: the NMOS 6502 with its real flags,
// cycle counts and bus accesses, and the console's full address decoding.
#pragma once
#include <cstdint>

enum class MachineProfile : uint8_t { standard, accurate };

// cpu.profile, the choice, is part of the processor's state, as a saved state keeps it
// in the processor's section: declared in cpu6502.h, which includes this file for the enum.
#include "core/cpu/cpu6502.h"
