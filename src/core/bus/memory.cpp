// The console's address space as one flat image, and the region table that sends each
// processor bus access to RAM, read-only memory, a chip or nowhere.
//
//   $0000-$3FFF  RAM (page zero, stack at $0100-$01FF)
//   $4000-$BFFF  cartridge, read-only; on the 40K board any access to $4FF6-$4FF9 or
//                $5FF6-$5FF9 selects the bank seen at $4000-$4FFF or $5000-$5FFF
//   $C000-$C0FF  GTIA   (32 registers, repeated eight times)
//   $D400-$D4FF  ANTIC  (16 registers; reads repeat, writes only at $D400-$D40F)
//   $E800-$E8FF  POKEY  (16 registers; reads repeat, writes only at $E800-$E80F)
//   $F800-$FFFF  BIOS, read-only, with the processor vectors at $FFFA-$FFFF
//   everything else is unmapped: reads are reported, writes ignored.
//
// The accurate profile decodes as the console does: POKEY answers on all of $E800-$EFFF
// (register = address AND $0F), and unmapped reads give $FF without a line each; they are
// counted, and report_unmapped_reads prints one summary line at the end of a run.
//
// Only the bus operations below see chip behaviour and write protection; instruction
// fetch, the renderers and the monitor read the image directly. The debugger's watchpoints
// mark their addresses in the region table, so an access elsewhere costs nothing more.
#include "core/bus/memory.h"
#include "core/machine.h"

#include <cstdio>
#include <cstring>

#include "core/bus/cartridge.h"
#include "core/chips/antic.h"
#include "core/chips/gtia.h"
#include "core/chips/pokey.h"
#include "core/registers.h"
#include "core/cpu/cpu6502.h"
#include "core/state_io.h"

uint8_t memory5200[65536];
uint8_t *gameImage = nullptr;
uint8_t mapper[65536];
void (*bus_watch_hook)(uint16_t address, uint8_t value, bool write) = nullptr;
uint32_t unmapped_read_count = 0;
uint16_t first_unmapped_read = 0;

namespace {
uint8_t regions_of_watched[65536];  // the region each watched address had before its mark

// A watched access is dispatched by the address's own region, unmarked for the moment.
[[gnu::noinline]] uint8_t read_watched(uint16_t address) {
    mapper[address] = regions_of_watched[address];
    uint8_t value = get6502memory(address);
    mapper[address] = REGION_WATCHED;
    if (bus_watch_hook) bus_watch_hook(address, value, false);
    return value;
}

[[gnu::noinline]] void write_watched(uint16_t address, uint8_t value) {
    if (bus_watch_hook) bus_watch_hook(address, value, true);
    mapper[address] = regions_of_watched[address];
    put6502memory(address, value);
    mapper[address] = REGION_WATCHED;
}

void map_range(uint32_t first, uint32_t last, uint8_t region) {
    std::memset(mapper + first, region, last - first + 1);
}
}  // namespace

void watch_bus_address(uint16_t address, bool watched) {
    bool marked = mapper[address] == REGION_WATCHED;
    if (watched && !marked) {
        regions_of_watched[address] = mapper[address];
        mapper[address] = REGION_WATCHED;
    } else if (!watched && marked) {
        mapper[address] = regions_of_watched[address];
    }
}

void initmapper() {
    std::memset(mapper, REGION_UNMAPPED, sizeof mapper);
    map_range(0x0000, 0x3FFF, REGION_RAM);
    map_range(0x4000, 0xBFFF, REGION_ROM);
    map_range(0x4FF6, 0x4FF9, REGION_CART_BANKS);
    map_range(0x5FF6, 0x5FF9, REGION_CART_BANKS);
    map_range(GTIA_BASE, GTIA_BASE + 0xFF, REGION_GTIA);
    map_range(ANTIC_BASE, ANTIC_BASE + 0xFF, REGION_ANTIC);
    map_range(POKEY_BASE, POKEY_BASE + (cpu.profile == MachineProfile::accurate ? 0x7FF : 0xFF), REGION_POKEY);
    map_range(BIOS_BASE, 0xFFFF, REGION_ROM);
}

void memory_power_on() {
    std::memset(memory5200, 0, sizeof memory5200);
    gameImage = memory5200;
    initmapper();
    unmapped_read_count = 0;
    first_unmapped_read = 0;
}

