// The console's 6502-family processor: registers, the three opcode tables, the run loop,
// reset and the two interrupt entries, the fourteen addressing modes and every handler.
// In the accurate profile the run loop and the interrupt entries hand over to the NMOS
// processor of nmos6502.cpp, which shares this state.
//
// One whole instruction runs at a time and costs exactly its table value in cycles; the
// run loop hands those cycles to the beam clock (updateANTIC) after each instruction (the
// fused loop in batches that end where an event is due, to the same effect), and the beam
// clock may enter nmi6502 from there. The instruction set is the NMOS 6502 set,
// ten 65C02 additions, six undocumented NMOS operations and three no-operation handlers.
//
// Every access takes a fixed path: the bus (get6502memory/put6502memory, which sees chip
// registers and write protection) or the image directly (gameImage[...], which sees
// neither). Opcode, operand and pointer fetches are direct; each handler names its own
// data path below. A word whose first byte is at $FFFF takes its second byte from $0000,
// so the image is never indexed outside its 65,536 bytes.
//
// The run loop reaches the handlers one of two ways with the same results: through the
// tables, on the globals, or through the fused dispatch, one body per opcode (each ending in
// its own jump to the next) that keeps the registers in locals, generated from the same
// grids that fill the tables (handler and mode compiled together), which also passes over
// idle loops in whole iterations. The fused way is taken while the tables hold the grids, no instruction hook
// is set and the run is not a single step.
#include "core/cpu/cpu6502.h"
#include "core/machine.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/bus/memory.h"
#include "core/chips/beam.h"
#include "core/cpu/nmos6502.h"
#include "core/cpu/profile.h"
#include "core/cpu/opcode_list.h"
#include "core/cpu/wide_register.h"
#include "core/state_io.h"

Cpu6502 cpu;


uint8_t opcode;
uint16_t savepc;
uint8_t value;
int32_t sum, saveflags;
uint16_t help;

const uint16_t addrmask = 0xFFFF;

std::array<Op6502, 256> instruction{};
std::array<Op6502, 256> adrmode{};
std::array<int32_t, 256> ticks{};
bool (*instruction_hook)() = nullptr;
bool cpu_fused_dispatch = true;
bool cpu_idle_skip = true;
int64_t idle_cycles_skipped = 0;

namespace {
constexpr uint16_t STACK_PAGE = 0x0100;
constexpr uint16_t NMI_VECTOR = 0xFFFA;
constexpr uint16_t RESET_VECTOR = 0xFFFC;
constexpr uint16_t IRQ_VECTOR = 0xFFFE;

// ---- the fused loop's clock batches ---------------------------------------------------
// The fused loop does not give each instruction's cycles to the budget, the beam's two
// countdowns and the total one by one: it runs a batch of instructions against a single
// countdown, as long as the first of the three would last, and settles all of them at the
// batch's end, where the beam's event (if one is due) follows as it would have after that
// instruction. Whatever else looks at the clocks in the middle of an instruction does so
// through a chip register's write, so a write that is not to RAM settles the batch first
// and starts a new one after, from the clocks as the write left them.

int32_t batch_left;    // cycles the batch may still run before it must be settled
int32_t batch_length;  // batch_left when the batch began

inline void start_batch() {
    batch_length = batch_left = std::min({cpu.timer_ticks, beam.tickstoHSYNC + 1, beam.tickstilldraw + 1});
}

void add_to_total(int32_t cycles) {
    cpu.total_ticks = static_cast<int32_t>(static_cast<uint32_t>(cpu.total_ticks) + static_cast<uint32_t>(cycles));
}

// The cycles of the batch so far given to the clocks, the instruction under way not among them.
void settle_within_instruction() {
    const int32_t run = batch_length - batch_left;
    cpu.timer_ticks -= run;
    beam.tickstoHSYNC -= run;
    beam.tickstilldraw -= run;
    add_to_total(run);
    batch_length = batch_left;
}

// The batch's end, after its last instruction (of `last` cycles): the clocks stand as the
// per-instruction count leaves them just before the beam's event, and the total takes the
// last instruction after it.
void settle_batch(int32_t last) {
    const int32_t run = batch_length - batch_left;
    cpu.timer_ticks -= run;
    beam.tickstoHSYNC -= run;
    beam.tickstilldraw -= run;
    add_to_total(run - last);
    if ((beam.tickstoHSYNC | beam.tickstilldraw) < 0) beam_event_due();
    add_to_total(last);
}

[[gnu::noinline]] void fused_chip_write(uint16_t address, uint8_t byte) {
    settle_within_instruction();
    put6502memory(address, byte);
    start_batch();
}

// ---- where the handlers keep the processor's state --------------------------------------
// Every handler is a template over the place the registers are kept. The tables' forms run
// on the globals themselves (GlobalState, whose members are the globals); the fused loop
// runs on copies in locals (LocalState), which the compiler keeps in host registers, and
// gives them back to the globals wherever anything outside the processor can look at them:
// a chip write, an IRQ delivered from RTI, the end of a batch. A bus access to RAM or ROM
// is the image's byte on either.

struct GlobalState {
    static constexpr uint8_t &a_reg = ::cpu.a, &x_reg = ::cpu.x, &y_reg = ::cpu.y, &s_reg = ::cpu.s;
    static constexpr uint8_t &flag_reg = ::cpu.p;
    static constexpr uint16_t &pc_reg = ::cpu.pc;
    static constexpr uint8_t &opcode = ::opcode, &value = ::value;
    static constexpr uint16_t &savepc = ::savepc, &help = ::help;
    static constexpr int32_t &sum = ::sum, &saveflags = ::saveflags;
    static constexpr uint8_t *&gameImage = ::gameImage;
    static uint8_t read_bus(uint16_t address) { return get6502memory(address); }
    static void write_bus(uint16_t address, uint8_t byte) { put6502memory(address, byte); }
    static void irq() { irq6502(); }
};

GlobalState globals;  // for the public entries, which work on the globals

struct LocalState {
    Wide<uint8_t> a_reg, x_reg, y_reg;
    uint8_t flag_reg;
    Wide<uint16_t> pc_reg;
    uint8_t opcode;
    uint16_t savepc;
    // The stack pointer and the working values of the few handlers that keep one stay in
    // the globals: fewer locals leave the host registers to the busy ones.
    static constexpr uint8_t &s_reg = ::cpu.s;
    static constexpr uint8_t &value = ::value;
    static constexpr uint16_t &help = ::help;
    static constexpr int32_t &sum = ::sum, &saveflags = ::saveflags;
    // The fused loop runs only while the image is memory5200 (a cartridge is loaded), whose
    // fixed address indexes the image with no base register.
    static constexpr uint8_t *gameImage = memory5200;
    // batch_left less one, so that the batch ends when it goes negative: the subtraction of
    // an instruction's cycles then sets the flag the test needs.
    int32_t left_less_one;
    int32_t cycles;  // cpu.clockticks: the last instruction's

