// The accurate profile's processor: the NMOS 6502 cycle by cycle. Each instruction is
// written as the real part's sequence of bus cycles, one read or write per clock, dummy
// accesses included (the re-read of an unfixed indexed address, the double write of a
// read-modify-write, the stack read of a pull), so a chip register sees every access the
// console's would, and an instruction's cycles are as many as its bus accesses (charged
// from the cycle table, which the conformance test holds to the accesses made).
//
// The opcode handlers are members of a template over the bus, which also says where the
// registers are kept: the machine bus on the globals (RAM and ROM straight from the image,
// everything else through get6502memory/put6502memory) for the plain step loop, a flat,
// recording bus on the globals for the conformance tests, and the fused loop's bus on local
// copies of the registers. All of them come from one grid. The fused loop, which a run
// takes unless --plain-cpu or the debugger's hook asks for the step loop, runs one body per
// opcode (each ending in its own jump to the next) and hands the cycles to the budget and
// the beam in batches, a halted processor's too; every chip access and interrupt entry
// settles the clocks and the registers first, so each happens at the same emulated cycle,
// on the same state, as in the step loop, and a step whose own bytes are not all RAM or ROM
// is the step loop's own.
//
// Interrupts are taken between instructions. An NMI is an edge (nmos6502_nmi latches it);
// the IRQ line is level: POKEY's enabled and pending requests (IRQEN AND NOT IRQST) or a
// request made through irq6502, held until the processor takes it. The poll sees the I flag
// as it was before the last cycle of the instruction: after CLI, SEI and PLP the old I
// decides for one more instruction, and a taken branch that stays in its page delays any
// interrupt by one instruction.
#include "core/cpu/nmos6502.h"

#include "core/bus/memory.h"
#include "core/chips/antic_dma.h"
#include "core/chips/beam.h"
#include "core/chips/pokey.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/opcode_list.h"
#include "core/cpu/wide_register.h"
#include "core/state_io.h"

#include <algorithm>
#include <cstring>
#include <utility>

Nmos6502 nmos6502;
int32_t nmos_access_offset = 0;
std::array<BusCycle, MAX_TRACED_CYCLES> traced_cycles{};

namespace {
constexpr uint16_t STACK_PAGE = 0x0100;
constexpr uint16_t NMI_VECTOR = 0xFFFA;
constexpr uint16_t IRQ_VECTOR = 0xFFFE;
constexpr uint8_t POKEY_IRQ_SOURCES = 0xC7;  // break, keypad and timers 4, 2 and 1
constexpr int32_t HALTED_STEP = 2;            // cycles a halted processor gives the beam per step

// A step's cycles are its opcode's count in nmos_base_cycles plus the cycles that depend
// on the operands: an indexed read that crosses a page, a taken branch and its page
// crossing. The recording bus counts its accesses apart, so the conformance test checks
// that the two agree with the data. The step loop keeps the extra cycles here, the fused
// loop in a local of its own.
int32_t nmos_extra_cycles = 0;
int traced_count = 0;
// The plain step's bus accesses so far: a chip access is told its place in the step.
int32_t step_accesses = 0;

// The chips' side of the bus, kept out of line so the RAM and ROM path stays small.
[[gnu::noinline]] uint8_t chip_read(uint16_t address) { return get6502memory(address); }
[[gnu::noinline]] void chip_write(uint16_t address, uint8_t byte) { put6502memory(address, byte); }

bool irq_line() { return cpu.irq_pending || (pokey.irqen & ~pokey.irqst & POKEY_IRQ_SOURCES); }

// ---- the fused loop's clock batches ----------------------------------------------------
// As in the standard processor's fused loop, the cycles are not given to the budget, the
// beam's two countdowns and the total one step at a time: a batch of steps runs against one
// countdown as long as the first of the three lasts, and the clocks are settled at its end,
// where the beam's event (if one is due) follows as it would have after that step. A chip
// access or an interrupt entry in the middle of a batch settles the steps before it first,
// so the chip sees the clocks as they stand at the start of the step under way, as it
// would in the plain loop, and a new batch starts from the clocks as the access left them.

int32_t batch_left;    // cycles the batch may still run before it must be settled
int32_t batch_length;  // batch_left when the batch began

// Two plain minimums, which the compiler keeps in registers (a minimum of an initialiser
// list goes through the stack); the countdowns are far from overflowing.
[[gnu::always_inline]] inline void start_batch() {
    batch_length = batch_left = std::min(cpu.timer_ticks, std::min(beam.tickstoHSYNC, beam.tickstilldraw) + 1);
}

void add_to_total(int32_t cycles) {
    cpu.total_ticks = static_cast<int32_t>(static_cast<uint32_t>(cpu.total_ticks) + static_cast<uint32_t>(cycles));
}

// The steps of the batch so far given to the clocks, the one under way not among them.
void settle_within_step() {
    const int32_t run = batch_length - batch_left;
    cpu.timer_ticks -= run;
    beam.tickstoHSYNC -= run;
    beam.tickstilldraw -= run;
    add_to_total(run);
    batch_length = batch_left;
}

// The batch's end, after its last step (of `last` cycles): the clocks stand as the plain
// loop leaves them just before the beam's event, and the total takes the last step after it.
[[gnu::always_inline]] inline void settle_batch(int32_t last) {
    const int32_t run = batch_length - batch_left;
    cpu.timer_ticks -= run;
    beam.tickstoHSYNC -= run;
    beam.tickstilldraw -= run;
    add_to_total(run - last);
    if ((beam.tickstoHSYNC | beam.tickstilldraw) < 0) beam_event_due();
    add_to_total(last);
}

[[gnu::noinline]] uint8_t settled_chip_read(uint16_t address) {
    settle_within_step();
    const uint8_t byte = get6502memory(address);
    start_batch();
    return byte;
}

[[gnu::noinline]] void settled_chip_write(uint16_t address, uint8_t byte) {
    settle_within_step();
    put6502memory(address, byte);
    start_batch();
}

// ---- where the registers are kept ------------------------------------------------------
// The handlers are members of Nmos<Bus>, which takes the registers and the bus from Bus.
// The plain step and the conformance runs keep the registers in the globals themselves
// (GlobalRegisters, whose members are the globals); the fused loop keeps copies in locals
// (FusedBus below) and gives them back wherever anything outside the processor can look.
struct GlobalRegisters {
    static constexpr uint8_t &a_reg = ::cpu.a, &x_reg = ::cpu.x, &y_reg = ::cpu.y, &s_reg = ::cpu.s;
    static constexpr uint8_t &flag_reg = ::cpu.p;
    static constexpr uint16_t &pc_reg = ::cpu.pc;
    static constexpr int32_t &extra_cycles = nmos_extra_cycles;
    static constexpr InterruptPoll &last_poll = ::nmos6502.last_poll;
};

// The image by its own name rather than through gameImage, which always points at it: a
// pointer that every chip call could have changed would be fetched again at every access.
struct MachineBus : GlobalRegisters {
    [[gnu::always_inline]] static uint8_t read(uint16_t address) {
        uint8_t region = mapper[address];
        const int32_t at = step_accesses++;
        if (region == REGION_RAM || region == REGION_ROM) [[likely]] return memory5200[address];
        nmos_access_offset = at;
        return chip_read(address);
    }
    [[gnu::always_inline]] static uint8_t fetch_at(uint16_t address) { return read(address); }
    // A read-modify-write's three accesses of RAM: the byte itself, counted as three.
    [[gnu::always_inline]] static uint8_t *modified_ram(uint16_t address) {
        if (mapper[address] != REGION_RAM) return nullptr;
        step_accesses += 3;
        return &memory5200[address];
    }
    [[gnu::always_inline]] static void write(uint16_t address, uint8_t byte) {
        const int32_t at = step_accesses++;
        if (mapper[address] == REGION_RAM) [[likely]] {
            memory5200[address] = byte;
            return;
        }
        nmos_access_offset = at;
        chip_write(address, byte);
    }
};

// The fused loop's registers, in locals the compiler keeps in host registers. A chip access
// gives them back to the globals (with the step's opcode and the clocks settled) and takes
// them again after, as the chip may have looked at them or raised an interrupt.
struct FusedBus {
    Wide<uint8_t> a_reg, x_reg, y_reg;
    uint8_t s_reg, flag_reg;
    Wide<uint16_t> pc_reg;
    int32_t extra_cycles;
    InterruptPoll last_poll;
    uint8_t opcode;
    bool interrupt_seen;  // nmos6502.nmi_requested or the IRQ line, as they stood at the last take()
    // batch_left less one, and less held_back, so that the count goes negative where the
    // batch ends or an interrupt must be looked at before the next step: the subtraction of
    // a step's cycles then sets the flag the one test needs.
    int32_t left_less_one;
    int32_t held_back;  // INTERRUPT_CHECK while an interrupt is seen, else 0
    int32_t cycles;     // cpu.clockticks: the last step's
    int32_t accesses;   // the step's bus accesses so far, the opcode fetch the first

