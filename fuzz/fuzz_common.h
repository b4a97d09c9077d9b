// What both fuzz targets share: a host set up once like a headless run (Allegro without a
// system driver, memory bitmaps with guarded borders, the program's font and palette, the screen as a 640 x 480
// memory bitmap), a machine reset around an image built from the fuzzer's bytes, and the
// tallies printed when the fuzzer ends.
#pragma once
#include <cstddef>
#include <cstdint>

struct FuzzTallies {
    const char *target;
    uint64_t inputs;
    uint64_t instructions;
    uint64_t frames;
    uint64_t bytes_listed;
    uint64_t keys_read;
    bool opcodes_seen[256];
};
extern FuzzTallies fuzz_tallies;

// Allegro, bitmaps, font, palette and the script keyboard, once per process. The core's
// diagnostic lines go to /dev/null: `stderr` is rebound to it, which glibc allows, while
// libFuzzer and the sanitizers keep writing to the real descriptor 2. KIV_FUZZ_VERBOSE=1
// keeps the diagnostics. The tallies are printed to descriptor 2 at exit.
void fuzz_host_setup(const char *target);

// Aborts, naming the place, when anything was stored outside one of the four bitmaps
// (screen, picture, panel, oscilloscope strip); each has a guarded border for this.
void fuzz_check_bitmap_guards();

// Fills the image with bytes repeated to 65,536 (zeros when there are none), fills the
// region table and the opcode tables, and resets the processor, the beam clock, the
// triggers, POKEY's interrupt registers and the sound model; the random source is seeded
// so that every input runs the same way each time.
void fuzz_machine_reset(const uint8_t *bytes, size_t size);
