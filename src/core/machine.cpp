// The machine's lifecycle and its seam to the host: one power-on and one reset, used by the
// program, the headless driver, the tests, the fuzz targets and the benchmarks alike.
#include "core/machine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/bus/cartridge.h"
#include "core/bus/memory.h"
#include "core/chips/antic.h"
#include "core/chips/beam.h"
#include "core/chips/gtia.h"
#include "core/chips/pokey.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/nmos6502.h"
#include "core/random.h"
#include "core/state_io.h"
#include "core/video/playfield.h"
#include "core/video/pmg.h"

bool end_run_requested = false;

Machine machine = {cpu, nmos6502, memory5200, cartridge, beam, antic, gtia, pokey, playfield, pmg, random_state};

namespace {
constexpr uint8_t POT_UNPLUGGED = 228;  // a pot with nothing on it counts to the end

bool no_trigger(int) { return false; }
bool no_lower_button(int) { return false; }
uint8_t unplugged_pot(int) { return POT_UNPLUGGED; }
void no_keys() {}
void no_host_frame() {}
void log_to_stderr(void *, LogLevel, const char *message) { std::fprintf(stderr, "%s\n", message); }
}  // namespace

HostSeam host = {no_trigger, no_lower_button, unplugged_pot, no_keys, no_host_frame, log_to_stderr, nullptr};

void machine_log(LogLevel level, const char *format, ...) {
    char message[4608];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    host.log(host.log_context, level, message);
}

namespace {
// Rows of a whole number of 32-byte vectors, each picture on a cache line of its own.
alignas(64) uint8_t picture_pixels[2][PICTURE_HEIGHT][PICTURE_WIDTH];

Picture picture_over(uint8_t (&pixels)[PICTURE_HEIGHT][PICTURE_WIDTH]) {
    Picture p{};
    for (int y = 0; y < PICTURE_HEIGHT; ++y) p.line[y] = pixels[y];
    return p;
}
}  // namespace

Picture pictures[2] = {picture_over(picture_pixels[0]), picture_over(picture_pixels[1])};
Picture *gfxdest = &pictures[0];
void (*picture_reuse_hook)(const Picture *picture) = nullptr;

void picture_next_frame() {
    Picture *next = gfxdest == &pictures[0] ? &pictures[1] : &pictures[0];
    if (picture_reuse_hook) picture_reuse_hook(next);
    gfxdest = next;
    clear_picture();
}

void picture_power_on() {
    for (Picture &p : pictures) {
        if (picture_reuse_hook) picture_reuse_hook(&p);
        gfxdest = &p;
        clear_picture();
    }
    gfxdest = &pictures[0];
}

const Picture *picture_finished() { return gfxdest == &pictures[0] ? &pictures[1] : &pictures[0]; }

// The C library's memset takes the host's widest stores, chosen when the program starts;
// with the row's width a constant the compiler would write out its own 16-byte stores in
// its place, at three times the instructions. The width is therefore hidden from it.
void picture_fill(uint8_t colour) {
    size_t width = PICTURE_WIDTH;
    asm("" : "+r"(width));
    for (int y = 0; y < PICTURE_HEIGHT; ++y) std::memset(gfxdest->line[y], colour, width);
}

namespace {
// True when the picture's rows lie end to end, as the core's own do (the fuzz harness's,
// with guard bytes between them, do not).
bool rows_in_one_block(const Picture &p) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(p.line[0]);
    for (int y = 1; y < PICTURE_HEIGHT; ++y)
        if (reinterpret_cast<uintptr_t>(p.line[y]) != first + uintptr_t(y) * PICTURE_WIDTH) return false;
    return true;
}
}  // namespace

// Every frame starts here. Rows in one block are cleared five rows to a call of the C
// library's memset, which picks the host's widest stores: each piece stays under the 2 KB
// past which it would hand the fill to the processor's string store instead (counted by
// callgrind at an instruction a byte). The piece's length is hidden from the
// compiler, which would otherwise write out a string store of its own.
void clear_picture() {
    constexpr size_t ROWS = 5;
    static_assert(PICTURE_HEIGHT % ROWS == 0 && ROWS * PICTURE_WIDTH < 2048);
    if (!rows_in_one_block(*gfxdest)) return picture_fill(0);
    size_t piece = ROWS * PICTURE_WIDTH;
    asm("" : "+r"(piece));
    uint8_t *at = gfxdest->line[0];
    for (size_t y = 0; y < PICTURE_HEIGHT; y += ROWS, at += piece) std::memset(at, 0, piece);
}

void machine_power_on() {
    cpu_power_on();
    memory_power_on();
    cartridge_power_on();
    beam_power_on();
    antic_power_on();
    gtia_power_on();
    pokey_power_on();
    pokeysnd_power_on();
    playfield_power_on();
    pmg_power_on();
    random_power_on();
    picture_power_on();
    end_run_requested = false;
}