    // More than any batch lasts (it ends at the line's end, at most a line away).
    static constexpr int32_t INTERRUPT_CHECK = 1 << 30;

    [[gnu::always_inline]] void take() {
        a_reg = ::cpu.a, x_reg = ::cpu.x, y_reg = ::cpu.y, s_reg = ::cpu.s, flag_reg = ::cpu.p;
        pc_reg = ::cpu.pc;
        last_poll = ::nmos6502.last_poll;
        opcode = ::opcode;
        cycles = cpu.clockticks;
        interrupt_seen = nmos6502.nmi_requested || irq_line();
        held_back = interrupt_seen ? INTERRUPT_CHECK : 0;
        left_less_one = batch_left - 1 - held_back;
    }
    [[gnu::always_inline]] void give() const {
        ::cpu.a = static_cast<uint8_t>(a_reg), ::cpu.x = static_cast<uint8_t>(x_reg), ::cpu.y = static_cast<uint8_t>(y_reg);
        ::cpu.s = s_reg, ::cpu.p = flag_reg;
        ::cpu.pc = static_cast<uint16_t>(pc_reg);
        ::nmos6502.last_poll = last_poll;
        ::opcode = opcode;
        batch_left = left_less_one + 1 + held_back;
        cpu.clockticks = cycles;
    }
    // The count as it is, for the interrupt check, and held back again after it.
    [[gnu::always_inline]] void release() {
        left_less_one += held_back;
        held_back = 0;
    }
    [[gnu::always_inline]] void hold_back() {
        if (!interrupt_seen || held_back) return;
        held_back = INTERRUPT_CHECK;
        left_less_one -= INTERRUPT_CHECK;
    }
    [[gnu::always_inline]] uint8_t read(uint16_t address) {
        const uint8_t region = mapper[address];
        const int32_t at = accesses++;
        if (region == REGION_RAM || region == REGION_ROM) [[likely]] return memory5200[address];
        give();
        nmos_access_offset = at;
        const uint8_t byte = settled_chip_read(address);
        take();
        return byte;
    }
    // An instruction fetches its opcode and operand before any other access it makes, and
    // the loop runs a step here only where the three bytes from the opcode on are all RAM or
    // ROM (the others go through the step on the globals), so its fetches are the image's bytes.
    [[gnu::always_inline]] uint8_t fetch_at(uint16_t address) {
        ++accesses;
        return memory5200[address];
    }
    [[gnu::always_inline]] uint8_t *modified_ram(uint16_t address) {
        if (mapper[address] != REGION_RAM) return nullptr;
        accesses += 3;
        return &memory5200[address];
    }
    [[gnu::always_inline]] void write(uint16_t address, uint8_t byte) {
        const int32_t at = accesses++;
        if (mapper[address] == REGION_RAM) [[likely]] {
            memory5200[address] = byte;
            return;
        }
        give();
        nmos_access_offset = at;
        settled_chip_write(address, byte);
        take();
    }
};

struct TracedBus : GlobalRegisters {
    static uint8_t read(uint16_t address) {
        uint8_t byte = gameImage[address];
        if (traced_count < MAX_TRACED_CYCLES) traced_cycles[traced_count] = {address, byte, false};
        ++traced_count;
        return byte;
    }
    static uint8_t fetch_at(uint16_t address) { return read(address); }
    static uint8_t *modified_ram(uint16_t) { return nullptr; }  // every access recorded
    static void write(uint16_t address, uint8_t byte) {
        gameImage[address] = byte;
        if (traced_count < MAX_TRACED_CYCLES) traced_cycles[traced_count] = {address, byte, true};
        ++traced_count;
    }
};

// N and Z as a result sets them.
constexpr std::array<uint8_t, 256> nz_flags = [] {
    std::array<uint8_t, 256> flags{};
    for (int v = 0; v < 256; ++v) flags[v] = static_cast<uint8_t>((v & FLAG_N) | (v == 0 ? FLAG_Z : 0));
    return flags;
}();

// B and bit 5 are not stored in the processor; they exist only in a pushed copy.
uint8_t pulled_status(uint8_t byte) { return static_cast<uint8_t>((byte & ~FLAG_B) | FLAG_G); }

// ---- the instructions, bus cycle by bus cycle ------------------------------------------

enum class Mode : uint8_t { imm, zp, zpx, zpy, abs, absx, absy, indx, indy };
enum class Access : uint8_t { read, write, modify };

// Every handler and its helpers inlined: the fused loop's registers are members of its one
// local processor, and a call that was not inlined would keep them in memory throughout.
template <class Bus>
struct Nmos : Bus {
    using Bus::a_reg, Bus::x_reg, Bus::y_reg, Bus::s_reg, Bus::flag_reg, Bus::pc_reg;
    using Bus::extra_cycles, Bus::last_poll;
    using StepFn = void (Nmos::*)();

    // ---- status ----------------------------------------------------------------------------

    [[gnu::always_inline]] void set_flag(uint8_t mask, bool on) {
        flag_reg = on ? (flag_reg | mask) : (flag_reg & ~mask);
    }

    [[gnu::always_inline]] void set_nz(uint8_t result) { flag_reg = (flag_reg & ~(FLAG_N | FLAG_Z)) | nz_flags[result]; }


    // ---- arithmetic ------------------------------------------------------------------------

    // In decimal mode the NMOS part takes Z from the binary sum, N and V from the sum after
    // the low digit's correction, and C from the corrected high digit; invalid digits are
    // corrected by the same rule, which is what gives their well-known odd results.
    [[gnu::always_inline]] void add_with_carry(uint8_t operand) {
        unsigned carry = flag_reg & FLAG_C;
        unsigned binary = a_reg + operand + carry;
        if (!(flag_reg & FLAG_D)) {
            set_flag(FLAG_V, (~(a_reg ^ operand) & (a_reg ^ binary) & 0x80) != 0);
            set_flag(FLAG_C, binary > 0xFF);
            a_reg = static_cast<uint8_t>(binary);
            set_nz(a_reg);
            return;
        }
        unsigned low = (a_reg & 0x0F) + (operand & 0x0F) + carry;
        if (low > 0x09) low += 0x06;
        unsigned high = (a_reg >> 4) + (operand >> 4) + (low > 0x0F ? 1 : 0);
        set_flag(FLAG_Z, (binary & 0xFF) == 0);
        set_flag(FLAG_N, (high & 0x08) != 0);
        set_flag(FLAG_V, (((high << 4) ^ a_reg) & ~(a_reg ^ operand) & 0x80) != 0);
        if (high > 0x09) high += 0x06;
        set_flag(FLAG_C, high > 0x0F);
        a_reg = static_cast<uint8_t>((high << 4) | (low & 0x0F));
    }

    // Decimal subtraction sets every flag from the binary difference; only A is corrected.
    [[gnu::always_inline]] void subtract_with_borrow(uint8_t operand) {
        int borrow = (flag_reg & FLAG_C) ? 0 : 1;
        int binary = a_reg - operand - borrow;
        set_flag(FLAG_V, ((a_reg ^ operand) & (a_reg ^ binary) & 0x80) != 0);
        set_flag(FLAG_C, binary >= 0);
        set_nz(static_cast<uint8_t>(binary));
        if (!(flag_reg & FLAG_D)) {
            a_reg = static_cast<uint8_t>(binary);
            return;
        }
        int low = (a_reg & 0x0F) - (operand & 0x0F) - borrow;
        int high = (a_reg >> 4) - (operand >> 4);
        if (low & 0x10) {
            low -= 0x06;
            --high;
        }
        if (high & 0x10) high -= 0x06;
        a_reg = static_cast<uint8_t>(((high << 4) & 0xF0) | (low & 0x0F));
    }

