// The 64 KiB memory image, the region table and the processor's two bus operations.
// Implemented in memory.cpp.
#pragma once
#include <cstdint>

inline constexpr uint8_t REGION_UNMAPPED = 0;
inline constexpr uint8_t REGION_RAM = 1;
inline constexpr uint8_t REGION_ROM = 2;
inline constexpr uint8_t REGION_GTIA = 3;
inline constexpr uint8_t REGION_ANTIC = 4;
inline constexpr uint8_t REGION_POKEY = 6;

// A bus read of an unmapped address returns this, after its diagnostic line.
inline constexpr uint8_t UNMAPPED_READ_VALUE = 0xFF;

extern uint8_t memory5200[65536];
extern uint8_t *gameImage;  // null until the first cartridge load
extern uint8_t mapper[65536];

// Told of every bus access while set (the debugger's watchpoints), after a read with the
// value read and before a write with the value to be written. Null costs one test.
extern void (*bus_watch_hook)(uint16_t address, uint8_t value, bool write);

void initmapper();
uint8_t get6502memory(uint16_t address);
void put6502memory(uint16_t address, uint8_t value);
