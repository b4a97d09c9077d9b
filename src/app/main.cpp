// Program entry: reads the command line and starts the windowed menu program or a
// headless run.
#include <allegro.h>

#include <cstdlib>

#include "core/bus/cartridge.h"
#include "app/headless.h"
#include "app/windowed.h"
#include "app/options.h"
#include "app/runner.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/profile.h"
#include "core/machine.h"
#include "host/host.h"
#include "host/settings.h"
#include "core/random.h"

int main(int argc, char **argv) {
    // The settings file first, so that whatever the command line sets wins for this run.
    load_settings();
    cpu.profile = settings.profile;
    Options opts;
    parse_options(argc, argv, opts);
    log_verbose = opts.verbose;
    if (opts.seed >= 0) random_seed(static_cast<uint32_t>(opts.seed));
    // Before the region table is filled: the profile decides POKEY's decoding.
    if (opts.accurate) cpu.profile = MachineProfile::accurate;
    if (opts.plain_cpu) cpu_fused_dispatch = cpu_idle_skip = false;
    bios_path = opts.bios;
    requested_cart_board = opts.cart_type;
    host.log = host_log;
    // Before any window opens: a --bios file that cannot be read ends the program here.
    exit_on_load_error(select_bios());
    // Allegro 4.4 would read text as UTF-8, and the font's graphic characters at host codes
    // 128..159 would never reach their glyphs.
    set_uformat(U_ASCII);
    if (!load_command_line_symbols(opts)) return EXIT_USAGE;
    return opts.headless ? run_headless(opts) : run_windowed(opts);
}
