// Fuzz target, differential: the processor's run loop through the opcode tables, through
// the fused dispatch, and with idle-loop skipping, on the same random image with planted
// wait loops (the layout of the input is fast_path_case_from_bytes's); then the same image
// in the accurate profile through the NMOS core's step loop and its fused loop, with IRQs
// raised at the vertical blanks. Any difference in
// memory, registers, cycle counts, beam, chips, pictures or sound aborts with its place.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fast_path_diff.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_host_setup("fuzz_fast_paths");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ++fuzz_tallies.inputs;
    FastPathCase c = fast_path_case_from_bytes(data, size);
    std::string difference = fast_path_difference(c);
    if (difference.empty()) {
        c.profile = MachineProfile::accurate;
        c.irqen = 0xC0;
        c.raise_irqs = true;
        difference = fast_path_difference(c);
    }
    if (!difference.empty()) {
        dprintf(2, "run loops differ: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