    [[gnu::always_inline]] void compare(uint8_t reg, uint8_t operand) {
        set_flag(FLAG_C, reg >= operand);
        set_nz(static_cast<uint8_t>(reg - operand));
    }

    // ---- operations on a value read (read instructions) -------------------------------------

    [[gnu::always_inline]] void op_lda(uint8_t v) { set_nz(a_reg = v); }
    [[gnu::always_inline]] void op_ldx(uint8_t v) { set_nz(x_reg = v); }
    [[gnu::always_inline]] void op_ldy(uint8_t v) { set_nz(y_reg = v); }
    [[gnu::always_inline]] void op_lax(uint8_t v) { set_nz(a_reg = x_reg = v); }
    [[gnu::always_inline]] void op_ora(uint8_t v) { set_nz(a_reg |= v); }
    [[gnu::always_inline]] void op_and(uint8_t v) { set_nz(a_reg &= v); }
    [[gnu::always_inline]] void op_eor(uint8_t v) { set_nz(a_reg ^= v); }
    [[gnu::always_inline]] void op_adc(uint8_t v) { add_with_carry(v); }
    [[gnu::always_inline]] void op_sbc(uint8_t v) { subtract_with_borrow(v); }
    [[gnu::always_inline]] void op_cmp(uint8_t v) { compare(a_reg, v); }
    [[gnu::always_inline]] void op_cpx(uint8_t v) { compare(x_reg, v); }
    [[gnu::always_inline]] void op_cpy(uint8_t v) { compare(y_reg, v); }
    [[gnu::always_inline]] void op_nop(uint8_t) {}

    [[gnu::always_inline]] void op_bit(uint8_t v) {
        set_flag(FLAG_Z, (a_reg & v) == 0);
        flag_reg = (flag_reg & ~(FLAG_N | FLAG_V)) | (v & (FLAG_N | FLAG_V));
    }

    [[gnu::always_inline]] void op_anc(uint8_t v) {
        set_nz(a_reg &= v);
        set_flag(FLAG_C, (a_reg & 0x80) != 0);
    }

    [[gnu::always_inline]] void op_alr(uint8_t v) {
        a_reg &= v;
        set_flag(FLAG_C, (a_reg & 0x01) != 0);
        set_nz(a_reg >>= 1);
    }

    // AND then ROR, with C and V taken from the adder's view of the result; in decimal mode
    // the flags come from the binary steps and each digit is corrected like an addition's.
    [[gnu::always_inline]] void op_arr(uint8_t v) {
        uint8_t masked = a_reg & v;
        uint8_t result = static_cast<uint8_t>((masked >> 1) | ((flag_reg & FLAG_C) << 7));
        if (!(flag_reg & FLAG_D)) {
            set_nz(a_reg = result);
            set_flag(FLAG_C, (result & 0x40) != 0);
            set_flag(FLAG_V, (((result >> 6) ^ (result >> 5)) & 1) != 0);
            return;
        }
        set_nz(result);
        set_flag(FLAG_V, ((masked ^ result) & 0x40) != 0);
        if ((masked & 0x0F) + (masked & 0x01) > 0x05) result = static_cast<uint8_t>((result & 0xF0) | ((result + 0x06) & 0x0F));
        bool carry = (masked & 0xF0) + (masked & 0x10) > 0x50;
        if (carry) result = static_cast<uint8_t>(result + 0x60);
        set_flag(FLAG_C, carry);
        a_reg = result;
    }

    // The unstable immediates: the part ORs A with a chip-dependent constant first; $EE is
    // what the public single-step data records.
    static constexpr uint8_t UNSTABLE_MAGIC = 0xEE;
    [[gnu::always_inline]] void op_ane(uint8_t v) { set_nz(a_reg = (a_reg | UNSTABLE_MAGIC) & x_reg & v); }
    [[gnu::always_inline]] void op_lxa(uint8_t v) { set_nz(a_reg = x_reg = (a_reg | UNSTABLE_MAGIC) & v); }

    [[gnu::always_inline]] void op_sbx(uint8_t v) {
        uint8_t both = a_reg & x_reg;
        set_flag(FLAG_C, both >= v);
        set_nz(x_reg = static_cast<uint8_t>(both - v));
    }

    [[gnu::always_inline]] void op_las(uint8_t v) { set_nz(a_reg = x_reg = s_reg = v & s_reg); }

    // ---- operations that give a new value (read-modify-write) ------------------------------