uint8_t get6502memory(uint16_t address) {
    switch (mapper[address]) {
    case REGION_RAM:
    case REGION_ROM:
        return gameImage[address];
    case REGION_GTIA:
        return GTIAread(address);
    case REGION_ANTIC:
        return ANTICread(address);
    case REGION_POKEY:
        return POKEYread(address);
    case REGION_CART_BANKS:
        return cartridge_bank_access(address);
    case REGION_WATCHED:
        return read_watched(address);
    default:
        if (cpu.profile == MachineProfile::accurate) {
            if (unmapped_read_count++ == 0) first_unmapped_read = address;
        } else {
            machine_log(LogLevel::debug, "Invalid read, address %4X", address);
        }
        return UNMAPPED_READ_VALUE;
    }
}

void put6502memory(uint16_t address, uint8_t value) {
    switch (mapper[address]) {
    case REGION_RAM:
        gameImage[address] = value;
        break;
    case REGION_GTIA:
        GTIAwrite(address, value);
        break;
    case REGION_ANTIC:
        ANTICwrite(address, value);
        break;
    case REGION_POKEY:
        POKEYwrite(address, value);
        break;
    case REGION_CART_BANKS:
        cartridge_bank_access(address);  // the switch; the ROM keeps its byte
        break;
    case REGION_WATCHED:
        write_watched(address, value);
        break;
    default:  // read-only and unmapped: ignored without a word
        break;
    }
}

void report_unmapped_reads() {
    if (unmapped_read_count != 0)
        machine_log(LogLevel::debug, "Unmapped reads: %u, the first at %04X", static_cast<unsigned>(unmapped_read_count),
                    static_cast<unsigned>(first_unmapped_read));
    unmapped_read_count = 0;
    pokey_report_unwired();
}

namespace {
// The region an address has for the machine: a watchpoint's mark is the debugger's, not
// the machine's, so a state holds the region under it and a load keeps the marks set now.
uint8_t own_region(uint32_t address) {
    return mapper[address] == REGION_WATCHED ? regions_of_watched[address] : mapper[address];
}

// The first address from `first` on whose own region differs from first's: eight at a time
// over unmarked stretches.
uint32_t end_of_run(uint32_t first) {
    const uint8_t region = own_region(first);
    const uint64_t eight = 0x0101010101010101ull * region;
    uint32_t at = first + 1;
    for (;;) {
        while (at + 8 <= sizeof mapper) {
            uint64_t word;
            std::memcpy(&word, mapper + at, 8);
            if (word != eight) break;
            at += 8;
        }
        if (at < sizeof mapper && own_region(at) == region) {
            ++at;
            continue;
        }
        return at;
    }
}

void set_own_regions(uint32_t first, uint32_t length, uint8_t region) {
    for (uint32_t a = first; a < first + length; ++a) {
        if (mapper[a] == REGION_WATCHED) regions_of_watched[a] = region;
        else mapper[a] = region;
    }
}

bool region_known(uint8_t region) {
    return region == REGION_UNMAPPED || region == REGION_RAM || region == REGION_ROM || region == REGION_GTIA ||
           region == REGION_ANTIC || region == REGION_POKEY || region == REGION_CART_BANKS;
}

// The memory's section, both ways: the image, then the region table as runs of one own
// region from its start to its end, each the region and the run's length less one. Loaded,
// the image and the table change only when `apply` is set, and a section that ends before
// the table does is no machine's.
template <class Io>
bool memory_state(Io &io, bool apply) {
    const uint8_t *image = memory5200;
    if constexpr (Io::loading) image = io.bytes(sizeof memory5200);
    else io.bytes(memory5200, sizeof memory5200);
    if (!image) return false;
    for (uint32_t first = 0; first < sizeof mapper;) {
        uint8_t region = 0;
        uint16_t length_less_one = 0;
        if constexpr (Io::loading) {
            if (io.left() < sizeof region + sizeof length_less_one) return false;
        } else {
            region = own_region(first);
            length_less_one = static_cast<uint16_t>(end_of_run(first) - 1 - first);
        }
        io(region), io(length_less_one);
        const uint32_t length = length_less_one + 1u;
        if constexpr (Io::loading) {
            if (!region_known(region) || length > sizeof mapper - first) return false;
            if (apply) set_own_regions(first, length, region);
        }
        first += length;
    }
    if constexpr (Io::loading) {
        if (apply) {
            std::memcpy(memory5200, image, sizeof memory5200);
            gameImage = memory5200;
        }
    }
    return true;
}
}  // namespace

void memory_save_state(StateWriter &out) {
    FieldWriter io{out};
    memory_state(io, false);
}

bool memory_load_state(StateReader &in, bool apply) {
    FieldReader io{in};
    return memory_state(io, apply);
}
