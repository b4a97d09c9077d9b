// The 64 KiB memory image, the region table and the processor's two bus operations.
// Implemented in memory.cpp.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr uint8_t REGION_UNMAPPED = 0;
inline constexpr uint8_t REGION_RAM = 1;
inline constexpr uint8_t REGION_ROM = 2;
inline constexpr uint8_t REGION_GTIA = 3;
inline constexpr uint8_t REGION_ANTIC = 4;
inline constexpr uint8_t REGION_POKEY = 6;
// $4FF6-$4FF9 and $5FF6-$5FF9: cartridge ROM whose accesses select the 40K board's banks.
inline constexpr uint8_t REGION_CART_BANKS = 7;
// A watchpoint's address: the access is dispatched by the address's own region and then
// reported to bus_watch_hook. Only the debugger marks addresses so.
inline constexpr uint8_t REGION_WATCHED = 8;

// A bus read of an unmapped address returns this, after its diagnostic line (standard
// profile) or counted for the summary line (accurate profile).
inline constexpr uint8_t UNMAPPED_READ_VALUE = 0xFF;

extern uint8_t memory5200[65536];
extern uint8_t *gameImage;  // null until the first cartridge load
extern uint8_t mapper[65536];

// Little-endian word from the image; the high byte's address wraps at 64 KiB only, never
// within a page (a pointer at $10FF takes its high byte from $1100).
// On a little-endian host a word not at the image's last byte is one load.
inline uint16_t image_word(uint16_t address) {
    if constexpr (std::endian::native == std::endian::little) {
        if (address != 0xFFFF) [[likely]] {
            uint16_t word;
            std::memcpy(&word, gameImage + address, sizeof word);
            return word;
        }
    }
    return static_cast<uint16_t>(gameImage[address] | gameImage[static_cast<uint16_t>(address + 1)] << 8);
}

// Told of each bus access to a watched address, after a read with the value read and
// before a write with the value to be written. Addresses not watched cost nothing more.
extern void (*bus_watch_hook)(uint16_t address, uint8_t value, bool write);
// Marks an address as watched in the region table, or gives it its own region back.
// initmapper drops every mark.
void watch_bus_address(uint16_t address, bool watched);

// Fills the region table for the profile in cpu.profile; called again after a change.
void initmapper();
// The image cleared (and the processor's view of it the image again), the region table
// filled for the profile, the unmapped-read count started afresh.
void memory_power_on();

// The image and the region table in a saved state; the table as runs of one region.
struct StateWriter;
struct StateReader;
void memory_save_state(StateWriter &out);
bool memory_load_state(StateReader &in, bool apply);
uint8_t get6502memory(uint16_t address);
void put6502memory(uint16_t address, uint8_t value);

// Unmapped reads of the accurate profile since the last summary.
extern uint32_t unmapped_read_count;
extern uint16_t first_unmapped_read;
// Prints "Unmapped reads: N, the first at AAAA" if there were any, and starts counting anew;
// then POKEY's line of unwired-register accesses (pokey_report_unwired).
void report_unmapped_reads();
