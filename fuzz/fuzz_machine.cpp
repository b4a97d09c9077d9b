// Fuzz target: the whole machine on a random memory image. The first bytes of the input
// are the processor registers and a few machine settings, the rest is the 64 KiB image
// (repeated to fill it), which is code, display list, character set, player data and
// register shadows at once. The machine then runs one to four frames with both renderers
// and the sound model on, as in a headless run with a WAV file.
//
//   0 A   1 X   2 Y   3 S   4 P   5-6 PC   7 NMIEN   8 IRQEN   9 flags
//   10 bits 3-0 keypad code, bit 7 the accurate machine profile
//   11-12 the display-list address the first frame starts from
//   flags: bits 1-0 frames - 1, bit 2 the oscilloscope strip, bits 4-3 controller,
//          bit 5 a keypad key at the start, bit 6 an NMI at the start, bit 7 an IRQ
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/chips/antic.h"
#include "core/machine.h"
#include "core/cpu/cpu6502.h"
#include "fuzz_common.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "core/chips/pokey.h"
#include "host/sound.h"
#include "core/chips/beam.h"
#include "core/cpu/profile.h"

namespace {
constexpr size_t HEADER_BYTES = 13;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_host_setup("fuzz_machine");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint8_t header[HEADER_BYTES] = {};
    std::memcpy(header, data, size < HEADER_BYTES ? size : HEADER_BYTES);
    const uint8_t *image_bytes = size > HEADER_BYTES ? data + HEADER_BYTES : nullptr;
    const MachineProfile profile = (header[10] & 0x80) ? MachineProfile::accurate : MachineProfile::standard;
    if (profile != cpu.profile) {
        cpu.profile = profile;
        initmapper();  // the profile decides POKEY's decoding
    }
    fuzz_machine_reset(image_bytes, size > HEADER_BYTES ? size - HEADER_BYTES : 0);

    cpu.a = header[0];
    cpu.x = header[1];
    cpu.y = header[2];
    cpu.s = header[3];
    cpu.p = header[4] | FLAG_G;
    cpu.pc = static_cast<uint16_t>(header[5] | header[6] << 8);
    antic.nmi[0] = header[7];
    gameImage[0xD40E] = header[7];
    pokey.irqen = header[8];
    const uint8_t flags = header[9];
    visualise_sound = (flags >> 2) & 1;
    whichcon = ((flags >> 3) & 3) % 3;
    beam.dladdr = static_cast<uint16_t>(header[11] | header[12] << 8);
    if (flags & 0x20) keypad_latch(header[10] & 0x0F);
    if (flags & 0x40) nmi6502();
    if (flags & 0x80) irq6502();

    // One instruction per call, so that every instruction is counted; each call charges
    // the beam clock exactly as a long run does.
    int64_t cycles_left = int64_t{CYCLES_PER_FRAME} * ((flags & 3) + 1);
    uint64_t instructions = 0;
    while (cycles_left > 0) {
        fuzz_tallies.opcodes_seen[gameImage[cpu.pc]] = true;
        exec6502(1);
        cycles_left -= cpu.clockticks;
        ++instructions;
    }
    fuzz_tallies.instructions += instructions;
    fuzz_check_bitmap_guards();
    return 0;
}