    [[gnu::always_inline]] uint8_t op_asl(uint8_t v) {
        set_flag(FLAG_C, (v & 0x80) != 0);
        v = static_cast<uint8_t>(v << 1);
        set_nz(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_lsr(uint8_t v) {
        set_flag(FLAG_C, (v & 0x01) != 0);
        v >>= 1;
        set_nz(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_rol(uint8_t v) {
        uint8_t carry = flag_reg & FLAG_C;
        set_flag(FLAG_C, (v & 0x80) != 0);
        v = static_cast<uint8_t>((v << 1) | carry);
        set_nz(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_ror(uint8_t v) {
        uint8_t carry = flag_reg & FLAG_C;
        set_flag(FLAG_C, (v & 0x01) != 0);
        v = static_cast<uint8_t>((v >> 1) | (carry << 7));
        set_nz(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_inc(uint8_t v) {
        set_nz(++v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_dec(uint8_t v) {
        set_nz(--v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_slo(uint8_t v) {
        v = op_asl(v);
        op_ora(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_rla(uint8_t v) {
        v = op_rol(v);
        op_and(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_sre(uint8_t v) {
        v = op_lsr(v);
        op_eor(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_rra(uint8_t v) {
        v = op_ror(v);
        add_with_carry(v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_dcp(uint8_t v) {
        --v;
        compare(a_reg, v);
        return v;
    }

    [[gnu::always_inline]] uint8_t op_isc(uint8_t v) {
        ++v;
        subtract_with_borrow(v);
        return v;
    }

    // ---- values stored ---------------------------------------------------------------------

    [[gnu::always_inline]] uint8_t value_a() { return a_reg; }
    [[gnu::always_inline]] uint8_t value_x() { return x_reg; }
    [[gnu::always_inline]] uint8_t value_y() { return y_reg; }
    [[gnu::always_inline]] uint8_t value_ax() { return a_reg & x_reg; }

    // ---- implied operations ----------------------------------------------------------------

    [[gnu::always_inline]] void op_clc() { set_flag(FLAG_C, false); }
    [[gnu::always_inline]] void op_sec() { set_flag(FLAG_C, true); }
    [[gnu::always_inline]] void op_cld() { set_flag(FLAG_D, false); }
    [[gnu::always_inline]] void op_sed() { set_flag(FLAG_D, true); }
    [[gnu::always_inline]] void op_clv() { set_flag(FLAG_V, false); }

    [[gnu::always_inline]] void op_cli() {
        last_poll = (flag_reg & FLAG_I) ? InterruptPoll::old_i_set : InterruptPoll::old_i_clear;
        set_flag(FLAG_I, false);
    }

    [[gnu::always_inline]] void op_sei() {
        last_poll = (flag_reg & FLAG_I) ? InterruptPoll::old_i_set : InterruptPoll::old_i_clear;
        set_flag(FLAG_I, true);
    }

    [[gnu::always_inline]] void op_inx() { set_nz(++x_reg); }
    [[gnu::always_inline]] void op_iny() { set_nz(++y_reg); }
    [[gnu::always_inline]] void op_dex() { set_nz(--x_reg); }
    [[gnu::always_inline]] void op_dey() { set_nz(--y_reg); }
    [[gnu::always_inline]] void op_tax() { set_nz(x_reg = a_reg); }
    [[gnu::always_inline]] void op_tay() { set_nz(y_reg = a_reg); }
    [[gnu::always_inline]] void op_txa() { set_nz(a_reg = x_reg); }
    [[gnu::always_inline]] void op_tya() { set_nz(a_reg = y_reg); }
    [[gnu::always_inline]] void op_tsx() { set_nz(x_reg = s_reg); }
    [[gnu::always_inline]] void op_txs() { s_reg = x_reg; }
    [[gnu::always_inline]] void op_none() {}

    // ---- conditions of the branches --------------------------------------------------------

    [[gnu::always_inline]] bool if_plus() { return !(flag_reg & FLAG_N); }
    [[gnu::always_inline]] bool if_minus() { return flag_reg & FLAG_N; }
    [[gnu::always_inline]] bool if_overflow_clear() { return !(flag_reg & FLAG_V); }
    [[gnu::always_inline]] bool if_overflow_set() { return flag_reg & FLAG_V; }
    [[gnu::always_inline]] bool if_carry_clear() { return !(flag_reg & FLAG_C); }
    [[gnu::always_inline]] bool if_carry_set() { return flag_reg & FLAG_C; }
    [[gnu::always_inline]] bool if_not_equal() { return !(flag_reg & FLAG_Z); }
    [[gnu::always_inline]] bool if_equal() { return flag_reg & FLAG_Z; }

    [[gnu::always_inline]] uint8_t fetch() { return Bus::fetch_at(pc_reg++); }

    // A read of one of the three bytes from the opcode on that is not a fetch (the dummy read
    // of the byte after a one-byte opcode, JSR's high byte): on every bus as a fetch is.
    [[gnu::always_inline]] uint8_t read_step_byte(uint16_t address) { return Bus::fetch_at(address); }

    [[gnu::always_inline]] uint16_t fetch_word() {
        uint8_t low = fetch();
        return static_cast<uint16_t>(low | (fetch() << 8));
    }

    [[gnu::always_inline]] void push(uint8_t byte) {
        Bus::write(STACK_PAGE + s_reg, byte);
        --s_reg;
    }

    [[gnu::always_inline]] uint8_t pull() {
        ++s_reg;
        return Bus::read(STACK_PAGE + s_reg);
    }

    // Indexing carries into the high byte one cycle late: the part first reads the address
    // with only the low byte indexed, and reads or writes the right one a cycle later.
    // A read that did not cross a page keeps the first read and saves the cycle.
    template <Access K>
    [[gnu::always_inline]] uint16_t indexed(uint16_t base, uint8_t index) {
        uint16_t address = static_cast<uint16_t>(base + index);
        if (K != Access::read) {
            Bus::read((base & 0xFF00) | (address & 0x00FF));
        } else if ((base ^ address) & 0xFF00) {
            Bus::read((base & 0xFF00) | (address & 0x00FF));
            ++extra_cycles;
        }
        return address;
    }

    [[gnu::always_inline]] uint16_t zero_page_pointer(uint8_t pointer) {
        uint8_t low = Bus::read(pointer);
        return static_cast<uint16_t>(low | (Bus::read(static_cast<uint8_t>(pointer + 1)) << 8));
    }

    template <Mode M, Access K>
    [[gnu::always_inline]] uint16_t effective_address() {
        if constexpr (M == Mode::imm) {
            return pc_reg++;
        } else if constexpr (M == Mode::zp) {
            return fetch();
        } else if constexpr (M == Mode::zpx || M == Mode::zpy) {
            uint8_t base = fetch();
            Bus::read(base);
            return static_cast<uint8_t>(base + (M == Mode::zpx ? x_reg : y_reg));
        } else if constexpr (M == Mode::abs) {
            return fetch_word();
        } else if constexpr (M == Mode::absx) {
            return indexed<K>(fetch_word(), x_reg);
        } else if constexpr (M == Mode::absy) {
            return indexed<K>(fetch_word(), y_reg);
        } else if constexpr (M == Mode::indx) {
            uint8_t pointer = fetch();
            Bus::read(pointer);
            return zero_page_pointer(static_cast<uint8_t>(pointer + x_reg));
        } else {
            return indexed<K>(zero_page_pointer(fetch()), y_reg);
        }
    }

    template <Mode M, void (Nmos::*Op)(uint8_t)>
    [[gnu::always_inline]] void read_op() {
        (this->*Op)(Bus::read(effective_address<M, Access::read>()));
    }

    template <Mode M, uint8_t (Nmos::*Value)()>
    [[gnu::always_inline]] void write_op() {
        uint16_t address = effective_address<M, Access::write>();
        Bus::write(address, (this->*Value)());
    }

    // The unchanged byte is written back while the new one is computed. On RAM, which no
    // access can tell apart, the three accesses are the one change of the byte.
    template <Mode M, uint8_t (Nmos::*Op)(uint8_t)>
    [[gnu::always_inline]] void modify_op() {
        uint16_t address = effective_address<M, Access::modify>();
        if (uint8_t *ram = Bus::modified_ram(address)) [[likely]] {
            *ram = (this->*Op)(*ram);
            return;
        }
        uint8_t byte = Bus::read(address);
        Bus::write(address, byte);
        Bus::write(address, (this->*Op)(byte));
    }

    template <uint8_t (Nmos::*Op)(uint8_t)>
    [[gnu::always_inline]] void accumulator_op() {
        read_step_byte(pc_reg);
        a_reg = (this->*Op)(a_reg);
    }

    template <void (Nmos::*Op)()>
    [[gnu::always_inline]] void implied_op() {
        read_step_byte(pc_reg);
        (this->*Op)();
    }

    // SHA, SHX, SHY and TAS store a register AND (the high byte of the address + 1). On
    // the real part a carry into the high byte makes the stored value the address's high
    // byte and the result varies between chips; this follows the public single-step
    // data, which writes the right address and takes the high byte after the carry.
    template <Mode M, uint8_t (Nmos::*Value)()>
    [[gnu::always_inline]] void high_and_store() {
        uint16_t base;
        uint8_t index;
        if constexpr (M == Mode::indy) {
            base = zero_page_pointer(fetch());
            index = y_reg;
        } else {
            base = fetch_word();
            index = M == Mode::absx ? x_reg : y_reg;
        }
        uint16_t address = indexed<Access::write>(base, index);
        Bus::write(address, (this->*Value)() & static_cast<uint8_t>((address >> 8) + 1));
    }

    // The undocumented absolute NOPs as the public single-step data records them: the
    // absolute one reads nothing after its operand, the indexed one reads the address with
    // only the low byte indexed and never a fixed-up one, so both cost a cycle less than
    // the documented timing tables give.
    [[gnu::always_inline]] void nop_absolute() { fetch_word(); }

    [[gnu::always_inline]] void nop_absolute_x() {
        uint16_t base = fetch_word();
        Bus::read((base & 0xFF00) | ((base + x_reg) & 0x00FF));
    }

    template <bool (Nmos::*Condition)()>
    [[gnu::always_inline]] void branch() {
        int8_t offset = static_cast<int8_t>(fetch());
        if (!(this->*Condition)()) return;
        read_step_byte(pc_reg);
        uint16_t target = static_cast<uint16_t>(pc_reg + offset);
        if ((target ^ pc_reg) & 0xFF00) [[unlikely]] {
            Bus::read((pc_reg & 0xFF00) | (target & 0x00FF));
            extra_cycles += 2;
        } else {
            extra_cycles += 1;
            last_poll = InterruptPoll::skipped;
        }
        pc_reg = target;
    }

    [[gnu::always_inline]] void jmp_absolute() { pc_reg = fetch_word(); }

    // The pointer's high byte is read from the same page: JMP ($10FF) takes it from $1000.
    [[gnu::always_inline]] void jmp_indirect() {
        uint16_t pointer = fetch_word();
        uint8_t low = Bus::read(pointer);
        uint8_t high = Bus::read((pointer & 0xFF00) | ((pointer + 1) & 0x00FF));
        pc_reg = static_cast<uint16_t>(low | (high << 8));
    }

    [[gnu::always_inline]] void jsr() {
        uint8_t low = fetch();
        Bus::read(STACK_PAGE + s_reg);
        push(static_cast<uint8_t>(pc_reg >> 8));
        push(static_cast<uint8_t>(pc_reg & 0xFF));
        uint8_t high = read_step_byte(pc_reg);
        pc_reg = static_cast<uint16_t>(low | (high << 8));
    }

    [[gnu::always_inline]] void rts() {
        read_step_byte(pc_reg);
        Bus::read(STACK_PAGE + s_reg);
        uint8_t low = pull();
        uint8_t high = pull();
        pc_reg = static_cast<uint16_t>(low | (high << 8));
        Bus::read(pc_reg++);
    }

    [[gnu::always_inline]] void rti() {
        read_step_byte(pc_reg);
        Bus::read(STACK_PAGE + s_reg);
        flag_reg = pulled_status(pull());
        uint8_t low = pull();
        uint8_t high = pull();
        pc_reg = static_cast<uint16_t>(low | (high << 8));
        cpu.nmi_busy = 0;
        cpu.irq_busy = 0;
    }

    [[gnu::always_inline]] void brk() {
        fetch();
        push(static_cast<uint8_t>(pc_reg >> 8));
        push(static_cast<uint8_t>(pc_reg & 0xFF));
        push(flag_reg | FLAG_B | FLAG_G);
        flag_reg |= FLAG_I;
        uint8_t low = Bus::read(IRQ_VECTOR);
        pc_reg = static_cast<uint16_t>(low | (Bus::read(IRQ_VECTOR + 1) << 8));
    }

    [[gnu::always_inline]] void pha() {
        read_step_byte(pc_reg);
        push(a_reg);
    }

    [[gnu::always_inline]] void php() {
        read_step_byte(pc_reg);
        push(flag_reg | FLAG_B | FLAG_G);
    }

    [[gnu::always_inline]] void pla() {
        read_step_byte(pc_reg);
        Bus::read(STACK_PAGE + s_reg);
        set_nz(a_reg = pull());
    }

    [[gnu::always_inline]] void plp() {
        read_step_byte(pc_reg);
        Bus::read(STACK_PAGE + s_reg);
        last_poll = (flag_reg & FLAG_I) ? InterruptPoll::old_i_set : InterruptPoll::old_i_clear;
        flag_reg = pulled_status(pull());
    }

    // TAS: S = A AND X, then stored like SHA.
    [[gnu::always_inline]] void tas() {
        s_reg = a_reg & x_reg;
        high_and_store<Mode::absy, &Nmos::value_ax>();
    }

    // The processor stops with its address bus on the opcode's neighbour; only a reset
    // restarts it. cpu.pc is left on the opcode so the monitor shows where it stopped.
    [[gnu::always_inline]] void jam() {
        read_step_byte(pc_reg);
        --pc_reg;
        nmos6502.halted = true;
    }

    // An interrupt entry: two reads of the next opcode's address (not taken), the three
    // pushes with B clear, then the vector.
    [[gnu::always_inline]] void enter_interrupt(uint16_t vector) {
        Bus::read(pc_reg);
        Bus::read(pc_reg);
        push(static_cast<uint8_t>(pc_reg >> 8));
        push(static_cast<uint8_t>(pc_reg & 0xFF));
        push((flag_reg & ~FLAG_B) | FLAG_G);
        flag_reg |= FLAG_I;
        uint8_t low = Bus::read(vector);
        pc_reg = static_cast<uint16_t>(low | (Bus::read(vector + 1) << 8));
    }

    template <Mode M, void (Nmos::*Op)(uint8_t)> static constexpr StepFn R = &Nmos::read_op<M, Op>;
    template <Mode M, uint8_t (Nmos::*V)()> static constexpr StepFn W = &Nmos::write_op<M, V>;
    template <Mode M, uint8_t (Nmos::*Op)(uint8_t)> static constexpr StepFn RMW = &Nmos::modify_op<M, Op>;
    template <uint8_t (Nmos::*Op)(uint8_t)> static constexpr StepFn ACC = &Nmos::accumulator_op<Op>;
    template <void (Nmos::*Op)()> static constexpr StepFn IMP = &Nmos::implied_op<Op>;
    template <bool (Nmos::*C)()> static constexpr StepFn BR = &Nmos::branch<C>;

    static constexpr Mode imm = Mode::imm, zp = Mode::zp, zpx = Mode::zpx, zpy = Mode::zpy, abl = Mode::abs,
                          abx = Mode::absx, aby = Mode::absy, inx = Mode::indx, iny = Mode::indy;
    static constexpr StepFn JAM = &Nmos::jam, NOP = IMP<&Nmos::op_none>;

    // clang-format off
    static constexpr std::array<StepFn, 256> table = {
//   x0                  x1                  x2                  x3                  x4                  x5                  x6                  x7                  x8                  x9                  xA                  xB                  xC                  xD                  xE                  xF
/*0x*/&Nmos::brk,               R<inx,&Nmos::op_ora>,      JAM,                RMW<inx,&Nmos::op_slo>,    R<zp,&Nmos::op_nop>,       R<zp,&Nmos::op_ora>,       RMW<zp,&Nmos::op_asl>,     RMW<zp,&Nmos::op_slo>,     &Nmos::php,                R<imm,&Nmos::op_ora>,      ACC<&Nmos::op_asl>,        R<imm,&Nmos::op_anc>,      &Nmos::nop_absolute,      R<abl,&Nmos::op_ora>,      RMW<abl,&Nmos::op_asl>,    RMW<abl,&Nmos::op_slo>,
/*1x*/BR<&Nmos::if_plus>,       R<iny,&Nmos::op_ora>,      JAM,                RMW<iny,&Nmos::op_slo>,    R<zpx,&Nmos::op_nop>,      R<zpx,&Nmos::op_ora>,      RMW<zpx,&Nmos::op_asl>,    RMW<zpx,&Nmos::op_slo>,    IMP<&Nmos::op_clc>,        R<aby,&Nmos::op_ora>,      NOP,                RMW<aby,&Nmos::op_slo>,    &Nmos::nop_absolute_x,      R<abx,&Nmos::op_ora>,      RMW<abx,&Nmos::op_asl>,    RMW<abx,&Nmos::op_slo>,
/*2x*/&Nmos::jsr,               R<inx,&Nmos::op_and>,      JAM,                RMW<inx,&Nmos::op_rla>,    R<zp,&Nmos::op_bit>,       R<zp,&Nmos::op_and>,       RMW<zp,&Nmos::op_rol>,     RMW<zp,&Nmos::op_rla>,     &Nmos::plp,                R<imm,&Nmos::op_and>,      ACC<&Nmos::op_rol>,        R<imm,&Nmos::op_anc>,      R<abl,&Nmos::op_bit>,      R<abl,&Nmos::op_and>,      RMW<abl,&Nmos::op_rol>,    RMW<abl,&Nmos::op_rla>,
/*3x*/BR<&Nmos::if_minus>,      R<iny,&Nmos::op_and>,      JAM,                RMW<iny,&Nmos::op_rla>,    R<zpx,&Nmos::op_nop>,      R<zpx,&Nmos::op_and>,      RMW<zpx,&Nmos::op_rol>,    RMW<zpx,&Nmos::op_rla>,    IMP<&Nmos::op_sec>,        R<aby,&Nmos::op_and>,      NOP,                RMW<aby,&Nmos::op_rla>,    &Nmos::nop_absolute_x,      R<abx,&Nmos::op_and>,      RMW<abx,&Nmos::op_rol>,    RMW<abx,&Nmos::op_rla>,
/*4x*/&Nmos::rti,               R<inx,&Nmos::op_eor>,      JAM,                RMW<inx,&Nmos::op_sre>,    R<zp,&Nmos::op_nop>,       R<zp,&Nmos::op_eor>,       RMW<zp,&Nmos::op_lsr>,     RMW<zp,&Nmos::op_sre>,     &Nmos::pha,                R<imm,&Nmos::op_eor>,      ACC<&Nmos::op_lsr>,        R<imm,&Nmos::op_alr>,      &Nmos::jmp_absolute,       R<abl,&Nmos::op_eor>,      RMW<abl,&Nmos::op_lsr>,    RMW<abl,&Nmos::op_sre>,
/*5x*/BR<&Nmos::if_overflow_clear>,R<iny,&Nmos::op_eor>,   JAM,                RMW<iny,&Nmos::op_sre>,    R<zpx,&Nmos::op_nop>,      R<zpx,&Nmos::op_eor>,      RMW<zpx,&Nmos::op_lsr>,    RMW<zpx,&Nmos::op_sre>,    IMP<&Nmos::op_cli>,        R<aby,&Nmos::op_eor>,      NOP,                RMW<aby,&Nmos::op_sre>,    &Nmos::nop_absolute_x,      R<abx,&Nmos::op_eor>,      RMW<abx,&Nmos::op_lsr>,    RMW<abx,&Nmos::op_sre>,
/*6x*/&Nmos::rts,               R<inx,&Nmos::op_adc>,      JAM,                RMW<inx,&Nmos::op_rra>,    R<zp,&Nmos::op_nop>,       R<zp,&Nmos::op_adc>,       RMW<zp,&Nmos::op_ror>,     RMW<zp,&Nmos::op_rra>,     &Nmos::pla,                R<imm,&Nmos::op_adc>,      ACC<&Nmos::op_ror>,        R<imm,&Nmos::op_arr>,      &Nmos::jmp_indirect,       R<abl,&Nmos::op_adc>,      RMW<abl,&Nmos::op_ror>,    RMW<abl,&Nmos::op_rra>,
/*7x*/BR<&Nmos::if_overflow_set>,R<iny,&Nmos::op_adc>,     JAM,                RMW<iny,&Nmos::op_rra>,    R<zpx,&Nmos::op_nop>,      R<zpx,&Nmos::op_adc>,      RMW<zpx,&Nmos::op_ror>,    RMW<zpx,&Nmos::op_rra>,    IMP<&Nmos::op_sei>,        R<aby,&Nmos::op_adc>,      NOP,                RMW<aby,&Nmos::op_rra>,    &Nmos::nop_absolute_x,      R<abx,&Nmos::op_adc>,      RMW<abx,&Nmos::op_ror>,    RMW<abx,&Nmos::op_rra>,
/*8x*/R<imm,&Nmos::op_nop>,     W<inx,&Nmos::value_a>,     R<imm,&Nmos::op_nop>,      W<inx,&Nmos::value_ax>,    W<zp,&Nmos::value_y>,      W<zp,&Nmos::value_a>,      W<zp,&Nmos::value_x>,      W<zp,&Nmos::value_ax>,     IMP<&Nmos::op_dey>,        R<imm,&Nmos::op_nop>,      IMP<&Nmos::op_txa>,        R<imm,&Nmos::op_ane>,      W<abl,&Nmos::value_y>,     W<abl,&Nmos::value_a>,     W<abl,&Nmos::value_x>,     W<abl,&Nmos::value_ax>,
/*9x*/BR<&Nmos::if_carry_clear>,W<iny,&Nmos::value_a>,     JAM,                &Nmos::high_and_store<iny,&Nmos::value_ax>,W<zpx,&Nmos::value_y>,W<zpx,&Nmos::value_a>,  W<zpy,&Nmos::value_x>,     W<zpy,&Nmos::value_ax>,    IMP<&Nmos::op_tya>,        W<aby,&Nmos::value_a>,     IMP<&Nmos::op_txs>,        &Nmos::tas,                &Nmos::high_and_store<abx,&Nmos::value_y>,W<abx,&Nmos::value_a>,&Nmos::high_and_store<aby,&Nmos::value_x>,&Nmos::high_and_store<aby,&Nmos::value_ax>,
/*Ax*/R<imm,&Nmos::op_ldy>,     R<inx,&Nmos::op_lda>,      R<imm,&Nmos::op_ldx>,      R<inx,&Nmos::op_lax>,      R<zp,&Nmos::op_ldy>,       R<zp,&Nmos::op_lda>,       R<zp,&Nmos::op_ldx>,       R<zp,&Nmos::op_lax>,       IMP<&Nmos::op_tay>,        R<imm,&Nmos::op_lda>,      IMP<&Nmos::op_tax>,        R<imm,&Nmos::op_lxa>,      R<abl,&Nmos::op_ldy>,      R<abl,&Nmos::op_lda>,      R<abl,&Nmos::op_ldx>,      R<abl,&Nmos::op_lax>,
/*Bx*/BR<&Nmos::if_carry_set>,  R<iny,&Nmos::op_lda>,      JAM,                R<iny,&Nmos::op_lax>,      R<zpx,&Nmos::op_ldy>,      R<zpx,&Nmos::op_lda>,      R<zpy,&Nmos::op_ldx>,      R<zpy,&Nmos::op_lax>,      IMP<&Nmos::op_clv>,        R<aby,&Nmos::op_lda>,      IMP<&Nmos::op_tsx>,        R<aby,&Nmos::op_las>,      R<abx,&Nmos::op_ldy>,      R<abx,&Nmos::op_lda>,      R<aby,&Nmos::op_ldx>,      R<aby,&Nmos::op_lax>,
/*Cx*/R<imm,&Nmos::op_cpy>,     R<inx,&Nmos::op_cmp>,      R<imm,&Nmos::op_nop>,      RMW<inx,&Nmos::op_dcp>,    R<zp,&Nmos::op_cpy>,       R<zp,&Nmos::op_cmp>,       RMW<zp,&Nmos::op_dec>,     RMW<zp,&Nmos::op_dcp>,     IMP<&Nmos::op_iny>,        R<imm,&Nmos::op_cmp>,      IMP<&Nmos::op_dex>,        R<imm,&Nmos::op_sbx>,      R<abl,&Nmos::op_cpy>,      R<abl,&Nmos::op_cmp>,      RMW<abl,&Nmos::op_dec>,    RMW<abl,&Nmos::op_dcp>,
/*Dx*/BR<&Nmos::if_not_equal>,  R<iny,&Nmos::op_cmp>,      JAM,                RMW<iny,&Nmos::op_dcp>,    R<zpx,&Nmos::op_nop>,      R<zpx,&Nmos::op_cmp>,      RMW<zpx,&Nmos::op_dec>,    RMW<zpx,&Nmos::op_dcp>,    IMP<&Nmos::op_cld>,        R<aby,&Nmos::op_cmp>,      NOP,                RMW<aby,&Nmos::op_dcp>,    &Nmos::nop_absolute_x,      R<abx,&Nmos::op_cmp>,      RMW<abx,&Nmos::op_dec>,    RMW<abx,&Nmos::op_dcp>,
/*Ex*/R<imm,&Nmos::op_cpx>,     R<inx,&Nmos::op_sbc>,      R<imm,&Nmos::op_nop>,      RMW<inx,&Nmos::op_isc>,    R<zp,&Nmos::op_cpx>,       R<zp,&Nmos::op_sbc>,       RMW<zp,&Nmos::op_inc>,     RMW<zp,&Nmos::op_isc>,     IMP<&Nmos::op_inx>,        R<imm,&Nmos::op_sbc>,      NOP,                R<imm,&Nmos::op_sbc>,      R<abl,&Nmos::op_cpx>,      R<abl,&Nmos::op_sbc>,      RMW<abl,&Nmos::op_inc>,    RMW<abl,&Nmos::op_isc>,
/*Fx*/BR<&Nmos::if_equal>,      R<iny,&Nmos::op_sbc>,      JAM,                RMW<iny,&Nmos::op_isc>,    R<zpx,&Nmos::op_nop>,      R<zpx,&Nmos::op_sbc>,      RMW<zpx,&Nmos::op_inc>,    RMW<zpx,&Nmos::op_isc>,    IMP<&Nmos::op_sed>,        R<aby,&Nmos::op_sbc>,      NOP,                RMW<aby,&Nmos::op_isc>,    &Nmos::nop_absolute_x,      R<abx,&Nmos::op_sbc>,      RMW<abx,&Nmos::op_inc>,    RMW<abx,&Nmos::op_isc>,
    };
    // clang-format on

    // The table as plain functions, for a bus whose registers are the globals: each makes
    // its own (empty) processor and runs the opcode's handler on it.
    template <int Op>
    static void on_globals() {
        Nmos nmos;
        (nmos.*table[Op])();
    }
    static constexpr std::array<void (*)(), 256> global_table = []<size_t... Op>(std::index_sequence<Op...>) {
        return std::array<void (*)(), 256>{&on_globals<Op>...};
    }(std::make_index_sequence<256>{});
};

constexpr int32_t INTERRUPT_ENTRY_CYCLES = 7;

// ---- interrupt polling -----------------------------------------------------------------

// Whether the poll at the end of the last step lets the I flag through.
[[gnu::always_inline]] inline bool irq_unmasked(InterruptPoll poll, uint8_t flags) {
    switch (poll) {
    case InterruptPoll::old_i_clear:
        return true;
    case InterruptPoll::old_i_set:
        return false;
    default:
        return !(flags & FLAG_I);
    }
}

bool irq_unmasked() { return irq_unmasked(nmos6502.last_poll, cpu.p); }

// The processors on the globals: the plain step's and the conformance runs'.
Nmos<MachineBus> machine_cpu;
Nmos<TracedBus> traced_cpu;

// Takes a waiting interrupt if the last poll saw it; NMI goes first. On the globals.
template <class Bus>
[[gnu::noinline]] bool take_interrupt(Nmos<Bus> &nmos) {
    if (nmos6502.last_poll == InterruptPoll::skipped) return false;
    if (nmos6502.nmi_requested) {
        nmos6502.nmi_requested = false;
        nmos.enter_interrupt(NMI_VECTOR);
        cpu.nmi_busy = 1;
        return true;
    }
    if (irq_line() && irq_unmasked()) {
        cpu.irq_pending = 0;
        nmos.enter_interrupt(IRQ_VECTOR);
        cpu.irq_busy = 1;
        return true;
    }
    return false;
}

// One step, a waiting interrupt's entry or one instruction; returns its cycles. The poll
// state describes the step just finished, so it is cleared before the next one.
template <class Bus>
[[gnu::always_inline]] inline int32_t run_step(Nmos<Bus> &nmos) {
    if ((nmos6502.nmi_requested || irq_line()) && take_interrupt(nmos)) {
        nmos6502.last_poll = InterruptPoll::normal;
        return INTERRUPT_ENTRY_CYCLES;
    }
    nmos6502.last_poll = InterruptPoll::normal;
    nmos_extra_cycles = 0;
    step_accesses = 0;
    const uint8_t fetched = nmos.fetch();
    opcode = fetched;
    Nmos<Bus>::global_table[fetched]();
    return nmos_base_cycles[fetched] + nmos_extra_cycles;
}

[[gnu::always_inline]] inline void step_with_beam() {
    cpu.clockticks = nmos6502.halted ? HALTED_STEP : run_step(machine_cpu);
    cpu.timer_ticks -= cpu.clockticks;
    updateANTIC(cpu.clockticks);
    cpu.total_ticks = static_cast<int32_t>(static_cast<uint32_t>(cpu.total_ticks) + static_cast<uint32_t>(cpu.clockticks));
}

// The plain loop: the budget is tested before every step; a halted processor hands the beam
// a couple of cycles per step so frames and NMIs of the display go on.
void run_plain() {
    while (cpu.timer_ticks > 0) step_with_beam();
}

// ---- the fused loop --------------------------------------------------------------------
// The same handlers on the local registers, one body per opcode, so that no handler is
// reached through the table; the clocks are batched as described above.

using FusedCpu = Nmos<FusedBus>;

// An interrupt the poll may let through: taken on the globals by the plain step's entry,
// with the clocks settled as for a chip access.
[[gnu::noinline]] bool fused_take_interrupt() {
    settle_within_step();
    const bool taken = take_interrupt(machine_cpu);
    start_batch();
    return taken;
}

// The interrupt check before a step, made while nmos6502.nmi_requested or the IRQ line stood at the
// last take(): the poll is asked on the local registers first, so that an IRQ the I flag
// holds back costs no settling. Returns whether an entry was made (its cycles out of the
// batch). The count is held back again for the check before the step after.
[[gnu::always_inline]] inline bool fused_interrupt(FusedCpu &s) {
    s.release();
    bool taken = false;
    if (s.last_poll != InterruptPoll::skipped && (nmos6502.nmi_requested || (irq_line() && irq_unmasked(s.last_poll, s.flag_reg)))) {
        s.give();
        taken = fused_take_interrupt();
        s.take();
        if (taken) {
            s.last_poll = InterruptPoll::normal;
            s.cycles = INTERRUPT_ENTRY_CYCLES;
            s.left_less_one -= INTERRUPT_ENTRY_CYCLES;
        }
    }
    s.hold_back();
    return taken;
}

// Whether the three bytes from pc on are all RAM or ROM, read as one word of the region
// table: each must be RAM (1) or ROM (2), which subtracting one from each leaves 0 or 1; a
// byte of 0 borrows and shows as $FF. Three bytes that would wrap past $FFFF count as not.
[[gnu::always_inline]] inline bool fetch_is_plain(size_t pc) {
    if (pc > 0xFFFC) return false;
    uint32_t regions;
    std::memcpy(&regions, mapper + pc, sizeof regions);
    return ((regions - 0x010101u) & 0xFEFEFEu) == 0;
}

// A step whose bytes are not all RAM or ROM (or wrap past $FFFF): the plain step's, on the
// globals, with the clocks settled before it as for a chip access and the batch started
// again after it, from the clocks as its accesses left them. Its cycles come out of the new
// batch, as a fused body's do after a chip access.
[[gnu::noinline]] int32_t fused_step_on_globals() {
    settle_within_step();
    const int32_t cycles = run_step(machine_cpu);
    start_batch();
    return cycles;
}

[[gnu::always_inline]] inline void fused_plain_step(FusedCpu &s) {
    s.give();
    const int32_t cycles = fused_step_on_globals();
    s.take();
    s.cycles = cycles;
    s.left_less_one -= cycles;
}

// ---- idle loops ------------------------------------------------------------------------
// The waits a program spins in while an interrupt moves a byte in RAM: a read of the byte
// (LDA, CMP or BIT, of page zero or absolute) with a branch straight back to it that the
// byte makes taken (the wait for RTCLOK to move, for a flag the VBI sets, for a bit of a
// variable), and a JMP to itself. Every iteration leaves the machine as the one before and
// touches no chip, so whole iterations are taken out of the batch at once; the batch ends
// where the beam's next event or the budget falls (in the processor's own cycles, so DMA
// halts are where the plain loop has them), and while an interrupt is seen the count is
// held back and nothing is skipped. The iteration that would reach the batch's end runs as
// it is, so the read's registers and flags and the interrupt poll after its branch are the
// plain loop's.
constexpr uint8_t OP_LDA_ZP = 0xA5, OP_LDA_ABS = 0xAD, OP_CMP_ZP = 0xC5, OP_CMP_ABS = 0xCD, OP_BIT_ZP = 0x24,
                  OP_BIT_ABS = 0x2C, OP_JMP_ABS = 0x4C;

constexpr bool waits_on_a_read(int op) {
    return op == OP_LDA_ZP || op == OP_LDA_ABS || op == OP_CMP_ZP || op == OP_CMP_ABS || op == OP_BIT_ZP || op == OP_BIT_ABS;
}

[[gnu::always_inline]] inline bool plain_byte(size_t address) {
    const uint8_t region = mapper[address];
    return region == REGION_RAM || region == REGION_ROM;
}

[[gnu::always_inline]] inline void pass_idle_iterations(FusedCpu &s, int32_t each) {
    const int32_t n = s.left_less_one / each;
    if (n <= 0) return;
    idle_cycles_skipped += int64_t{n} * each;
    s.left_less_one -= n * each;
}

// The status the read leaves, from the status before it, A and the byte read.
template <int Op>
[[gnu::always_inline]] inline uint8_t flags_after_read(uint8_t flags, uint8_t a, uint8_t value) {
    if constexpr (Op == OP_LDA_ZP || Op == OP_LDA_ABS) {
        return static_cast<uint8_t>((flags & ~(FLAG_N | FLAG_Z)) | nz_flags[value]);
    } else if constexpr (Op == OP_CMP_ZP || Op == OP_CMP_ABS) {
        const uint8_t nz = nz_flags[static_cast<uint8_t>(a - value)];
        return static_cast<uint8_t>((flags & ~(FLAG_N | FLAG_Z | FLAG_C)) | nz | (a >= value ? FLAG_C : 0));
    } else {
        const uint8_t z = (a & value) == 0 ? FLAG_Z : 0;
        return static_cast<uint8_t>((flags & ~(FLAG_N | FLAG_Z | FLAG_V)) | (value & (FLAG_N | FLAG_V)) | z);
    }
}

// Whether branch opcode `op` ($10, $30, ... $F0) is taken with these flags: bits 7-6 name
// the flag (N, V, C, Z), bit 5 the value it branches on.
[[gnu::always_inline]] inline bool branch_taken(uint8_t op, uint8_t flags) {
    constexpr uint8_t tested[4] = {FLAG_N, FLAG_V, FLAG_C, FLAG_Z};
    return ((flags & tested[op >> 6]) != 0) == ((op & 0x20) != 0);
}

// At the opcode, pc on it; its three bytes are RAM or ROM below $FFFD.
template <int Op>
[[gnu::always_inline]] inline void skip_idle_iterations(FusedCpu &s) {
    const size_t pc = s.pc_reg;
    if constexpr (waits_on_a_read(Op)) {
        constexpr bool absolute = Op == OP_LDA_ABS || Op == OP_CMP_ABS || Op == OP_BIT_ABS;
        constexpr size_t length = absolute ? 3 : 2;
        // The branch's two bytes, RAM or ROM too, with an offset back to the read.
        const size_t branch_at = pc + length;
        if (branch_at + 1 > 0xFFFF) return;
        const uint8_t branch = memory5200[branch_at];
        constexpr uint8_t back = static_cast<uint8_t>(-static_cast<int>(length + 2));
        if ((branch & 0x1F) != 0x10 || memory5200[branch_at + 1] != back) return;
        if (!plain_byte(branch_at) || !plain_byte(branch_at + 1)) return;
        const size_t address = absolute ? static_cast<size_t>(memory5200[pc + 1] | memory5200[pc + 2] << 8) : memory5200[pc + 1];
        if (mapper[address] != REGION_RAM) return;
        if (!branch_taken(branch, flags_after_read<Op>(s.flag_reg, s.a_reg, memory5200[address]))) return;
        // The taken branch costs one more when the read lies in the page before its end.
        const int32_t crossing = ((branch_at + 2) ^ pc) & 0xFF00 ? 1 : 0;
        pass_idle_iterations(s, nmos_base_cycles[Op] + nmos_base_cycles[branch] + 1 + crossing);
    } else if constexpr (Op == OP_JMP_ABS) {
        if (static_cast<size_t>(memory5200[pc + 1] | memory5200[pc + 2] << 8) != pc) return;
        pass_idle_iterations(s, nmos_base_cycles[OP_JMP_ABS]);
    }
}

// A JMP to itself, settled at a batch's end, with no interrupt requested: the lines that
// follow while each ends with nothing run in it and nothing due in the next (only the
// picture moves on) are passed over a line at a time, without the loop's settling and
// taking of the registers. On such a line the plain loop runs the JMP until the line's
// countdown runs out, ceil(left / 3) times, then the line's end; this does the same on the
// clocks. A line whose end ran something, or on which an event, the budget or the
// processor's state asks for more, is left to the loop, from the globals as they stand.
[[gnu::noinline]] void pass_idle_lines() {
    const size_t pc = ::cpu.pc;
    if (nmos6502.halted || !fetch_is_plain(pc) || memory5200[pc] != OP_JMP_ABS ||
        static_cast<size_t>(memory5200[pc + 1] | memory5200[pc + 2] << 8) != pc)
        return;
    constexpr int32_t each = nmos_base_cycles[OP_JMP_ABS];
    for (;;) {
        if (nmos6502.nmi_requested || irq_line()) return;
        const int32_t line_left = beam.tickstoHSYNC + 1;
        if (line_left < 1 || line_left >= cpu.timer_ticks || line_left > beam.tickstilldraw) return;
        const int32_t run = (line_left + each - 1) / each * each;
        idle_cycles_skipped += run - each;
        cpu.timer_ticks -= run;
        beam.tickstoHSYNC -= run;
        beam.tickstilldraw -= run;
        add_to_total(run - each);
        const bool quiet = antic_dma_event_due();
        add_to_total(each);
        cpu.clockticks = each;
        ::opcode = OP_JMP_ABS;
        ::nmos6502.last_poll = InterruptPoll::normal;
        if (!quiet) return;
    }
}

// The body of the opcode at pc, whose three bytes the loop has found in RAM or ROM below
// $FFFD (which the body then knows of pc), and its cycles out of the batch. The opcode is
// the body's own, so it reaches the globals only where they are given back.
template <int Op>
[[gnu::always_inline]] inline void fused_step(FusedCpu &s) {
    constexpr FusedCpu::StepFn handler = FusedCpu::table[Op];
    if constexpr (waits_on_a_read(Op) || Op == OP_JMP_ABS)
        if (cpu_idle_skip) skip_idle_iterations<Op>(s);
    s.opcode = Op;
    s.last_poll = InterruptPoll::normal;
    s.extra_cycles = 0;
    s.accesses = 1;  // the opcode's fetch, which the loop made
    ++s.pc_reg;
    (s.*handler)();
    s.cycles = nmos_base_cycles[Op] + s.extra_cycles;
    s.left_less_one -= s.cycles;
}

// A halted processor hands the beam HALTED_STEP cycles a step and does nothing else (it
// takes no interrupt), so its steps up to the batch's end are counted at once: as many as
// it takes for the first countdown to run out, at least one, as the plain loop runs them.
void run_halted_batch() {
    start_batch();
    const int32_t steps = batch_left > 0 ? (batch_left + HALTED_STEP - 1) / HALTED_STEP : 1;
    batch_left -= steps * HALTED_STEP;
    cpu.clockticks = HALTED_STEP;
    settle_batch(HALTED_STEP);
}

// The twelve halting opcodes: $x2 for x = 0-7, 9, B, D and F (the table's JAM entries; an
// unoptimised build cannot compare the table's member pointers while it compiles).
constexpr bool halts(int op) { return (op & 0x0F) == 0x02 && ((op >> 4) < 8 || (op >> 4) % 2 == 1); }

// A batch runs on the local registers, which go back to the globals before the batch is
// settled. The bodies are labels, each opening with the test of its bytes and ending in the
// test of the count and a jump to the next body's address (labels as values, which GCC and
// Clang have), written once, which the compiler copies to the end of every body. The count
// runs out at the batch's end or, while an interrupt is seen, after every step, for the
// check before the next. A halting opcode ends the batch, and the loop goes on in whole
// halted batches.
void run_fused() {
    FusedCpu s;
#define KIV_FUSED_LABEL(OP) &&op_##OP,
    static constexpr const void *bodies[256] = {KIV_EACH_OPCODE(KIV_FUSED_LABEL)};
#undef KIV_FUSED_LABEL
    // The body of opcode OP; a halting opcode ends the batch.
#define KIV_NMOS_OP(OP)                                                     \
    op_##OP : if (!fetch_is_plain(s.pc_reg)) [[unlikely]] goto on_globals;     \
    fused_step<OP>(s);                                                      \
    if constexpr (halts(OP)) goto batch_done;                              \
    if (s.left_less_one >= 0) [[likely]] goto *bodies[memory5200[s.pc_reg]]; \
    goto count_out;
    while (cpu.timer_ticks > 0) {
        if (nmos6502.halted) {
            run_halted_batch();
            continue;
        }
        start_batch();
        s.take();
        if (s.interrupt_seen) goto interrupt_check;
    next:
        goto *bodies[memory5200[s.pc_reg]];
    on_globals:
        fused_plain_step(s);
        if (nmos6502.halted) goto batch_done;
        if (s.left_less_one >= 0) goto next;
    count_out:
        if (!s.held_back || s.left_less_one + s.held_back < 0) goto batch_done;
    interrupt_check:
        if (fused_interrupt(s) && s.left_less_one < 0) goto count_out;
        goto next;
        KIV_EACH_OPCODE(KIV_NMOS_OP)
    batch_done:
        s.give();
        settle_batch(cpu.clockticks);
        if (s.opcode == OP_JMP_ABS && cpu_idle_skip && cpu.profile == MachineProfile::accurate) pass_idle_lines();
    }
#undef KIV_NMOS_OP
}
}  // namespace

// The debugger's instruction hook is looked at once per call and may end the run before a
// step; with it, or with --plain-cpu, every step goes through the table on the globals.
void nmos6502_exec(int32_t cycles) {
    cpu.timer_ticks = cycles;
    if (instruction_hook) [[unlikely]] {
        while (cpu.timer_ticks > 0 && instruction_hook()) step_with_beam();
        return;
    }
    if (cpu_fused_dispatch) run_fused();
    else run_plain();
}

// A halted processor ignores interrupts; reset is the only way out.
void nmos6502_nmi() {
    if (!nmos6502.halted) nmos6502.nmi_requested = true;
}

void nmos6502_irq() { cpu.irq_pending = 1; }

void nmos6502_reset() { nmos6502 = Nmos6502{}; }

int32_t nmos6502_step() { return nmos6502.halted ? 0 : run_step(machine_cpu); }

int32_t nmos6502_step_traced(int &accesses) {
    traced_count = 0;
    int32_t cycles = nmos6502.halted ? 0 : run_step(traced_cpu);
    accesses = traced_count;
    return cycles;
}

void nmos6502_save_state(StateWriter &out) { state_section_save(out, nmos6502); }

bool nmos6502_load_state(StateReader &in, bool apply) { return state_section_load(in, apply, nmos6502); }
