// Runs the core's unit tests without a window: Allegro in SYSTEM_NONE mode gives memory
// bitmaps, drawing and palettes, which is all the core needs.
#include <allegro.h>
#include <gtest/gtest.h>

#include "machine.h"
#include "memory.h"

int main(int argc, char **argv) {
    set_uformat(U_ASCII);
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(8);
    headless = true;
    sound_on = 0;  // tests that want the sound model call it themselves
    create_machine_bitmaps();
    screen = create_bitmap_ex(8, 640, 480);  // stands in for the host screen
    initmapper();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
