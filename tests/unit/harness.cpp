/*
 * Drives the core through its global state: set up once, then advanced in one-cycle budgets.
 */
#include "harness.h"

#include "core/bus/cartridge.h"
#include "core/machine.h"
#include "core/cpu/cpu6502.h"
#include "core/bus/memory.h"

namespace harness {
// The vector must be in place before the reset reads it; $2000 goes in as $00, $20.
void fresh_machine(uint16_t origin) {
    machine_power_on();
    gameImage[0xFFFC] = origin & 0xFF;
    gameImage[0xFFFD] = origin >> 8;
    machine_reset();
}

// Past $FFFF the address wraps to $0000.
void poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) gameImage[address++] = b;
}

void step(int count) {
    for (int i = 0; i < count; ++i) exec6502(1);
}
}  // namespace harness