LoadResult machine_power_on(const char *cartridge_path) {
    LoadResult r = machine_load_bios();
    return r.exit_code != 0 ? r : machine_insert_cartridge(cartridge_path);
}

LoadResult machine_load_bios() {
    machine_power_on();
    return loadROM();
}

LoadResult machine_insert_cartridge(const char *cartridge_path) {
    LoadResult r = loadCART(cartridge_path);
    if (r.exit_code == 0) machine_reset();
    return r;
}

LoadResult machine_insert_cartridge_bytes(const uint8_t *file, uint32_t length) {
    LoadResult r = read_cartridge_bytes(file, length);
    if (r.exit_code != 0) return r;
    install_cartridge();
    machine_reset();
    return r;
}

void machine_power_on_for_state() {
    initmapper();
    initimage();
    init6502();
}

void machine_reset() {
    init6502();
    reset6502();
    initANTIC();
    antic.nmi[0] = antic.nmi[1] = 0;
    beam.dladdr = 0;
    playfield.scanaddr = 0;
    initGTIA();
    initPOKEY();
    pokey.kbcode = 0;
    cartridge_reset();
    end_run_requested = false;
}

namespace {
constexpr int32_t RUN_BUDGET = 200000000;  // cycles; a run given them again when they are spent
bool frame_running = false;
bool frame_ended = false;
bool frame_stopped_run = false;  // the frame's end stopped exec6502, not the run's own end
int32_t budget_after_frame = 0;  // what the run had left then
int32_t run_budget_left = 0;     // for the next frame of the run; 0 once the run has ended
}  // namespace

void machine_frame_ended() {
    if (!frame_running) return;
    frame_ended = true;
    if (end_run_requested) return;  // the run ends on its own terms
    frame_stopped_run = true;
    budget_after_frame = cpu.timer_ticks;
    cpu.timer_ticks = 0;
}

bool machine_run_frame() {
    frame_running = true;
    frame_ended = false;
    frame_stopped_run = false;
    do exec6502(run_budget_left > 0 ? std::exchange(run_budget_left, 0) : RUN_BUDGET);
    while (!frame_ended && !end_run_requested && cpu.timer_ticks <= 0);
    frame_running = false;
    // The overshoot of the frame's last instruction taken off what the run had left, as one
    // long run would have counted it. Between frames the processor's budget reads 0, as a
    // run ended at this vertical blank leaves it, so that a state taken here has the bytes
    // of one taken after any other front end's frame.
    if (frame_stopped_run) run_budget_left = cpu.timer_ticks + budget_after_frame, cpu.timer_ticks = 0;
    return frame_ended;
}

bool machine_run_until_frame_end(int32_t cycles) {
    frame_running = true;
    frame_ended = false;
    frame_stopped_run = false;
    exec6502(cycles);
    frame_running = false;
    if (frame_stopped_run) cpu.timer_ticks += budget_after_frame;
    return frame_stopped_run;
}

void request_end_of_run(int32_t grace_cycles) {
    cpu.timer_ticks = grace_cycles;
    end_run_requested = true;
}

namespace {
constexpr uint8_t blank_row[PICTURE_WIDTH] = {};

bool row_is_blank(const uint8_t *row) { return std::memcmp(row, blank_row, PICTURE_WIDTH) == 0; }
}  // namespace

namespace {
// The picture's section, both ways: the number of rows up to the last one drawn on, then
// those rows. Loaded, the rows change only when `apply` is set, the rest cleared; a
// section that ends within its rows is no machine's.
template <class Io>
bool picture_state(Io &io, bool apply) {
    uint16_t rows = PICTURE_HEIGHT;
    if constexpr (!Io::loading)
        while (rows > 0 && row_is_blank(gfxdest->line[rows - 1])) --rows;
    else if (io.left() < sizeof rows)
        return false;
    io(rows);
    if (rows > PICTURE_HEIGHT) return false;
    if constexpr (!Io::loading) {
        for (int y = 0; y < rows; ++y) io.bytes(gfxdest->line[y], PICTURE_WIDTH);
    } else {
        const uint8_t *pixels = io.bytes(size_t{rows} * PICTURE_WIDTH);
        if (!pixels) return false;
        if (!apply) return true;
        if (picture_reuse_hook) picture_reuse_hook(gfxdest);
        for (int y = 0; y < PICTURE_HEIGHT; ++y) {
            if (y < rows) std::memcpy(gfxdest->line[y], pixels + y * PICTURE_WIDTH, PICTURE_WIDTH);
            else std::memset(gfxdest->line[y], 0, PICTURE_WIDTH);
        }
    }
    return true;
}
}  // namespace

void picture_save_state(StateWriter &out) {
    FieldWriter io{out};
    picture_state(io, false);
}

bool picture_load_state(StateReader &in, bool apply) {
    FieldReader io{in};
    return picture_state(io, apply);
}
