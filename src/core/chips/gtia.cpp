// GTIA's registers as the processor sees them in the $C000 page, repeated every 32 bytes.
// Writes are stored at $C000 + index for the renderers (HITCLR clears the collision latches
// instead); reads return the collision latches kept by the player/missile renderer and the
// triggers, which the host reports at the moment of the read.
#include "core/chips/gtia.h"

#include <cstdio>

#include "core/bus/memory.h"
#include "core/machine.h"
#include "core/video/pmg.h"

uint8_t trig[4] = {1, 1, 1, 1};

namespace {
constexpr uint16_t GTIA_BASE = 0xC000;
constexpr uint8_t INDEX_MASK = 0x1F;
constexpr uint8_t UNUSED_READ = 0x0F;
// The console wires no switches to CONSOL: all four inputs read released, the high nibble 0,
// like the chip's other unconnected reads.
constexpr uint8_t CONSOL_READ = 0x0F;
constexpr uint8_t SPEAKER_BIT = 0x08;
constexpr uint8_t RELEASED = 1;
constexpr uint8_t PRESSED = 0;

enum : uint8_t {
    M0PF = 0, P0PF = 4, M0PL = 8, P0PL = 12, TRIG0 = 16, TRIG1 = 17, TRIG2 = 18, TRIG3 = 19,
    HITCLR = 30, CONSOL = 31,
};

uint8_t read_trig(int n) {
    trig[n] = host.trigger_held(n) ? PRESSED : RELEASED;
    return trig[n];
}

void write_consol(uint8_t value) {
    uint16_t shadow = GTIA_BASE + CONSOL;
    if ((value ^ gameImage[shadow]) & SPEAKER_BIT) std::fprintf(stderr, "CONSOL bit 3 switched (spkr)\n");
    gameImage[shadow] = value;
}
}  // namespace

uint8_t GTIAread(uint16_t address) {
    uint8_t index = address & INDEX_MASK;
    if (index < P0PF) return M2PF[index - M0PF];
    if (index < M0PL) return P2PF[index - P0PF];
    if (index < P0PL) return M2PL[index - M0PL];
    if (index < TRIG0) return P2PL[index - P0PL];
    switch (index) {
    case TRIG0:
    case TRIG1:
        return read_trig(index - TRIG0);
    case TRIG2:
    case TRIG3:
        return trig[index - TRIG0];
    case CONSOL:
        std::fprintf(stderr, "GTIA read of CONSOL\n");
        return CONSOL_READ;
    default:
        return UNUSED_READ;
    }
}

void GTIAwrite(uint16_t address, uint8_t value) {
    uint8_t index = address & INDEX_MASK;
    switch (index) {
    case HITCLR:
        clear_collision_regs();
        break;
    case CONSOL:
        write_consol(value);
        break;
    default:
        gameImage[GTIA_BASE + index] = value;
        break;
    }
}

void initGTIA() {
    for (uint8_t &t : trig) t = RELEASED;
}
