// ANTIC's registers as the processor sees them in the $D400 page. Writes to the display
// registers are stored at their base address, where the renderers and the monitor read them;
// NMIEN and NMIST live in `antic`; VCOUNT reads the beam clock and WSYNC drives it to the end
// of the line. Reads repeat every 16 bytes across the page, writes work at $D400-$D40F only.
#include "core/chips/antic.h"

#include <cstdio>

#include "core/bus/memory.h"
#include "core/chips/beam.h"

uint8_t antic[2] = {0, 0};

namespace {
constexpr uint16_t ANTIC_BASE = 0xD400;
constexpr uint16_t ANTIC_LAST_WRITE = 0xD40F;
constexpr uint8_t OPEN_READ = 0xFF;
// No light pen is wired to the console's ANTIC, so its latch never takes a beam position.
constexpr uint8_t PEN_READ = 0x00;
constexpr int32_t WSYNC_STEP = 4;
constexpr int32_t WSYNC_RESUME = 10;  // the stall ends with this many cycles or fewer left

enum : uint8_t {
    DMACTL = 0, CHACTL = 1, DLISTL = 2, DLISTH = 3, HSCROL = 4, VSCROL = 5, UNUSED6 = 6,
    PMBASE = 7, UNUSED8 = 8, CHBASE = 9, WSYNC = 10, VCOUNT = 11, PENH = 12, PENV = 13,
    NMIEN = 14, NMIST = 15, NMIRES = 15,
};

uint8_t vcount_read() {
    return static_cast<uint8_t>(vcount / 2);  // C++ division truncates toward zero: -2 reads $FF
}

// The processor is held to the end of the line; only the beam moves, so the stalled cycles
// are neither taken from the run budget nor counted in the total.
void wait_for_hsync() {
    while (tickstoHSYNC > WSYNC_RESUME) updateANTIC(WSYNC_STEP);
}
}  // namespace

uint8_t ANTICread(uint16_t address) {
    switch (address & 0x0F) {
    case UNUSED6:
        std::fprintf(stderr, "ANTIC read of unused (reg 6)\n");
        return OPEN_READ;
    case UNUSED8:
        std::fprintf(stderr, "ANTIC read of unused (reg 8)\n");
        return OPEN_READ;
    case VCOUNT:
        return vcount_read();
    case PENH:
    case PENV:
        return PEN_READ;
    case NMIST:
        return antic[1];
    default:
        return OPEN_READ;
    }
}

void ANTICwrite(uint16_t address, uint8_t value) {
    if (address > ANTIC_LAST_WRITE) return;
    switch (address - ANTIC_BASE) {
    case DMACTL:
    case CHACTL:
    case DLISTL:
    case DLISTH:
    case HSCROL:
    case VSCROL:
    case PMBASE:
    case CHBASE:
        gameImage[address] = value;
        break;
    case WSYNC:
        wait_for_hsync();
        break;
    case NMIEN:
        antic[0] = value;
        gameImage[address] = value;
        break;
    case NMIRES:
        antic[1] = 0;
        gameImage[address] = 0;
        break;
    default:  // reg 6, reg 8, VCOUNT, PENH, PENV: read-only
        break;
    }
}
