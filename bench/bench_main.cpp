// Benchmarks of the core, run without a window.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include "host/host.h"
#include "core/machine.h"
#include "core/bus/memory.h"

int main(int argc, char **argv) {
    set_uformat(U_ASCII);
    start_headless_allegro(640, 480);
    sound_on = 0;  // tests that want the sound model call it themselves
    initmapper();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
