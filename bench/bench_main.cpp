// Benchmarks of the core, run without a window.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include "machine.h"
#include "memory.h"

int main(int argc, char **argv) {
    set_uformat(U_ASCII);
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(8);
    headless = true;
    sound_on = 0;  // tests that want the sound model call it themselves
    create_machine_bitmaps();
    screen = create_bitmap_ex(8, 640, 480);
    initmapper();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
