// The processor's run loop three ways on the same machine: every instruction through the
// opcode tables, the fused dispatch, and the fused dispatch with idle-loop skipping; in the
// accurate profile two ways, the NMOS core's plain step loop and its fused loop with
// idle-loop skipping. Each
// run starts from the same image and registers, takes the same run budgets and records at
// every vertical blank the picture and a block of the sound model's output; after every
// budget it records the whole machine state. Shared by the unit test and the fuzz target.
// Implemented in fast_path_diff.cpp; needs the core only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu/profile.h"

struct FastPathCase {
    std::vector<uint8_t> image;  // 65,536 bytes
    uint8_t a = 0, x = 0, y = 0, s = 0xFF, p = 0x20;
    uint16_t pc = 0;
    uint8_t nmien = 0;
    uint16_t display_list = 0;
    std::vector<int32_t> budgets;  // one exec6502 each
    MachineProfile profile = MachineProfile::standard;
    uint8_t irqen = 0;          // POKEY's IRQ enable after the reset
    bool raise_irqs = false;    // the vertical blank raises an IRQ (irq6502) and the break key in turns
};

// Builds a case from a fuzzer's or a generator's bytes: a header of registers, settings and
// budgets, then an image that repeats the rest of the bytes, with wait loops and an NMI
// routine that ends them planted at places the header chooses.
FastPathCase fast_path_case_from_bytes(const uint8_t *data, size_t size);

// Runs the case each way and returns an empty string when all of them left the same record,
// or a description of the first difference.
std::string fast_path_difference(const FastPathCase &c);

// The cycles that idle-loop skipping passed over in the last fast_path_difference's run
// with it (the third, or the accurate profile's second), so that a caller can tell its
// cases reach the skipping at all.
extern int64_t fast_path_idle_cycles_skipped;
