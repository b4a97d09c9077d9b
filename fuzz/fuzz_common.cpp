// The host set-up and machine reset shared by the fuzz targets (see fuzz_common.h).
#include "fuzz_common.h"

#include <allegro.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/chips/antic.h"
#include "core/bus/cartridge.h"
#include "core/cpu/cpu6502.h"
#include "debug/atarifont.h"
#include "core/chips/gtia.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "core/chips/pokey.h"
#include "core/random.h"
#include "core/video/playfield.h"
#include "host/script.h"
#include "host/sound.h"
#include "core/chips/beam.h"
#include "core/video/palette.h"
#include "host/present.h"

// Builds one headless emulator per process and puts it back to a known state for every input.
// Setup must run first: it creates the guarded bitmaps, points the emulator's drawing targets at
// them and registers the exit report. A target then resets the machine with its bytes, runs it,
// and can check the borders for stray stores. The counters in `fuzz_tallies` add up over all
// inputs, raised here and by the targets.
FuzzTallies fuzz_tallies{};

namespace {
int tally_fd = 2;

// Runs from `atexit` and writes to a descriptor, because `stderr` may point at /dev/null by then.
// Any listed byte or monitor key selects the text-path line instead of the instruction line.
void print_tallies() {
    const FuzzTallies &t = fuzz_tallies;
    int opcodes = 0;
    for (bool seen : t.opcodes_seen) opcodes += seen;
    const auto n = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    if (t.bytes_listed || t.keys_read)
        dprintf(tally_fd, "%s tallies: inputs %llu, bytes listed %llu, monitor keys %llu, frames %llu\n",
                t.target, n(t.inputs), n(t.bytes_listed), n(t.keys_read), n(t.frames));
    else
        dprintf(tally_fd, "%s tallies: inputs %llu, instructions %llu, frames %llu, opcodes run %d/256\n",
                t.target, n(t.inputs), n(t.instructions), n(t.frames), opcodes);
}

void count_frame() { ++fuzz_tallies.frames; }

// The bitmaps are windows into larger ones whose border holds a canary, so that a store
// just past a row's end, which would land in the next row of one plain memory bitmap and
// pass the address sanitizer unseen, shows as a changed border.
constexpr int GUARD = 16;
constexpr int CANARY = 0xA5;

struct GuardedBitmap {
    const char *name;
    BITMAP *outer;
    BITMAP *inner;
};
// Sized for the five calls in `fuzz_host_setup`; `guarded_bitmap` does no bounds check, so another
// bitmap needs a larger array.
GuardedBitmap guarded[5];
int guarded_count = 0;

BITMAP *guarded_bitmap(const char *name, int w, int h) {
    BITMAP *outer = create_bitmap_ex(8, w + 2 * GUARD, h + 2 * GUARD);
    if (!outer) std::abort();
    clear_to_color(outer, CANARY);
    BITMAP *inner = create_sub_bitmap(outer, GUARD, GUARD, w, h);
    if (!inner) std::abort();
    // Clearing the sub-bitmap leaves the border's canary intact.
    clear_to_color(inner, 0);
    guarded[guarded_count++] = {name, outer, inner};
    return inner;
}
}  // namespace

void fuzz_check_bitmap_guards() {
    for (int i = 0; i < guarded_count; ++i) {
        const GuardedBitmap &g = guarded[i];
        for (int y = 0; y < g.outer->h; ++y) {
            const bool inside_rows = y >= GUARD && y < GUARD + g.inner->h;
            for (int x = 0; x < g.outer->w; ++x) {
                if (inside_rows && x >= GUARD && x < GUARD + g.inner->w) continue;
                if (g.outer->line[y][x] != CANARY) {
                    // Coordinates are relative to the inner bitmap: outer column 15 reports as x
                    // -1, and column 656 of the 640-wide screen as x 640, one past its end.
                    dprintf(tally_fd, "store outside %s at x %d, y %d\n", g.name, x - GUARD, y - GUARD);
                    std::abort();
                }
            }
        }
    }
}

void fuzz_host_setup(const char *target) {
    fuzz_tallies.target = target;
    const char *verbose = std::getenv("KIV_FUZZ_VERBOSE");
    if (!verbose || std::strcmp(verbose, "1") != 0) {
        if (FILE *null_stream = std::fopen("/dev/null", "w")) stderr = null_stream;
    }
    // A duplicate stays usable even if descriptor 2 is closed before exit.
    tally_fd = dup(2);
    std::atexit(print_tallies);

    set_uformat(U_ASCII);
    install_allegro(SYSTEM_NONE, &errno, std::atexit);
    set_color_depth(8);
    headless = true;
    paced = false;
    screen = guarded_bitmap("screen", 640, 480);
    for (Picture &p : pictures) {
        BITMAP *rows = guarded_bitmap(&p == pictures ? "the first picture" : "the second picture", 384, 300);
        // The picture's row pointers lead into the guarded bitmap, so stores past a row reach its
        // border.
        for (int y = 0; y < PICTURE_HEIGHT; ++y) p.line[y] = rows->line[y];
    }
    buffer = guarded_bitmap("buffer", 320, 240);
    sndgfx = guarded_bitmap("sndgfx", 256, 64);
    if (!create_machine_bitmaps()) std::abort();
    font = atarifont();
    set5200palette();
    install_script_keyboard();
    install_host();
    initmapper();
    frame_presented_hook = count_frame;
}

void fuzz_machine_reset(const uint8_t *bytes, size_t size) {
    ++fuzz_tallies.inputs;
    random_seed(5200);
    machine_power_on();
    // With size 0 the loop would never advance, and `bytes` may be null.
    if (size > 0) {
        for (size_t at = 0; at < sizeof memory5200; at += size) {
            // The last copy is cut to fit: 40,000 bytes are copied whole, then 25,536 of them.
            const size_t n = size < sizeof memory5200 - at ? size : sizeof memory5200 - at;
            std::memcpy(memory5200 + at, bytes, n);
        }
    }
    clear_to_color(buffer, 0);
    machine_reset();
    // A target may change these settings for one input, so they return to fixed values here.
    whichcon = 0;
    visualise_sound = 0;
    sound_on = 1;
    start_run_sound();  // headless: the simulated stream, no device
}