    [[gnu::always_inline]] void take() {
        a_reg = ::cpu.a, x_reg = ::cpu.x, y_reg = ::cpu.y, flag_reg = ::cpu.p;
        pc_reg = ::cpu.pc;
        opcode = ::opcode, savepc = ::savepc;
        left_less_one = batch_left - 1;
        cycles = cpu.clockticks;
    }
    [[gnu::always_inline]] void give() const {
        ::cpu.a = a_reg, ::cpu.x = x_reg, ::cpu.y = y_reg, ::cpu.p = flag_reg;
        ::cpu.pc = pc_reg;
        ::opcode = opcode, ::savepc = savepc;
        batch_left = left_less_one + 1;
        cpu.clockticks = cycles;
    }
    // A chip answers a read from its own state and the host's input, never from a
    // processor register or a clock, so the state stays where it is.
    [[gnu::always_inline]] uint8_t read_bus(uint16_t address) {
        const uint8_t region = mapper[address];
        if (region == REGION_RAM || region == REGION_ROM) [[likely]] return gameImage[address];
        return get6502memory(address);
    }
    [[gnu::always_inline]] void write_bus(uint16_t address, uint8_t byte) {
        if (mapper[address] == REGION_RAM) [[likely]] {
            gameImage[address] = byte;
            return;
        }
        give();
        fused_chip_write(address, byte);
        take();
    }
    [[gnu::always_inline]] void irq() {
        give();
        irq6502();
        take();
    }
};

// On a little-endian host a word not at the image's last byte is one load.
template <class S>
[[gnu::always_inline]] inline uint16_t word_of(S &s, uint16_t address) {
    const uint8_t *image = s.gameImage;
    if constexpr (std::endian::native == std::endian::little) {
        if (address != 0xFFFF) [[likely]] {
            uint16_t word;
            std::memcpy(&word, image + address, sizeof word);
            return word;
        }
    }
    return static_cast<uint16_t>(image[address] | image[static_cast<uint16_t>(address + 1)] << 8);
}

// ---- the handlers' view of their opcode ------------------------------------------------
// Every handler that has an operand is a template over its addressing mode too. With no
// mode given (Mode = nullptr, the form the `instruction` table holds) it runs
// adrmode[opcode] and takes the bus functions as they are; the fused dispatch below
// instantiates it with the grid's mode, known at compile time, and lets RAM and ROM
// accesses skip the call.

template <class S, Op6502 Mode>
void address_operand(S &s);

template <class S, Op6502 Mode>
[[gnu::always_inline]] inline uint8_t bus_read(S &s, uint16_t address) {
    if constexpr (Mode != nullptr) {
        uint8_t region = mapper[address];
        if (region == REGION_RAM || region == REGION_ROM) [[likely]] return s.gameImage[address];
    }
    return s.read_bus(address);
}

template <class S, Op6502 Mode>
[[gnu::always_inline]] inline void bus_write(S &s, uint16_t address, uint8_t byte) {
    if constexpr (Mode != nullptr) {
        if (mapper[address] == REGION_RAM) [[likely]] {
            s.gameImage[address] = byte;
            return;
        }
    }
    s.write_bus(address, byte);
}

// ---- memory and stack primitives -------------------------------------------------------

template <class S>
[[gnu::always_inline]] inline uint16_t bus_word(S &s, uint16_t address) {
    uint16_t high_address = static_cast<uint16_t>(address + 1);
    return static_cast<uint16_t>(s.read_bus(address) | (s.read_bus(high_address) << 8));
}

template <class S>
[[gnu::always_inline]] inline void push_bus(S &s, uint8_t byte) {
    s.write_bus(STACK_PAGE + s.s_reg, byte);
    --s.s_reg;
}

template <class S>
[[gnu::always_inline]] inline void push_direct(S &s, uint8_t byte) {
    s.gameImage[STACK_PAGE + s.s_reg] = byte;
    --s.s_reg;
}

template <class S>
[[gnu::always_inline]] inline uint8_t pull(S &s) {
    ++s.s_reg;
    return s.gameImage[STACK_PAGE + s.s_reg];
}

// Return address and status of an interrupt entry or BRK, all through the bus.
template <class S>
[[gnu::always_inline]] inline void push_return_state(S &s) {
    push_bus(s, static_cast<uint8_t>(s.pc_reg >> 8));
    push_bus(s, static_cast<uint8_t>(s.pc_reg & 0xFF));
    push_bus(s, s.flag_reg);
}

// ---- status helpers --------------------------------------------------------------------

template <class S>
[[gnu::always_inline]] inline void set_flag(S &s, uint8_t mask, bool on) {
    s.flag_reg = on ? (s.flag_reg | mask) : (s.flag_reg & ~mask);
}

// N and Z of every byte, so that setting them is one look-up.
constexpr std::array<uint8_t, 256> nz_of = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>((i & FLAG_N) | (i == 0 ? FLAG_Z : 0));
    return t;
}();

template <class S>
[[gnu::always_inline]] inline void set_nz(S &s, uint8_t result) { s.flag_reg = (s.flag_reg & ~(FLAG_N | FLAG_Z)) | nz_of[result]; }

// N and Z of a byte incremented or decremented, looked up by the result before it wraps
// (-1 to 256), so that the look-up needs no wrap of its own.
constexpr std::array<uint8_t, 258> nz_of_unwrapped = [] {
    std::array<uint8_t, 258> t{};
    for (int i = 0; i < 258; ++i) t[i] = nz_of[static_cast<uint8_t>(i - 1)];
    return t;
}();

template <class S>
[[gnu::always_inline]] inline void set_nz_unwrapped(S &s, int result) {
    s.flag_reg = (s.flag_reg & ~(FLAG_N | FLAG_Z)) | nz_of_unwrapped[result + 1];
}

// The shared addition of ADC, SBC, RRA and INS: A + operand + carry, V from the signed
// sum, carry from the unsigned one, then the decimal adjust when D is set.
template <class S>
[[gnu::always_inline]] inline void add_to_accumulator(S &s, uint8_t operand) {
    s.saveflags = s.flag_reg & FLAG_C;
    s.sum = s.a_reg + operand + s.saveflags;
    set_flag(s, FLAG_V, ((s.a_reg ^ s.sum) & (operand ^ s.sum) & 0x80) != 0);
    set_flag(s, FLAG_C, s.sum > 0xFF);
    s.a_reg = static_cast<uint8_t>(s.sum);
}

// The decimal correction is applied to the binary result alone: a low digit that
// overflowed past 15 stays uncorrected, and the carry comes from the high-digit step only.
template <class S>
[[gnu::always_inline]] inline void decimal_adjust(S &s) {
    set_flag(s, FLAG_C, false);
    if ((s.a_reg & 0x0F) > 0x09) s.a_reg = static_cast<uint8_t>(s.a_reg + 0x06);
    if ((s.a_reg & 0xF0) > 0x90) {
        s.a_reg = static_cast<uint8_t>(s.a_reg + 0x60);
        set_flag(s, FLAG_C, true);
    }
}

template <class S>
[[gnu::always_inline]] inline void add_with_carry(S &s, uint8_t operand) {
    add_to_accumulator(s, operand);
    if (s.flag_reg & FLAG_D) decimal_adjust(s);
    set_nz(s, s.a_reg);
}

template <class S>
[[gnu::always_inline]] inline void subtract_with_borrow(S &s, uint8_t operand) {
    s.value = operand ^ 0xFF;
    add_to_accumulator(s, s.value);
    if (s.flag_reg & FLAG_D) {
        s.a_reg = static_cast<uint8_t>(s.a_reg - 0x66);
        decimal_adjust(s);
    }
    set_nz(s, s.a_reg);
}

template <class S, Op6502 Mode>
[[gnu::always_inline]] inline void compare(S &s, uint8_t reg) {
    address_operand<S, Mode>(s);
    s.value = bus_read<S, Mode>(s, s.savepc);
    set_flag(s, FLAG_C, reg >= s.value);
    set_nz(s, static_cast<uint8_t>(reg - s.value));
}

template <class S, Op6502 Mode>
[[gnu::always_inline]] inline void branch_if(S &s, bool taken) {
    if (taken) {
        address_operand<S, Mode>(s);
        s.pc_reg = static_cast<uint16_t>(s.pc_reg + s.savepc);
    } else {
        ++s.pc_reg;
    }
}

// ---- addressing modes ------------------------------------------------------------------
// Each consumes its operand bytes and leaves the effective address in savepc; none reads
// the operand itself.

template <class S>
[[gnu::always_inline]] inline void implied6502_on(S &s) {}

template <class S>
[[gnu::always_inline]] inline void immediate6502_on(S &s) { s.savepc = s.pc_reg++; }

template <class S>
[[gnu::always_inline]] inline void zp6502_on(S &s) { s.savepc = s.gameImage[s.pc_reg++]; }

template <class S>
[[gnu::always_inline]] inline void zpx6502_on(S &s) { s.savepc = static_cast<uint8_t>(s.gameImage[s.pc_reg++] + s.x_reg); }

template <class S>
[[gnu::always_inline]] inline void zpy6502_on(S &s) { s.savepc = static_cast<uint8_t>(s.gameImage[s.pc_reg++] + s.y_reg); }

template <class S>
[[gnu::always_inline]] inline void abs6502_on(S &s) {
    s.savepc = word_of(s, s.pc_reg);
    s.pc_reg += 2;
}

template <class S>
[[gnu::always_inline]] inline void absx6502_on(S &s) {
    s.savepc = static_cast<uint16_t>(word_of(s, s.pc_reg) + s.x_reg);
    s.pc_reg += 2;
}

template <class S>
[[gnu::always_inline]] inline void absy6502_on(S &s) {
    s.savepc = static_cast<uint16_t>(word_of(s, s.pc_reg) + s.y_reg);
    s.pc_reg += 2;
}

template <class S>
[[gnu::always_inline]] inline void indx6502_on(S &s) {
    s.value = static_cast<uint8_t>(s.gameImage[s.pc_reg++] + s.x_reg);
    s.savepc = word_of(s, s.value);
}

template <class S>
[[gnu::always_inline]] inline void indy6502_on(S &s) {
    s.value = s.gameImage[s.pc_reg++];
    s.savepc = static_cast<uint16_t>(word_of(s, s.value) + s.y_reg);
}

template <class S>
[[gnu::always_inline]] inline void indzp6502_on(S &s) {
    s.value = s.gameImage[s.pc_reg++];
    s.savepc = word_of(s, s.value);
}

