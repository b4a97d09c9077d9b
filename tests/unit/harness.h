// A small harness for running code on the core: a clean machine, bytes poked into the
// image, and a run of N instructions.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace harness {
// Powers every part of the machine on (machine_power_on), points the reset vector at
// `origin` and resets the whole machine there.
void fresh_machine(uint16_t origin = 0x2000);
// Writes bytes into the image directly, starting at address.
void poke(uint16_t address, std::initializer_list<uint8_t> bytes);
// Runs `count` instructions, one exec6502(1) each.
void step(int count = 1);
}  // namespace harness
