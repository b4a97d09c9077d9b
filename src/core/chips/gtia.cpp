// GTIA's registers as the processor sees them in the $C000 page, repeated every 32 bytes.
// Writes are stored at $C000 + index for the renderers (HITCLR clears the collision latches
// instead); reads return the collision latches kept by the player/missile renderer and the
// triggers, which the host reports at the moment of the read.
#include "core/chips/gtia.h"

#include <cstdio>
#include <cstring>

#include "core/bus/memory.h"
#include "core/chips/antic_dma.h"
#include "core/cpu/profile.h"
#include "core/machine.h"
#include "core/registers.h"
#include "core/state_io.h"
#include "core/video/pmg.h"

Gtia gtia;

namespace {
constexpr uint8_t UNUSED_READ = 0x0F;
// The console wires no switches to CONSOL: all four inputs read released, the high nibble 0,
// like the chip's other unconnected reads.
constexpr uint8_t CONSOL_READ = 0x0F;
constexpr uint8_t SPEAKER_BIT = 0x08;
constexpr uint8_t RELEASED = 1;
constexpr uint8_t PRESSED = 0;

constexpr uint8_t M0PF_INDEX = gtia_index(M0PF);
constexpr uint8_t P0PF_INDEX = gtia_index(P0PF);
constexpr uint8_t M0PL_INDEX = gtia_index(M0PL);
constexpr uint8_t P0PL_INDEX = gtia_index(P0PL);
constexpr uint8_t TRIG0_INDEX = gtia_index(TRIG0);

uint8_t read_trig(int n) {
    gtia.trig[n] = host.trigger_held(n) ? PRESSED : RELEASED;
    return gtia.trig[n];
}

void write_consol(uint8_t value) {
    uint16_t shadow = CONSOL;
    if ((value ^ gameImage[shadow]) & SPEAKER_BIT) machine_log(LogLevel::debug, "CONSOL bit 3 switched (spkr)");
    gameImage[shadow] = value;
}
}  // namespace

uint8_t GTIAread(uint16_t address) {
    uint8_t index = gtia_index(address);
    if (cpu.profile == MachineProfile::accurate && index < TRIG0_INDEX) antic_dma_before_collision_read();
    if (index < P0PF_INDEX) return pmg.M2PF[index - M0PF_INDEX];
    if (index < M0PL_INDEX) return pmg.P2PF[index - P0PF_INDEX];
    if (index < P0PL_INDEX) return pmg.M2PL[index - M0PL_INDEX];
    if (index < TRIG0_INDEX) return pmg.P2PL[index - P0PL_INDEX];
    switch (index) {
    case gtia_index(TRIG0):
    case gtia_index(TRIG1):
        return read_trig(index - TRIG0_INDEX);
    case gtia_index(TRIG2):
    case gtia_index(TRIG3):
        return gtia.trig[index - TRIG0_INDEX];
    case gtia_index(CONSOL):
        machine_log(LogLevel::debug, "GTIA read of CONSOL");
        return CONSOL_READ;
    default:
        return UNUSED_READ;
    }
}

namespace {
// The registers a playfield pixel's colour comes from.
constexpr bool playfield_colour(uint8_t index) { return index >= gtia_index(COLPF0) && index <= gtia_index(PRIOR); }
}  // namespace

void GTIAwrite(uint16_t address, uint8_t value) {
    uint8_t index = gtia_index(address);
    if (cpu.profile == MachineProfile::accurate) {
        const bool repaints = playfield_colour(index) && gameImage[GTIA_BASE + index] != value;
        if (index != gtia_index(CONSOL)) antic_dma_before_gtia_write(index, value, repaints);
        if (repaints) {
            gameImage[GTIA_BASE + index] = value;
            antic_dma_colour_written();
            return;
        }
    }
    switch (index) {
    case gtia_index(HITCLR):
        clear_collision_regs();
        break;
    case gtia_index(CONSOL):
        write_consol(value);
        break;
    default:
        gameImage[GTIA_BASE + index] = value;
        break;
    }
}

void initGTIA() {
    for (uint8_t &t : gtia.trig) t = RELEASED;
}

void gtia_power_on() { gtia = Gtia{}; }

void gtia_save_state(StateWriter &out) { state_section_save(out, gtia); }

bool gtia_load_state(StateReader &in, bool apply) { return state_section_load(in, apply, gtia); }
