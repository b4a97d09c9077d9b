// Runs the core's unit tests without a window: Allegro in SYSTEM_NONE mode gives memory
// bitmaps, drawing and palettes, which is all the core needs.
#include <allegro.h>
#include <gtest/gtest.h>

#include "host/host.h"
#include "core/machine.h"
#include "core/bus/memory.h"

int main(int argc, char **argv) {
    set_uformat(U_ASCII);
    start_headless_allegro(640, 480);
    sound_on = 0;  // tests that want the sound model call it themselves
    log_verbose = true;  // the tests read the progress lines, as --verbose prints them
    initmapper();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
