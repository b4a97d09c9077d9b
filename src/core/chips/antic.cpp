// ANTIC's registers as the processor sees them in the $D400 page. Writes to the display
// registers are stored at their base address, where the renderers and the monitor read them;
// NMIEN and NMIST live in `antic`; VCOUNT reads the beam clock and WSYNC drives it to the end
// of the line. Reads repeat every 16 bytes across the page, writes work at $D400-$D40F only.
#include "core/chips/antic.h"
#include "core/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bus/memory.h"
#include "core/chips/antic_dma.h"
#include "core/chips/beam.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/nmos6502.h"
#include "core/cpu/profile.h"
#include "core/registers.h"
#include "core/state_io.h"

Antic antic;

namespace {
constexpr uint16_t ANTIC_LAST_WRITE = ANTIC_BASE + 0x0F;
constexpr uint8_t OPEN_READ = 0xFF;
// No light pen is wired to the console's ANTIC, so its latch never takes a beam position.
constexpr uint8_t PEN_READ = 0x00;
constexpr int32_t WSYNC_STEP = 4;
constexpr int32_t WSYNC_RESUME = 10;  // the stall ends with this many cycles or fewer left

uint8_t vcount_read() {
    if (cpu.profile == MachineProfile::accurate) return antic_dma_vcount(nmos_access_offset);
    return static_cast<uint8_t>(beam.vcount / 2);  // C++ division truncates toward zero: -2 reads $FF
}

// NMIST's bits 4-0 are not wired and read as 1 on the console.
constexpr uint8_t NMIST_UNUSED_BITS = 0x1F;

uint8_t nmist_read() {
    if (cpu.profile == MachineProfile::accurate) return antic.nmi[1] | NMIST_UNUSED_BITS;
    return antic.nmi[1];
}

// The console's ANTIC takes the display-list address at once: a write moves the list
// under way. The standard beam reads it from the image at each frame's start instead.
void dlist_write(uint16_t address, uint8_t value) {
    gameImage[address] = value;
    if (cpu.profile != MachineProfile::accurate) return;
    if (address == DLISTL) beam.dladdr = static_cast<uint16_t>((beam.dladdr & 0xFF00) | value);
    else beam.dladdr = static_cast<uint16_t>((beam.dladdr & 0x00FF) | value << 8);
}

// The processor is held to the end of the line; only the beam moves, so the stalled cycles
// are neither taken from the run budget nor counted in the total. The beam moves in steps
// of WSYNC_STEP; the steps before the last one of the stall, or before the one that makes
// a mode line due, make nothing happen, so they are taken together with it.
void wait_for_hsync() {
    while (beam.tickstoHSYNC > WSYNC_RESUME) {
        int32_t steps = (beam.tickstoHSYNC - WSYNC_RESUME + WSYNC_STEP - 1) / WSYNC_STEP;
        if (beam.tickstilldraw < 0) steps = 1;
        else steps = std::min(steps, beam.tickstilldraw / WSYNC_STEP + 1);
        updateANTIC(steps * WSYNC_STEP);
    }
}
}  // namespace

uint8_t ANTICread(uint16_t address) {
    switch (antic_index(address)) {
    case antic_index(ANTIC_UNUSED6):
        machine_log(LogLevel::debug, "ANTIC read of unused (reg 6)");
        return OPEN_READ;
    case antic_index(ANTIC_UNUSED8):
        machine_log(LogLevel::debug, "ANTIC read of unused (reg 8)");
        return OPEN_READ;
    case antic_index(VCOUNT):
        return vcount_read();
    case antic_index(PENH):
    case antic_index(PENV):
        return PEN_READ;
    case antic_index(NMIST):
        return nmist_read();
    default:
        return OPEN_READ;
    }
}

void ANTICwrite(uint16_t address, uint8_t value) {
    if (address > ANTIC_LAST_WRITE) return;
    if (cpu.profile == MachineProfile::accurate && (address == DMACTL || address == PMBASE)) antic_dma_before_pm_dma_write();
    switch (antic_index(address)) {
    case antic_index(DLISTL):
    case antic_index(DLISTH):
        dlist_write(address, value);
        break;
    case antic_index(DMACTL):
        if (cpu.profile == MachineProfile::accurate && gameImage[address] != value) {
            gameImage[address] = value;
            antic_dma_dmactl_written();
            break;
        }
        gameImage[address] = value;
        break;
    case antic_index(CHACTL):
    case antic_index(HSCROL):
    case antic_index(VSCROL):
    case antic_index(PMBASE):
        gameImage[address] = value;
        break;
    case antic_index(CHBASE):
        if (cpu.profile == MachineProfile::accurate && gameImage[address] != value) {
            gameImage[address] = value;
            antic_dma_chbase_written();
            break;
        }
        gameImage[address] = value;
        break;
    case antic_index(WSYNC):
        if (cpu.profile == MachineProfile::accurate) antic_dma_wsync(nmos_access_offset, nmos_base_cycles[opcode]);
        else wait_for_hsync();
        break;
    case antic_index(NMIEN):
        antic.nmi[0] = value;
        gameImage[address] = value;
        break;
    case antic_index(NMIRES):
        antic.nmi[1] = 0;
        gameImage[address] = 0;
        break;
    default:  // reg 6, reg 8, VCOUNT, PENH, PENV: read-only
        break;
    }
}

void antic_power_on() { antic = Antic{}; }

void antic_save_state(StateWriter &out) { state_section_save(out, antic); }

bool antic_load_state(StateReader &in, bool apply) { return state_section_load(in, apply, antic); }