// The offset byte sign-extended to a word.
template <class S>
[[gnu::always_inline]] inline void relative6502_on(S &s) {
    s.savepc = static_cast<uint16_t>(static_cast<int8_t>(s.gameImage[s.pc_reg++]));
}

template <class S>
[[gnu::always_inline]] inline void indirect6502_on(S &s) {
    s.help = word_of(s, s.pc_reg);
    s.savepc = word_of(s, s.help);
    s.pc_reg += 2;
}

// JMP replaces cpu.pc at once, so the operand is left unconsumed.
template <class S>
[[gnu::always_inline]] inline void indabsx6502_on(S &s) {
    s.help = static_cast<uint16_t>(word_of(s, s.pc_reg) + s.x_reg);
    s.savepc = word_of(s, s.help);
}

// ---- loads, stores, transfers ----------------------------------------------------------

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void lda_with(S &s) {
    address_operand<S, Mode>(s);
    s.a_reg = bus_read<S, Mode>(s, s.savepc);
    set_nz(s, s.a_reg);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void ldx_with(S &s) {
    address_operand<S, Mode>(s);
    s.x_reg = bus_read<S, Mode>(s, s.savepc);
    set_nz(s, s.x_reg);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void ldy_with(S &s) {
    address_operand<S, Mode>(s);
    s.y_reg = bus_read<S, Mode>(s, s.savepc);
    set_nz(s, s.y_reg);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void sta_with(S &s) {
    address_operand<S, Mode>(s);
    bus_write<S, Mode>(s, s.savepc, s.a_reg);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void stx_with(S &s) {
    address_operand<S, Mode>(s);
    bus_write<S, Mode>(s, s.savepc, s.x_reg);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void sty_with(S &s) {
    address_operand<S, Mode>(s);
    bus_write<S, Mode>(s, s.savepc, s.y_reg);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void stz_with(S &s) {
    address_operand<S, Mode>(s);
    bus_write<S, Mode>(s, s.savepc, 0);
}

template <class S>
[[gnu::always_inline]] inline void tax6502_on(S &s) { set_nz(s, s.x_reg = s.a_reg); }
template <class S>
[[gnu::always_inline]] inline void tay6502_on(S &s) { set_nz(s, s.y_reg = s.a_reg); }
template <class S>
[[gnu::always_inline]] inline void txa6502_on(S &s) { set_nz(s, s.a_reg = s.x_reg); }
template <class S>
[[gnu::always_inline]] inline void tya6502_on(S &s) { set_nz(s, s.a_reg = s.y_reg); }
template <class S>
[[gnu::always_inline]] inline void tsx6502_on(S &s) { set_nz(s, s.x_reg = s.s_reg); }
template <class S>
[[gnu::always_inline]] inline void txs6502_on(S &s) { s.s_reg = s.x_reg; }

// ---- stack -----------------------------------------------------------------------------
// PHA and PHP write the stack directly, PHX and PHY through the bus; every pull is direct.

template <class S>
[[gnu::always_inline]] inline void pha6502_on(S &s) { push_direct(s, s.a_reg); }
template <class S>
[[gnu::always_inline]] inline void php6502_on(S &s) { push_direct(s, s.flag_reg); }
template <class S>
[[gnu::always_inline]] inline void phx6502_on(S &s) { push_bus(s, s.x_reg); }
template <class S>
[[gnu::always_inline]] inline void phy6502_on(S &s) { push_bus(s, s.y_reg); }
template <class S>
[[gnu::always_inline]] inline void pla6502_on(S &s) { set_nz(s, s.a_reg = pull(s)); }
template <class S>
[[gnu::always_inline]] inline void plx6502_on(S &s) { set_nz(s, s.x_reg = pull(s)); }
template <class S>
[[gnu::always_inline]] inline void ply6502_on(S &s) { set_nz(s, s.y_reg = pull(s)); }
template <class S>
[[gnu::always_inline]] inline void plp6502_on(S &s) { s.flag_reg = pull(s) | FLAG_G; }

// ---- logic and BIT ---------------------------------------------------------------------

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void and_with(S &s) {
    address_operand<S, Mode>(s);
    s.value = bus_read<S, Mode>(s, s.savepc);
    set_nz(s, s.a_reg &= s.value);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void ora_with(S &s) {
    address_operand<S, Mode>(s);
    s.value = s.gameImage[s.savepc];
    set_nz(s, s.a_reg |= s.value);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void eor_with(S &s) {
    address_operand<S, Mode>(s);
    s.value = s.gameImage[s.savepc];
    set_nz(s, s.a_reg ^= s.value);
}

// N and V come from the operand in every mode, the immediate one included.
template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void bit_with(S &s) {
    address_operand<S, Mode>(s);
    s.value = bus_read<S, Mode>(s, s.savepc);
    set_flag(s, FLAG_Z, (s.a_reg & s.value) == 0);
    s.flag_reg = (s.flag_reg & ~(FLAG_N | FLAG_V)) | (s.value & (FLAG_N | FLAG_V));
}

// ---- arithmetic and compares -----------------------------------------------------------

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void adc_with(S &s) {
    address_operand<S, Mode>(s);
    add_with_carry(s, bus_read<S, Mode>(s, s.savepc));
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void sbc_with(S &s) {
    address_operand<S, Mode>(s);
    subtract_with_borrow(s, s.gameImage[s.savepc]);
}

template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void cmp_with(S &s) { compare<S, Mode>(s, s.a_reg); }
template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void cpx_with(S &s) { compare<S, Mode>(s, s.x_reg); }
template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void cpy_with(S &s) { compare<S, Mode>(s, s.y_reg); }

// ---- increments and decrements ---------------------------------------------------------
// INC and DEC change the image byte directly, even in the cartridge, BIOS and chip pages.

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void inc_with(S &s) {
    address_operand<S, Mode>(s);
    uint8_t &cell = s.gameImage[s.savepc];
    const int result = cell + 1;
    cell = static_cast<uint8_t>(result);
    set_nz_unwrapped(s, result);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void dec_with(S &s) {
    address_operand<S, Mode>(s);
    uint8_t &cell = s.gameImage[s.savepc];
    const int result = cell - 1;
    cell = static_cast<uint8_t>(result);
    set_nz_unwrapped(s, result);
}

template <class S>
[[gnu::always_inline]] inline void inx6502_on(S &s) { set_nz(s, ++s.x_reg); }
template <class S>
[[gnu::always_inline]] inline void iny6502_on(S &s) { set_nz(s, ++s.y_reg); }
template <class S>
[[gnu::always_inline]] inline void dex6502_on(S &s) { set_nz(s, --s.x_reg); }
template <class S>
[[gnu::always_inline]] inline void dey6502_on(S &s) { set_nz(s, --s.y_reg); }
template <class S>
[[gnu::always_inline]] inline void ina6502_on(S &s) { set_nz(s, ++s.a_reg); }
template <class S>
[[gnu::always_inline]] inline void dea6502_on(S &s) { set_nz(s, --s.a_reg); }

// ---- shifts and rotates ----------------------------------------------------------------
// The memory forms read the image directly and write the result through the bus.

template <class S>
[[gnu::always_inline]] inline uint8_t shift_left(S &s, uint8_t operand, uint8_t bit0) {
    set_flag(s, FLAG_C, (operand & 0x80) != 0);
    return static_cast<uint8_t>((operand << 1) | bit0);
}

template <class S>
[[gnu::always_inline]] inline uint8_t shift_right(S &s, uint8_t operand, uint8_t bit7) {
    set_flag(s, FLAG_C, (operand & 0x01) != 0);
    return static_cast<uint8_t>((operand >> 1) | bit7);
}

template <class S>
[[gnu::always_inline]] inline uint8_t carry_in(S &s) { return s.flag_reg & FLAG_C; }

template <class S, Op6502 Mode>
[[gnu::always_inline]] inline void write_shifted(S &s, uint8_t result) {
    bus_write<S, Mode>(s, s.savepc, result);
    set_nz(s, result);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void asl_with(S &s) {
    address_operand<S, Mode>(s);
    write_shifted<S, Mode>(s, shift_left(s, s.gameImage[s.savepc], 0));
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void lsr_with(S &s) {
    address_operand<S, Mode>(s);
    write_shifted<S, Mode>(s, shift_right(s, s.gameImage[s.savepc], 0));
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void rol_with(S &s) {
    address_operand<S, Mode>(s);
    uint8_t c = carry_in(s);
    write_shifted<S, Mode>(s, shift_left(s, s.gameImage[s.savepc], c));
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void ror_with(S &s) {
    address_operand<S, Mode>(s);
    uint8_t c = carry_in(s);
    write_shifted<S, Mode>(s, shift_right(s, s.gameImage[s.savepc], static_cast<uint8_t>(c << 7)));
}

template <class S>
[[gnu::always_inline]] inline void asla6502_on(S &s) { set_nz(s, s.a_reg = shift_left(s, s.a_reg, 0)); }
template <class S>
[[gnu::always_inline]] inline void lsra6502_on(S &s) { set_nz(s, s.a_reg = shift_right(s, s.a_reg, 0)); }

template <class S>
[[gnu::always_inline]] inline void rola6502_on(S &s) {
    uint8_t c = carry_in(s);
    set_nz(s, s.a_reg = shift_left(s, s.a_reg, c));
}

template <class S>
[[gnu::always_inline]] inline void rora6502_on(S &s) {
    uint8_t c = carry_in(s);
    set_nz(s, s.a_reg = shift_right(s, s.a_reg, static_cast<uint8_t>(c << 7)));
}

// ---- branches and jumps ----------------------------------------------------------------

template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bpl_with(S &s) { branch_if<S, Mode>(s, !(s.flag_reg & FLAG_N)); }
template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bmi_with(S &s) { branch_if<S, Mode>(s, s.flag_reg & FLAG_N); }
template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bvc_with(S &s) { branch_if<S, Mode>(s, !(s.flag_reg & FLAG_V)); }
template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bvs_with(S &s) { branch_if<S, Mode>(s, s.flag_reg & FLAG_V); }
template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bcc_with(S &s) { branch_if<S, Mode>(s, !(s.flag_reg & FLAG_C)); }
template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bcs_with(S &s) { branch_if<S, Mode>(s, s.flag_reg & FLAG_C); }
template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bne_with(S &s) { branch_if<S, Mode>(s, !(s.flag_reg & FLAG_Z)); }
template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void beq_with(S &s) { branch_if<S, Mode>(s, s.flag_reg & FLAG_Z); }
template <class S, Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bra_with(S &s) { branch_if<S, Mode>(s, true); }

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void jmp_with(S &s) {
    address_operand<S, Mode>(s);
    s.pc_reg = s.savepc;
}

// Pushes the address of the JSR's last byte, the operand is fetched afterwards.
template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void jsr_with(S &s) {
    ++s.pc_reg;
    push_bus(s, static_cast<uint8_t>(s.pc_reg >> 8));
    push_bus(s, static_cast<uint8_t>(s.pc_reg & 0xFF));
    --s.pc_reg;
    address_operand<S, Mode>(s);
    s.pc_reg = s.savepc;
}

template <class S>
[[gnu::always_inline]] inline void rts6502_on(S &s) {
    uint8_t low = pull(s);
    uint8_t high = pull(s);
    s.pc_reg = static_cast<uint16_t>((low | (high << 8)) + 1);
}

// ---- BRK and RTI -----------------------------------------------------------------------

// The pushed status carries B only if it was already set; the vector is read directly.
template <class S>
[[gnu::always_inline]] inline void brk6502_on(S &s) {
    ++s.pc_reg;
    push_return_state(s);
    s.flag_reg |= FLAG_I | FLAG_B;
    s.pc_reg = static_cast<uint16_t>(s.gameImage[addrmask & IRQ_VECTOR] | (s.gameImage[addrmask] << 8));
}

// Ends the bookkeeping of both interrupt kinds, then delivers an IRQ that waited behind
// an NMI, which pushes the state just restored.
template <class S>
[[gnu::always_inline]] inline void rti6502_on(S &s) {
    cpu.nmi_busy = 0;
    cpu.irq_busy = 0;
    s.flag_reg = pull(s) | FLAG_G;
    uint8_t low = pull(s);
    uint8_t high = pull(s);
    s.pc_reg = static_cast<uint16_t>(low | (high << 8));
    if (cpu.irq_pending) {
        cpu.irq_pending = 0;
        s.irq();
    }
}

// ---- flags -----------------------------------------------------------------------------

template <class S>
[[gnu::always_inline]] inline void clc6502_on(S &s) { set_flag(s, FLAG_C, false); }
template <class S>
[[gnu::always_inline]] inline void sec6502_on(S &s) { set_flag(s, FLAG_C, true); }
template <class S>
[[gnu::always_inline]] inline void cli6502_on(S &s) { set_flag(s, FLAG_I, false); }
template <class S>
[[gnu::always_inline]] inline void sei6502_on(S &s) { set_flag(s, FLAG_I, true); }
template <class S>
[[gnu::always_inline]] inline void cld6502_on(S &s) { set_flag(s, FLAG_D, false); }
template <class S>
[[gnu::always_inline]] inline void sed6502_on(S &s) { set_flag(s, FLAG_D, true); }
template <class S>
[[gnu::always_inline]] inline void clv6502_on(S &s) { set_flag(s, FLAG_V, false); }

// ---- 65C02 test-and-set ----------------------------------------------------------------
// Z comes from the byte stored, not from A AND the old byte; N and V stay.

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void tsb_with(S &s) {
    address_operand<S, Mode>(s);
    uint8_t result = s.gameImage[s.savepc] | s.a_reg;
    s.gameImage[s.savepc] = result;
    set_flag(s, FLAG_Z, result == 0);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void trb_with(S &s) {
    address_operand<S, Mode>(s);
    uint8_t result = s.gameImage[s.savepc] & static_cast<uint8_t>(~s.a_reg);
    s.gameImage[s.savepc] = result;
    set_flag(s, FLAG_Z, result == 0);
}

// ---- undocumented operations -----------------------------------------------------------

// Shifts the operand into A; memory is not written and the old A plays no part.
template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void aso_with(S &s) {
    address_operand<S, Mode>(s);
    set_nz(s, s.a_reg = shift_left(s, s.gameImage[s.savepc], 0));
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void rla_with(S &s) {
    address_operand<S, Mode>(s);
    uint8_t c = carry_in(s);
    uint8_t result = shift_left(s, s.gameImage[s.savepc], c);
    bus_write<S, Mode>(s, s.savepc, result);
    set_nz(s, s.a_reg &= result);
}

// The rotated byte is the addend and the rotate's carry its carry-in.
template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void rra_with(S &s) {
    address_operand<S, Mode>(s);
    uint8_t c = carry_in(s);
    uint8_t result = shift_right(s, s.gameImage[s.savepc], static_cast<uint8_t>(c << 7));
    bus_write<S, Mode>(s, s.savepc, result);
    add_with_carry(s, result);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void ins_with(S &s) {
    address_operand<S, Mode>(s);
    ++s.gameImage[s.savepc];
    subtract_with_borrow(s, s.gameImage[s.savepc]);
}

template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void lax_with(S &s) {
    address_operand<S, Mode>(s);
    set_nz(s, s.a_reg = s.x_reg = s.gameImage[s.savepc]);
}

// The stack pointer follows from the new A alone.
template <class S, Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void axa_with(S &s) {
    address_operand<S, Mode>(s);
    s.a_reg = s.x_reg = s.gameImage[s.savepc] & 0xFD;
    set_nz(s, s.a_reg);
    s.s_reg = static_cast<uint8_t>(s.a_reg - 4);
}

// ---- no-operations ---------------------------------------------------------------------

template <class S>
[[gnu::always_inline]] inline void nop6502_on(S &s) {}
template <class S>
[[gnu::always_inline]] inline void skb6502_on(S &s) { s.pc_reg += 1; }
template <class S>
[[gnu::always_inline]] inline void skw6502_on(S &s) { s.pc_reg += 2; }

// ---- the table forms --------------------------------------------------------------------
// What the three tables hold: each handler and mode on the globals, the handlers with an
// operand taking their mode from adrmode.

template <auto Handler>
void on_globals() {
    GlobalState s;
    Handler(s);
}

constexpr Op6502 implied6502 = on_globals<&implied6502_on<GlobalState>>;
constexpr Op6502 immediate6502 = on_globals<&immediate6502_on<GlobalState>>;
constexpr Op6502 zp6502 = on_globals<&zp6502_on<GlobalState>>;
constexpr Op6502 zpx6502 = on_globals<&zpx6502_on<GlobalState>>;
constexpr Op6502 zpy6502 = on_globals<&zpy6502_on<GlobalState>>;
constexpr Op6502 abs6502 = on_globals<&abs6502_on<GlobalState>>;
constexpr Op6502 absx6502 = on_globals<&absx6502_on<GlobalState>>;
constexpr Op6502 absy6502 = on_globals<&absy6502_on<GlobalState>>;
constexpr Op6502 indx6502 = on_globals<&indx6502_on<GlobalState>>;
constexpr Op6502 indy6502 = on_globals<&indy6502_on<GlobalState>>;
constexpr Op6502 indzp6502 = on_globals<&indzp6502_on<GlobalState>>;
constexpr Op6502 relative6502 = on_globals<&relative6502_on<GlobalState>>;
constexpr Op6502 indirect6502 = on_globals<&indirect6502_on<GlobalState>>;
constexpr Op6502 indabsx6502 = on_globals<&indabsx6502_on<GlobalState>>;
constexpr Op6502 asla6502 = on_globals<&asla6502_on<GlobalState>>;
constexpr Op6502 brk6502 = on_globals<&brk6502_on<GlobalState>>;
constexpr Op6502 clc6502 = on_globals<&clc6502_on<GlobalState>>;
constexpr Op6502 cld6502 = on_globals<&cld6502_on<GlobalState>>;
constexpr Op6502 cli6502 = on_globals<&cli6502_on<GlobalState>>;
constexpr Op6502 clv6502 = on_globals<&clv6502_on<GlobalState>>;
constexpr Op6502 dea6502 = on_globals<&dea6502_on<GlobalState>>;
constexpr Op6502 dex6502 = on_globals<&dex6502_on<GlobalState>>;
constexpr Op6502 dey6502 = on_globals<&dey6502_on<GlobalState>>;
constexpr Op6502 ina6502 = on_globals<&ina6502_on<GlobalState>>;
constexpr Op6502 inx6502 = on_globals<&inx6502_on<GlobalState>>;
constexpr Op6502 iny6502 = on_globals<&iny6502_on<GlobalState>>;
constexpr Op6502 lsra6502 = on_globals<&lsra6502_on<GlobalState>>;
constexpr Op6502 nop6502 = on_globals<&nop6502_on<GlobalState>>;
constexpr Op6502 pha6502 = on_globals<&pha6502_on<GlobalState>>;
constexpr Op6502 php6502 = on_globals<&php6502_on<GlobalState>>;
constexpr Op6502 phx6502 = on_globals<&phx6502_on<GlobalState>>;
constexpr Op6502 phy6502 = on_globals<&phy6502_on<GlobalState>>;
constexpr Op6502 pla6502 = on_globals<&pla6502_on<GlobalState>>;
constexpr Op6502 plp6502 = on_globals<&plp6502_on<GlobalState>>;
constexpr Op6502 plx6502 = on_globals<&plx6502_on<GlobalState>>;
constexpr Op6502 ply6502 = on_globals<&ply6502_on<GlobalState>>;
constexpr Op6502 rola6502 = on_globals<&rola6502_on<GlobalState>>;
constexpr Op6502 rora6502 = on_globals<&rora6502_on<GlobalState>>;
constexpr Op6502 rti6502 = on_globals<&rti6502_on<GlobalState>>;
constexpr Op6502 rts6502 = on_globals<&rts6502_on<GlobalState>>;
constexpr Op6502 sec6502 = on_globals<&sec6502_on<GlobalState>>;
constexpr Op6502 sed6502 = on_globals<&sed6502_on<GlobalState>>;
constexpr Op6502 sei6502 = on_globals<&sei6502_on<GlobalState>>;
constexpr Op6502 skb6502 = on_globals<&skb6502_on<GlobalState>>;
constexpr Op6502 skw6502 = on_globals<&skw6502_on<GlobalState>>;
constexpr Op6502 tax6502 = on_globals<&tax6502_on<GlobalState>>;
constexpr Op6502 tay6502 = on_globals<&tay6502_on<GlobalState>>;
constexpr Op6502 tsx6502 = on_globals<&tsx6502_on<GlobalState>>;
constexpr Op6502 txa6502 = on_globals<&txa6502_on<GlobalState>>;
constexpr Op6502 txs6502 = on_globals<&txs6502_on<GlobalState>>;
constexpr Op6502 tya6502 = on_globals<&tya6502_on<GlobalState>>;

constexpr Op6502 lda6502 = on_globals<&lda_with<GlobalState>>;
constexpr Op6502 ldx6502 = on_globals<&ldx_with<GlobalState>>;
constexpr Op6502 ldy6502 = on_globals<&ldy_with<GlobalState>>;
constexpr Op6502 sta6502 = on_globals<&sta_with<GlobalState>>;
constexpr Op6502 stx6502 = on_globals<&stx_with<GlobalState>>;
constexpr Op6502 sty6502 = on_globals<&sty_with<GlobalState>>;
constexpr Op6502 stz6502 = on_globals<&stz_with<GlobalState>>;
constexpr Op6502 and6502 = on_globals<&and_with<GlobalState>>;
constexpr Op6502 ora6502 = on_globals<&ora_with<GlobalState>>;
constexpr Op6502 eor6502 = on_globals<&eor_with<GlobalState>>;
constexpr Op6502 bit6502 = on_globals<&bit_with<GlobalState>>;
constexpr Op6502 adc6502 = on_globals<&adc_with<GlobalState>>;
constexpr Op6502 sbc6502 = on_globals<&sbc_with<GlobalState>>;
constexpr Op6502 cmp6502 = on_globals<&cmp_with<GlobalState>>;
constexpr Op6502 cpx6502 = on_globals<&cpx_with<GlobalState>>;
constexpr Op6502 cpy6502 = on_globals<&cpy_with<GlobalState>>;
constexpr Op6502 inc6502 = on_globals<&inc_with<GlobalState>>;
constexpr Op6502 dec6502 = on_globals<&dec_with<GlobalState>>;
constexpr Op6502 asl6502 = on_globals<&asl_with<GlobalState>>;
constexpr Op6502 lsr6502 = on_globals<&lsr_with<GlobalState>>;
constexpr Op6502 rol6502 = on_globals<&rol_with<GlobalState>>;
constexpr Op6502 ror6502 = on_globals<&ror_with<GlobalState>>;
constexpr Op6502 bpl6502 = on_globals<&bpl_with<GlobalState>>;
constexpr Op6502 bmi6502 = on_globals<&bmi_with<GlobalState>>;
constexpr Op6502 bvc6502 = on_globals<&bvc_with<GlobalState>>;
constexpr Op6502 bvs6502 = on_globals<&bvs_with<GlobalState>>;
constexpr Op6502 bcc6502 = on_globals<&bcc_with<GlobalState>>;
constexpr Op6502 bcs6502 = on_globals<&bcs_with<GlobalState>>;
constexpr Op6502 bne6502 = on_globals<&bne_with<GlobalState>>;
constexpr Op6502 beq6502 = on_globals<&beq_with<GlobalState>>;
constexpr Op6502 bra6502 = on_globals<&bra_with<GlobalState>>;
constexpr Op6502 jmp6502 = on_globals<&jmp_with<GlobalState>>;
constexpr Op6502 jsr6502 = on_globals<&jsr_with<GlobalState>>;
constexpr Op6502 tsb6502 = on_globals<&tsb_with<GlobalState>>;
constexpr Op6502 trb6502 = on_globals<&trb_with<GlobalState>>;
constexpr Op6502 aso6502 = on_globals<&aso_with<GlobalState>>;
constexpr Op6502 rla6502 = on_globals<&rla_with<GlobalState>>;
constexpr Op6502 rra6502 = on_globals<&rra_with<GlobalState>>;
constexpr Op6502 ins6502 = on_globals<&ins_with<GlobalState>>;
constexpr Op6502 lax6502 = on_globals<&lax_with<GlobalState>>;
constexpr Op6502 axa6502 = on_globals<&axa_with<GlobalState>>;

// The mode a fused handler is compiled with, on the state it runs on.
template <class S, Op6502 Mode>
[[gnu::always_inline]] inline void address_operand(S &s) {
    if constexpr (Mode == nullptr) adrmode[s.opcode]();
    else if constexpr (Mode == implied6502) implied6502_on(s);
    else if constexpr (Mode == immediate6502) immediate6502_on(s);
    else if constexpr (Mode == zp6502) zp6502_on(s);
    else if constexpr (Mode == zpx6502) zpx6502_on(s);
    else if constexpr (Mode == zpy6502) zpy6502_on(s);
    else if constexpr (Mode == abs6502) abs6502_on(s);
    else if constexpr (Mode == absx6502) absx6502_on(s);
    else if constexpr (Mode == absy6502) absy6502_on(s);
    else if constexpr (Mode == indx6502) indx6502_on(s);
    else if constexpr (Mode == indy6502) indy6502_on(s);
    else if constexpr (Mode == indzp6502) indzp6502_on(s);
    else if constexpr (Mode == relative6502) relative6502_on(s);
    else if constexpr (Mode == indirect6502) indirect6502_on(s);
    else if constexpr (Mode == indabsx6502) indabsx6502_on(s);
    else static_assert(Mode == nullptr, "a mode the fused dispatch does not know");
}

// ---- the opcode grid -------------------------------------------------------------------
// Three aligned grids, row = high hex digit, column = low hex digit. The mode names here
// are the mode functions without their suffix.

constexpr Op6502 implied = implied6502, immediate = immediate6502, relative = relative6502;
constexpr Op6502 zp = zp6502, zpx = zpx6502, zpy = zpy6502;
constexpr Op6502 abs = abs6502, absx = absx6502, absy = absy6502;
constexpr Op6502 indx = indx6502, indy = indy6502, indzp = indzp6502;
constexpr Op6502 indirect = indirect6502, indabsx = indabsx6502;

// clang-format off
constexpr std::array<Op6502, 256> handler_grid = {
//    x0       x1       x2       x3       x4       x5       x6       x7       x8       x9       xA       xB       xC       xD       xE       xF
/*0x*/brk6502, ora6502, nop6502, aso6502, tsb6502, ora6502, asl6502, aso6502, php6502, ora6502, asla6502,aso6502, tsb6502, ora6502, asl6502, aso6502,
/*1x*/bpl6502, ora6502, ora6502, aso6502, trb6502, ora6502, asl6502, aso6502, clc6502, ora6502, ina6502, aso6502, trb6502, ora6502, asl6502, aso6502,
/*2x*/jsr6502, and6502, nop6502, rla6502, bit6502, and6502, rol6502, rla6502, plp6502, and6502, rola6502,rla6502, bit6502, and6502, rol6502, rla6502,
/*3x*/bmi6502, and6502, and6502, rla6502, bit6502, and6502, rol6502, rla6502, sec6502, and6502, dea6502, rla6502, bit6502, and6502, rol6502, rla6502,
/*4x*/rti6502, eor6502, nop6502, nop6502, skb6502, eor6502, lsr6502, nop6502, pha6502, eor6502, lsra6502,nop6502, jmp6502, eor6502, lsr6502, nop6502,
/*5x*/bvc6502, eor6502, eor6502, nop6502, skb6502, eor6502, lsr6502, nop6502, cli6502, eor6502, phy6502, nop6502, skw6502, eor6502, lsr6502, nop6502,
/*6x*/rts6502, adc6502, nop6502, rra6502, stz6502, adc6502, ror6502, rra6502, pla6502, adc6502, rora6502,nop6502, jmp6502, adc6502, ror6502, rra6502,
/*7x*/bvs6502, adc6502, adc6502, rra6502, stz6502, adc6502, ror6502, rra6502, sei6502, adc6502, ply6502, rra6502, jmp6502, adc6502, ror6502, rra6502,
/*8x*/bra6502, sta6502, skb6502, nop6502, sty6502, sta6502, stx6502, nop6502, dey6502, bit6502, txa6502, nop6502, sty6502, sta6502, stx6502, nop6502,
/*9x*/bcc6502, sta6502, sta6502, nop6502, sty6502, sta6502, stx6502, nop6502, tya6502, sta6502, txs6502, nop6502, stz6502, sta6502, stz6502, nop6502,
/*Ax*/ldy6502, lda6502, ldx6502, lax6502, ldy6502, lda6502, ldx6502, lax6502, tay6502, lda6502, tax6502, nop6502, ldy6502, lda6502, ldx6502, lax6502,
/*Bx*/bcs6502, lda6502, lda6502, lax6502, ldy6502, lda6502, ldx6502, lax6502, clv6502, lda6502, tsx6502, axa6502, ldy6502, lda6502, ldx6502, lax6502,
/*Cx*/cpy6502, cmp6502, skb6502, nop6502, cpy6502, cmp6502, dec6502, nop6502, iny6502, cmp6502, dex6502, nop6502, cpy6502, cmp6502, dec6502, nop6502,
/*Dx*/bne6502, cmp6502, cmp6502, nop6502, skb6502, cmp6502, dec6502, nop6502, cld6502, cmp6502, phx6502, nop6502, skw6502, cmp6502, dec6502, nop6502,
/*Ex*/cpx6502, sbc6502, skb6502, ins6502, cpx6502, sbc6502, inc6502, ins6502, inx6502, sbc6502, nop6502, nop6502, cpx6502, sbc6502, inc6502, ins6502,
/*Fx*/beq6502, sbc6502, sbc6502, ins6502, skb6502, sbc6502, inc6502, ins6502, sed6502, sbc6502, plx6502, ins6502, skw6502, sbc6502, inc6502, ins6502,
};

constexpr std::array<Op6502, 256> mode_grid = {
//    x0         x1         x2         x3         x4         x5         x6         x7         x8         x9         xA         xB         xC         xD         xE         xF
/*0x*/implied,   indx,      implied,   indx,      zp,        zp,        zp,        zp,        implied,   immediate, implied,   immediate, abs,       abs,       abs,       abs,
/*1x*/relative,  indy,      indzp,     indy,      zp,        zpx,       zpx,       zpx,       implied,   absy,      implied,   absy,      abs,       absx,      absx,      absx,
/*2x*/abs,       indx,      implied,   indx,      zp,        zp,        zp,        zp,        implied,   immediate, implied,   immediate, abs,       abs,       abs,       abs,
/*3x*/relative,  indy,      indzp,     indy,      zpx,       zpx,       zpx,       zpx,       implied,   absy,      implied,   absy,      absx,      absx,      absx,      absx,
/*4x*/implied,   indx,      implied,   implied,   implied,   zp,        zp,        implied,   implied,   immediate, implied,   implied,   abs,       abs,       abs,       implied,
/*5x*/relative,  indy,      indzp,     implied,   implied,   zpx,       zpx,       implied,   implied,   absy,      implied,   implied,   implied,   absx,      absx,      implied,
/*6x*/implied,   indx,      implied,   indx,      zp,        zp,        zp,        zp,        implied,   immediate, implied,   implied,   indirect,  abs,       abs,       abs,
/*7x*/relative,  indy,      indzp,     indy,      zpx,       zpx,       zpx,       zpx,       implied,   absy,      implied,   absy,      indabsx,   absx,      absx,      absx,
/*8x*/relative,  indx,      implied,   implied,   zp,        zp,        zp,        implied,   implied,   immediate, implied,   implied,   abs,       abs,       abs,       implied,
/*9x*/relative,  indy,      indzp,     implied,   zpx,       zpx,       zpy,       implied,   implied,   absy,      implied,   implied,   abs,       absx,      absx,      implied,
/*Ax*/immediate, indx,      immediate, indx,      zp,        zp,        zp,        zp,        implied,   immediate, implied,   implied,   abs,       abs,       abs,       abs,
/*Bx*/relative,  indy,      indzp,     indy,      zpx,       zpx,       zpy,       zpy,       implied,   absy,      implied,   absy,      absx,      absx,      absy,      absy,
/*Cx*/immediate, indx,      implied,   implied,   zp,        zp,        zp,        implied,   implied,   immediate, implied,   implied,   abs,       abs,       abs,       implied,
/*Dx*/relative,  indy,      indzp,     implied,   implied,   zpx,       zpx,       implied,   implied,   absy,      implied,   implied,   implied,   absx,      absx,      implied,
/*Ex*/immediate, indx,      implied,   indx,      zp,        zp,        zp,        zp,        implied,   immediate, implied,   implied,   abs,       abs,       abs,       abs,
/*Fx*/relative,  indy,      indzp,     indy,      implied,   zpx,       zpx,       zpx,       implied,   absy,      implied,   absy,      implied,   absx,      absx,      absx,
};

// Immediate loads cost 3 and zero-page stores 2 on this machine; no page-crossing extras.
constexpr std::array<int32_t, 256> cycle_grid = {
//    x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
/*0x*/7, 6, 2, 2, 3, 3, 5, 2, 3, 3, 2, 2, 4, 4, 6, 2,
/*1x*/2, 5, 3, 2, 3, 4, 6, 2, 2, 4, 2, 2, 4, 4, 7, 2,
/*2x*/6, 6, 2, 2, 3, 3, 5, 2, 4, 3, 2, 2, 4, 4, 6, 2,
/*3x*/2, 5, 3, 2, 4, 4, 6, 2, 2, 4, 2, 2, 4, 4, 7, 2,
/*4x*/6, 6, 2, 2, 2, 3, 5, 2, 3, 3, 2, 2, 3, 4, 6, 2,
/*5x*/2, 5, 3, 2, 2, 4, 6, 2, 2, 4, 3, 2, 2, 4, 7, 2,
/*6x*/6, 6, 2, 2, 3, 3, 5, 2, 4, 3, 2, 2, 5, 4, 6, 2,
/*7x*/2, 5, 3, 2, 4, 4, 6, 2, 2, 4, 4, 2, 6, 4, 7, 2,
/*8x*/2, 6, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 2,
/*9x*/2, 6, 3, 2, 4, 4, 4, 2, 2, 5, 2, 2, 4, 5, 5, 2,
/*Ax*/3, 6, 3, 2, 3, 3, 3, 2, 2, 3, 2, 2, 4, 4, 4, 2,
/*Bx*/2, 5, 3, 2, 4, 4, 4, 2, 2, 4, 2, 2, 4, 4, 4, 2,
/*Cx*/3, 6, 2, 2, 3, 3, 5, 2, 2, 3, 2, 2, 4, 4, 6, 2,
/*Dx*/2, 5, 3, 2, 2, 4, 6, 2, 2, 4, 3, 2, 2, 4, 7, 2,
/*Ex*/3, 6, 2, 2, 3, 3, 5, 2, 2, 3, 2, 2, 4, 4, 6, 2,
/*Fx*/2, 5, 3, 2, 2, 4, 6, 2, 2, 4, 4, 2, 2, 4, 7, 2,
};
// clang-format on

// ---- idle loops ------------------------------------------------------------------------
// Two waits that change nothing while they spin: CMP zp with a BEQ or BNE back to it whose
// branch is taken (the wait for RTCLOK to move), reading RAM only, and a JMP to itself.
// Every iteration leaves the machine as the one before, so whole iterations are passed
// over at once as long as none of them would reach the end of the budget or make a beam
// event due; the iteration that does runs instruction by instruction. Called from the
// fused dispatch with the opcode fetched, so cpu.pc is one past it.

constexpr uint8_t OP_CMP_ZP = 0xC5, OP_BEQ = 0xF0, OP_BNE = 0xD0, OP_JMP_ABS = 0x4C;
constexpr uint8_t BRANCH_BACK_TO_CMP = 0xFC;  // the branch's own two bytes and the CMP's

// Whole iterations of `cycles_each` that can pass before the budget ends or a beam
// countdown runs out: the batch's countdown is the first of the three to run out (the
// beam's plus one), so the fewest iterations any of them allows is the count it allows.
[[gnu::always_inline]] inline int32_t idle_iterations(const LocalState &s, int32_t cycles_each) { return s.left_less_one / cycles_each; }

// Taken from the batch's countdown, they reach the clocks when the batch is settled.
[[gnu::always_inline]] inline void pass_idle_cycles(LocalState &s, int32_t cycles) {
    idle_cycles_skipped += cycles;
    s.left_less_one -= cycles;
}

[[gnu::always_inline]] inline bool compare_loop_spins(const LocalState &s) {
    const uint8_t *image = s.gameImage;
    const uint8_t branch = image[static_cast<uint16_t>(s.pc_reg + 1)];
    if ((branch != OP_BEQ && branch != OP_BNE) || image[static_cast<uint16_t>(s.pc_reg + 2)] != BRANCH_BACK_TO_CMP)
        return false;
    const uint8_t address = image[s.pc_reg];
    if (mapper[address] != REGION_RAM) return false;
    return (s.a_reg == image[address]) == (branch == OP_BEQ);
}

template <int Op>
[[gnu::always_inline]] inline void skip_idle_iterations(LocalState &s) {
    if constexpr (Op == OP_CMP_ZP) {
        if (!compare_loop_spins(s)) return;
        // BEQ and BNE cost the same.
        constexpr int32_t each = cycle_grid[OP_CMP_ZP] + cycle_grid[OP_BEQ];
        static_assert(cycle_grid[OP_BEQ] == cycle_grid[OP_BNE]);
        int32_t n = idle_iterations(s, each);
        if (n > 0) pass_idle_cycles(s, n * each);
    } else if constexpr (Op == OP_JMP_ABS) {
        if (word_of(s, s.pc_reg) != static_cast<uint16_t>(s.pc_reg - 1)) return;
        constexpr int32_t each = cycle_grid[OP_JMP_ABS];
        int32_t n = idle_iterations(s, each);
        if (n > 0) pass_idle_cycles(s, n * each);
    }
}

// ---- the fused dispatch ----------------------------------------------------------------
// One body per opcode, generated from the same grids: the grid's handler compiled with the
// grid's mode on the local state, so that neither is reached through a table. exec6502
// runs them only while the three tables still hold the grids.

template <int Op>
[[gnu::always_inline]] inline void fused_instruction(LocalState &s) {
    constexpr Op6502 handler = handler_grid[Op];
    constexpr Op6502 mode = mode_grid[Op];
    if constexpr (Op == OP_CMP_ZP || Op == OP_JMP_ABS)
        if (cpu_idle_skip) skip_idle_iterations<Op>(s);
    if constexpr (handler == lda6502) lda_with<LocalState, mode>(s);
    else if constexpr (handler == ldx6502) ldx_with<LocalState, mode>(s);
    else if constexpr (handler == ldy6502) ldy_with<LocalState, mode>(s);
    else if constexpr (handler == sta6502) sta_with<LocalState, mode>(s);
    else if constexpr (handler == stx6502) stx_with<LocalState, mode>(s);
    else if constexpr (handler == sty6502) sty_with<LocalState, mode>(s);
    else if constexpr (handler == stz6502) stz_with<LocalState, mode>(s);
    else if constexpr (handler == and6502) and_with<LocalState, mode>(s);
    else if constexpr (handler == ora6502) ora_with<LocalState, mode>(s);
    else if constexpr (handler == eor6502) eor_with<LocalState, mode>(s);
    else if constexpr (handler == bit6502) bit_with<LocalState, mode>(s);
    else if constexpr (handler == adc6502) adc_with<LocalState, mode>(s);
    else if constexpr (handler == sbc6502) sbc_with<LocalState, mode>(s);
    else if constexpr (handler == cmp6502) cmp_with<LocalState, mode>(s);
    else if constexpr (handler == cpx6502) cpx_with<LocalState, mode>(s);
    else if constexpr (handler == cpy6502) cpy_with<LocalState, mode>(s);
    else if constexpr (handler == inc6502) inc_with<LocalState, mode>(s);
    else if constexpr (handler == dec6502) dec_with<LocalState, mode>(s);
    else if constexpr (handler == asl6502) asl_with<LocalState, mode>(s);
    else if constexpr (handler == lsr6502) lsr_with<LocalState, mode>(s);
    else if constexpr (handler == rol6502) rol_with<LocalState, mode>(s);
    else if constexpr (handler == ror6502) ror_with<LocalState, mode>(s);
    else if constexpr (handler == bpl6502) bpl_with<LocalState, mode>(s);
    else if constexpr (handler == bmi6502) bmi_with<LocalState, mode>(s);
    else if constexpr (handler == bvc6502) bvc_with<LocalState, mode>(s);
    else if constexpr (handler == bvs6502) bvs_with<LocalState, mode>(s);
    else if constexpr (handler == bcc6502) bcc_with<LocalState, mode>(s);
    else if constexpr (handler == bcs6502) bcs_with<LocalState, mode>(s);
    else if constexpr (handler == bne6502) bne_with<LocalState, mode>(s);
    else if constexpr (handler == beq6502) beq_with<LocalState, mode>(s);
    else if constexpr (handler == bra6502) bra_with<LocalState, mode>(s);
    else if constexpr (handler == jmp6502) jmp_with<LocalState, mode>(s);
    else if constexpr (handler == jsr6502) jsr_with<LocalState, mode>(s);
    else if constexpr (handler == tsb6502) tsb_with<LocalState, mode>(s);
    else if constexpr (handler == trb6502) trb_with<LocalState, mode>(s);
    else if constexpr (handler == aso6502) aso_with<LocalState, mode>(s);
    else if constexpr (handler == rla6502) rla_with<LocalState, mode>(s);
    else if constexpr (handler == rra6502) rra_with<LocalState, mode>(s);
    else if constexpr (handler == ins6502) ins_with<LocalState, mode>(s);
    else if constexpr (handler == lax6502) lax_with<LocalState, mode>(s);
    else if constexpr (handler == axa6502) axa_with<LocalState, mode>(s);
    else if constexpr (handler == asla6502) asla6502_on(s);
    else if constexpr (handler == brk6502) brk6502_on(s);
    else if constexpr (handler == clc6502) clc6502_on(s);
    else if constexpr (handler == cld6502) cld6502_on(s);
    else if constexpr (handler == cli6502) cli6502_on(s);
    else if constexpr (handler == clv6502) clv6502_on(s);
    else if constexpr (handler == dea6502) dea6502_on(s);
    else if constexpr (handler == dex6502) dex6502_on(s);
    else if constexpr (handler == dey6502) dey6502_on(s);
    else if constexpr (handler == ina6502) ina6502_on(s);
    else if constexpr (handler == inx6502) inx6502_on(s);
    else if constexpr (handler == iny6502) iny6502_on(s);
    else if constexpr (handler == lsra6502) lsra6502_on(s);
    else if constexpr (handler == nop6502) nop6502_on(s);
    else if constexpr (handler == pha6502) pha6502_on(s);
    else if constexpr (handler == php6502) php6502_on(s);
    else if constexpr (handler == phx6502) phx6502_on(s);
    else if constexpr (handler == phy6502) phy6502_on(s);
    else if constexpr (handler == pla6502) pla6502_on(s);
    else if constexpr (handler == plp6502) plp6502_on(s);
    else if constexpr (handler == plx6502) plx6502_on(s);
    else if constexpr (handler == ply6502) ply6502_on(s);
    else if constexpr (handler == rola6502) rola6502_on(s);
    else if constexpr (handler == rora6502) rora6502_on(s);
    else if constexpr (handler == rti6502) rti6502_on(s);
    else if constexpr (handler == rts6502) rts6502_on(s);
    else if constexpr (handler == sec6502) sec6502_on(s);
    else if constexpr (handler == sed6502) sed6502_on(s);
    else if constexpr (handler == sei6502) sei6502_on(s);
    else if constexpr (handler == skb6502) skb6502_on(s);
    else if constexpr (handler == skw6502) skw6502_on(s);
    else if constexpr (handler == tax6502) tax6502_on(s);
    else if constexpr (handler == tay6502) tay6502_on(s);
    else if constexpr (handler == tsx6502) tsx6502_on(s);
    else if constexpr (handler == txa6502) txa6502_on(s);
    else if constexpr (handler == txs6502) txs6502_on(s);
    else if constexpr (handler == tya6502) tya6502_on(s);
    else static_assert(Op < 0, "a handler the fused dispatch does not know");
}

// A run this short (a single step, the monitor's and the tests' exec6502(1)) would spend more
// on comparing the tables with the grids than the fused dispatch saves.
constexpr int32_t FUSED_RUN_MIN_CYCLES = 64;

bool tables_hold_the_grids() {
    return instruction == handler_grid && adrmode == mode_grid && ticks == cycle_grid;
}

void count_cycles(int32_t cycles) {
    cpu.clockticks = cycles;
    cpu.timer_ticks -= cycles;
    updateANTIC(cycles);
    // Wraps after 2^31 cycles (20 minutes of console time) instead of overflowing.
    cpu.total_ticks = static_cast<int32_t>(static_cast<uint32_t>(cpu.total_ticks) + static_cast<uint32_t>(cycles));
}

// Out of line so that a profiler's count of its calls in a --plain-cpu run is the exact
// number of instructions the machine ran (bench/host_per_instruction.py); the fused loop,
// which a normal run takes, never calls it.
[[gnu::noinline]] void table_instruction_done(int32_t cycles) { count_cycles(cycles); }

void run_one_instruction() {
    opcode = gameImage[cpu.pc++];
    instruction[opcode]();
    table_instruction_done(ticks[opcode]);
}

void run_through_tables() {
    while (cpu.timer_ticks > 0) run_one_instruction();
}

// The bytes that follow an opcode of this mode. SKB and SKW, implied in the grid, step over
// theirs in the handler; counting none for them only leaves the compiler a mask to keep.
constexpr uint16_t operand_bytes(Op6502 mode) {
    if (mode == abs6502 || mode == absx6502 || mode == absy6502 || mode == indirect6502 || mode == indabsx6502) return 2;
    if (mode == implied6502) return 0;
    return 1;
}

// One instruction of the fused loop: its body, then its cycles out of the batch. The
// opcode is this body's own, so it reaches the globals only where they are given back.
template <int Op>
[[gnu::always_inline]] inline void fused_step(LocalState &s) {
    s.opcode = Op;
    constexpr uint16_t last_start = 0xFFFE - operand_bytes(mode_grid[Op]);
    // The same body compiled twice: once for an instruction whose bytes do not wrap past
    // $FFFF, where the compiler drops the masks of its operand addresses and of the next pc,
    // and once for one that does, which keeps them.
    if (operand_bytes(mode_grid[Op]) == 0 || s.pc_reg <= last_start) [[likely]] {
        ++s.pc_reg;
        fused_instruction<Op>(s);
    } else {
        ++s.pc_reg;
        fused_instruction<Op>(s);
    }
    s.cycles = cycle_grid[Op];
    s.left_less_one -= cycle_grid[Op];
}

// A batch runs on the local state, which goes back to the globals before the batch is
// settled. The bodies are labels and the fetch a jump to the next one's address (labels as
// values, which GCC and Clang have), written once: the compiler copies that jump to the end
// of every body, so that no instruction passes through a shared loop tail (one written into
// each body GCC would merge into a shared one, then copy back with the load of the address
// apart from the jump).
void run_fused() {
    LocalState s;
#define KIV_FUSED_LABEL(OP) &&op_##OP,
    static constexpr const void *bodies[256] = {KIV_EACH_OPCODE(KIV_FUSED_LABEL)};
#undef KIV_FUSED_LABEL
    // The body of opcode OP, which ends the batch once its cycles are out of it.
#define KIV_FUSED_OP(OP)                                      \
    op_##OP : fused_step<OP>(s);                              \
    if (s.left_less_one >= 0) [[likely]] goto dispatch;      \
    goto batch_done;
    while (cpu.timer_ticks > 0) {
        start_batch();
        s.take();
    dispatch:
        goto *bodies[s.gameImage[s.pc_reg]];
        KIV_EACH_OPCODE(KIV_FUSED_OP)
    batch_done:
        s.give();
        settle_batch(cpu.clockticks);
    }
#undef KIV_FUSED_OP
}
}  // namespace

// ---- public entries --------------------------------------------------------------------

void init6502() {
    machine_log(LogLevel::info, "Initialising 6502 instructions...");
    instruction = handler_grid;
    adrmode = mode_grid;
    ticks = cycle_grid;
}

void cpu_power_on() {
    const MachineProfile profile = cpu.profile;
    cpu = Cpu6502{};
    cpu.profile = profile;
    nmos6502_reset();
}

void reset6502() {
    machine_log(LogLevel::info, "Resetting 6502...");
    cpu.nmi_busy = 0;
    cpu.irq_busy = 0;
    cpu.irq_pending = 0;
    cpu.a = cpu.x = cpu.y = 0;
    cpu.p = FLAG_G;
    cpu.s = 0xFF;
    cpu.pc = bus_word(globals, addrmask & RESET_VECTOR);
    machine_log(LogLevel::info, "Reset vector: %4X    addrmask %4X", static_cast<unsigned>(cpu.pc),
                 static_cast<unsigned>(addrmask));
    cpu.total_ticks = 0;
    nmos6502_reset();
}

// The budget is tested before every instruction, so 0 or less runs nothing; the last
// instruction may overshoot and the overshoot is dropped. A store into cpu.timer_ticks made
// during updateANTIC stands as stored. The instruction hook is looked at once per call:
// with none, the loop has no test of its own; with one, every instruction goes through the
// tables.
void exec6502(int32_t cycles) {
    if (cpu.profile == MachineProfile::accurate) {
        nmos6502_exec(cycles);
        return;
    }
    cpu.timer_ticks = cycles;
    if (instruction_hook) [[unlikely]] {
        while (cpu.timer_ticks > 0 && instruction_hook()) run_one_instruction();
        return;
    }
    if (cpu_fused_dispatch && cycles >= FUSED_RUN_MIN_CYCLES && gameImage == memory5200 && tables_hold_the_grids()) run_fused();
    else run_through_tables();
}

// Unconditional and nestable: neither cpu.nmi_busy nor I is consulted.
void nmi6502() {
    if (cpu.profile == MachineProfile::accurate) {
        nmos6502_nmi();
        return;
    }
    push_return_state(globals);
    cpu.p |= FLAG_I;
    cpu.pc = bus_word(globals, addrmask & NMI_VECTOR);
    cpu.nmi_busy = 1;
}

// Delivered whatever I and cpu.irq_busy say (the callers mask through IRQEN); while an NMI is
// in service the request waits, one deep, for the next RTI.
void irq6502() {
    if (cpu.profile == MachineProfile::accurate) {
        nmos6502_irq();
        return;
    }
    if (cpu.nmi_busy) {
        cpu.irq_pending = 1;
        return;
    }
    push_return_state(globals);
    cpu.p |= FLAG_I;
    cpu.pc = static_cast<uint16_t>(get6502memory(addrmask & IRQ_VECTOR) | (get6502memory(addrmask) << 8));
    cpu.irq_busy = 1;
}

void cpu_save_state(StateWriter &out) { state_section_save(out, cpu); }

bool cpu_load_state(StateReader &in, bool apply) { return state_section_load(in, apply, cpu); }
