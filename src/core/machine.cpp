// The machine's lifecycle and its seam to the host: one power-on and one reset, used by the
// program, the headless driver, the tests, the fuzz targets and the benchmarks alike.
#include "core/machine.h"

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/chips/antic.h"
#include "core/chips/beam.h"
#include "core/chips/gtia.h"
#include "core/chips/pokey.h"
#include "core/cpu/cpu6502.h"
#include "core/video/playfield.h"

BITMAP *gfxdest = nullptr;
bool end_run_requested = false;

namespace {
constexpr uint8_t POT_UNPLUGGED = 228;  // a pot with nothing on it counts to the end

bool no_trigger(int) { return false; }
bool no_lower_button(int) { return false; }
uint8_t unplugged_pot(int) { return POT_UNPLUGGED; }
void no_keys() {}
void no_host_frame() {}
}  // namespace

HostSeam host = {no_trigger, no_lower_button, unplugged_pot, no_keys, no_host_frame};

bool create_picture() {
    if (!gfxdest) gfxdest = create_bitmap_ex(8, PICTURE_WIDTH, PICTURE_HEIGHT);
    return gfxdest != nullptr;
}

void machine_power_on(const char *cartridge_path) {
    machine_load_bios();
    machine_insert_cartridge(cartridge_path);
}

void machine_load_bios() {
    initmapper();
    initimage();
    loadROM();
}

void machine_insert_cartridge(const char *cartridge_path) {
    loadCART(cartridge_path);
    machine_reset();
}

void machine_reset() {
    init6502();
    reset6502();
    initANTIC();
    antic[0] = antic[1] = 0;
    dladdr = 0;
    scanaddr = 0;
    initGTIA();
    initPOKEY();
    kbcode = 0;
    cartridge_reset();
    end_run_requested = false;
}

void request_end_of_run(int32_t grace_cycles) {
    timerTicks = grace_cycles;
    end_run_requested = true;
}
