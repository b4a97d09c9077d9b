// Fuzz target: the state loader. The first input byte chooses whether the file's CRC is made
// right before loading (bit 0), so that the fuzzer reaches the header and the sections and
// not only the checksum; the rest is the state file. A refused file must leave the machine
// exactly as it was; an accepted one must run a frame with both renderers and the sound
// model without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus/cartridge.h"
#include "core/chips/beam.h"
#include "core/cpu/cpu6502.h"
#include "core/state.h"
#include "fuzz_common.h"

namespace {
std::vector<uint8_t> file;
std::vector<uint8_t> before(STATE_CAPACITY), after(STATE_CAPACITY);
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_host_setup("fuzz_state_load");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    fuzz_machine_reset(nullptr, 0);
    cartridge_identity = {};  // every input's cartridge is welcome
    file.assign(data + 1, data + size);
    if ((data[0] & 1) && file.size() >= 4) {
        uint32_t crc = state_checksum(file.data(), file.size() - 4);
        for (int i = 0; i < 4; ++i) file[file.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    size_t before_size = state_serialise(before.data(), before.size());
    if (!state_file_decode(file.data(), file.size())) {
        size_t after_size = state_serialise(after.data(), after.size());
        if (after_size != before_size || std::memcmp(before.data(), after.data(), before_size) != 0) std::abort();
        return 0;
    }
    int64_t cycles_left = CYCLES_PER_FRAME;
    while (cycles_left > 0) {
        exec6502(1);
        cycles_left -= cpu.clockticks;
        ++fuzz_tallies.instructions;
    }
    fuzz_check_bitmap_guards();
    return 0;
}
