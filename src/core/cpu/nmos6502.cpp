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
#include "core/chips/beam.h"
#include "core/chips/pokey.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/wide_register.h"
#include "core/state_io.h"

#include <algorithm>
#include <cstring>
#include <utility>

bool cpu_halted = false;
bool nmi_requested = false;
InterruptPoll last_poll = InterruptPoll::normal;
std::array<BusCycle, MAX_TRACED_CYCLES> traced_cycles{};

namespace {
constexpr uint16_t STACK_PAGE = 0x0100;
constexpr uint16_t NMI_VECTOR = 0xFFFA;
constexpr uint16_t IRQ_VECTOR = 0xFFFE;
constexpr uint8_t POKEY_IRQ_SOURCES = 0xC0;  // break and keypad: the only requests the console raises
constexpr int32_t HALTED_STEP = 2;            // cycles a halted processor gives the beam per step

// A step's cycles are its opcode's count in nmos_base_cycles plus the cycles that depend
// on the operands: an indexed read that crosses a page, a taken branch and its page
// crossing. The recording bus counts its accesses apart, so the conformance test checks
// that the two agree with the data. The step loop keeps the extra cycles here, the fused
// loop in a local of its own.
int32_t nmos_extra_cycles = 0;
int traced_count = 0;

// The chips' side of the bus, kept out of line so the RAM and ROM path stays small.
[[gnu::noinline]] uint8_t chip_read(uint16_t address) { return get6502memory(address); }
[[gnu::noinline]] void chip_write(uint16_t address, uint8_t byte) { put6502memory(address, byte); }

bool irq_line() { return irq_pending || (irqen & ~irqst & POKEY_IRQ_SOURCES); }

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

void start_batch() { batch_length = batch_left = std::min({timerTicks, tickstoHSYNC + 1, tickstilldraw + 1}); }

void add_to_total(int32_t cycles) {
    totalticks = static_cast<int32_t>(static_cast<uint32_t>(totalticks) + static_cast<uint32_t>(cycles));
}

// The steps of the batch so far given to the clocks, the one under way not among them.
void settle_within_step() {
    const int32_t run = batch_length - batch_left;
    timerTicks -= run;
    tickstoHSYNC -= run;
    tickstilldraw -= run;
    add_to_total(run);
    batch_length = batch_left;
}

// The batch's end, after its last step (of `last` cycles): the clocks stand as the plain
// loop leaves them just before the beam's event, and the total takes the last step after it.
void settle_batch(int32_t last) {
    const int32_t run = batch_length - batch_left;
    timerTicks -= run;
    tickstoHSYNC -= run;
    tickstilldraw -= run;
    add_to_total(run - last);
    if ((tickstoHSYNC | tickstilldraw) < 0) beam_event_due();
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
    static constexpr uint8_t &a_reg = ::a_reg, &x_reg = ::x_reg, &y_reg = ::y_reg, &s_reg = ::s_reg;
    static constexpr uint8_t &flag_reg = ::flag_reg;
    static constexpr uint16_t &pc_reg = ::pc_reg;
    static constexpr int32_t &extra_cycles = nmos_extra_cycles;
    static constexpr InterruptPoll &last_poll = ::last_poll;
};

// The image by its own name rather than through gameImage, which always points at it: a
// pointer that every chip call could have changed would be fetched again at every access.
struct MachineBus : GlobalRegisters {
    [[gnu::always_inline]] static uint8_t read(uint16_t address) {
        uint8_t region = mapper[address];
        if (region == REGION_RAM || region == REGION_ROM) [[likely]] return memory5200[address];
        return chip_read(address);
    }
    [[gnu::always_inline]] static uint8_t fetch_at(uint16_t address) { return read(address); }
    [[gnu::always_inline]] static void write(uint16_t address, uint8_t byte) {
        if (mapper[address] == REGION_RAM) [[likely]] memory5200[address] = byte;
        else chip_write(address, byte);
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
    bool interrupt_seen;  // nmi_requested or the IRQ line, as they stood at the last take()
    // batch_left less one, and less held_back, so that the count goes negative where the
    // batch ends or an interrupt must be looked at before the next step: the subtraction of
    // a step's cycles then sets the flag the one test needs.
    int32_t left_less_one;
    int32_t held_back;  // INTERRUPT_CHECK while an interrupt is seen, else 0
    int32_t cycles;     // clockticks6502: the last step's

    // More than any batch lasts (it ends at the line's end, at most a line away).
    static constexpr int32_t INTERRUPT_CHECK = 1 << 30;

    [[gnu::always_inline]] void take() {
        a_reg = ::a_reg, x_reg = ::x_reg, y_reg = ::y_reg, s_reg = ::s_reg, flag_reg = ::flag_reg;
        pc_reg = ::pc_reg;
        last_poll = ::last_poll;
        opcode = ::opcode;
        cycles = clockticks6502;
        interrupt_seen = nmi_requested || irq_line();
        held_back = interrupt_seen ? INTERRUPT_CHECK : 0;
        left_less_one = batch_left - 1 - held_back;
    }
    [[gnu::always_inline]] void give() const {
        ::a_reg = static_cast<uint8_t>(a_reg), ::x_reg = static_cast<uint8_t>(x_reg), ::y_reg = static_cast<uint8_t>(y_reg);
        ::s_reg = s_reg, ::flag_reg = flag_reg;
        ::pc_reg = static_cast<uint16_t>(pc_reg);
        ::last_poll = last_poll;
        ::opcode = opcode;
        batch_left = left_less_one + 1 + held_back;
        clockticks6502 = cycles;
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
        if (region == REGION_RAM || region == REGION_ROM) [[likely]] return memory5200[address];
        give();
        const uint8_t byte = settled_chip_read(address);
        take();
        return byte;
    }
    // An instruction fetches its opcode and operand before any other access it makes, and
    // the loop runs a step here only where the three bytes from the opcode on are all RAM or
    // ROM (the others go through the step on the globals), so its fetches are the image's bytes.
    [[gnu::always_inline]] uint8_t fetch_at(uint16_t address) { return memory5200[address]; }
    [[gnu::always_inline]] void write(uint16_t address, uint8_t byte) {
        if (mapper[address] == REGION_RAM) [[likely]] {
            memory5200[address] = byte;
            return;
        }
        give();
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

    // The unchanged byte is written back while the new one is computed.
    template <Mode M, uint8_t (Nmos::*Op)(uint8_t)>
    [[gnu::always_inline]] void modify_op() {
        uint16_t address = effective_address<M, Access::modify>();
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
        nmi_busy = 0;
        irq_busy = 0;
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
    // restarts it. pc_reg is left on the opcode so the monitor shows where it stopped.
    [[gnu::always_inline]] void jam() {
        read_step_byte(pc_reg);
        --pc_reg;
        cpu_halted = true;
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
        Nmos cpu;
        (cpu.*table[Op])();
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

bool irq_unmasked() { return irq_unmasked(last_poll, flag_reg); }

// The processors on the globals: the plain step's and the conformance runs'.
Nmos<MachineBus> machine_cpu;
Nmos<TracedBus> traced_cpu;

// Takes a waiting interrupt if the last poll saw it; NMI goes first. On the globals.
template <class Bus>
[[gnu::noinline]] bool take_interrupt(Nmos<Bus> &cpu) {
    if (last_poll == InterruptPoll::skipped) return false;
    if (nmi_requested) {
        nmi_requested = false;
        cpu.enter_interrupt(NMI_VECTOR);
        nmi_busy = 1;
        return true;
    }
    if (irq_line() && irq_unmasked()) {
        irq_pending = 0;
        cpu.enter_interrupt(IRQ_VECTOR);
        irq_busy = 1;
        return true;
    }
    return false;
}

// One step, a waiting interrupt's entry or one instruction; returns its cycles. The poll
// state describes the step just finished, so it is cleared before the next one.
template <class Bus>
[[gnu::always_inline]] inline int32_t run_step(Nmos<Bus> &cpu) {
    if ((nmi_requested || irq_line()) && take_interrupt(cpu)) {
        last_poll = InterruptPoll::normal;
        return INTERRUPT_ENTRY_CYCLES;
    }
    last_poll = InterruptPoll::normal;
    nmos_extra_cycles = 0;
    const uint8_t fetched = cpu.fetch();
    opcode = fetched;
    Nmos<Bus>::global_table[fetched]();
    return nmos_base_cycles[fetched] + nmos_extra_cycles;
}

[[gnu::always_inline]] inline void step_with_beam() {
    clockticks6502 = cpu_halted ? HALTED_STEP : run_step(machine_cpu);
    timerTicks -= clockticks6502;
    updateANTIC(clockticks6502);
    totalticks = static_cast<int32_t>(static_cast<uint32_t>(totalticks) + static_cast<uint32_t>(clockticks6502));
}

// The plain loop: the budget is tested before every step; a halted processor hands the beam
// a couple of cycles per step so frames and NMIs of the display go on.
void run_plain() {
    while (timerTicks > 0) step_with_beam();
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

// The interrupt check before a step, made while nmi_requested or the IRQ line stood at the
// last take(): the poll is asked on the local registers first, so that an IRQ the I flag
// holds back costs no settling. Returns whether an entry was made (its cycles out of the
// batch). The count is held back again for the check before the step after.
[[gnu::always_inline]] inline bool fused_interrupt(FusedCpu &s) {
    s.release();
    bool taken = false;
    if (s.last_poll != InterruptPoll::skipped && (nmi_requested || (irq_line() && irq_unmasked(s.last_poll, s.flag_reg)))) {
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

// The body of the opcode at pc, whose three bytes the loop has found in RAM or ROM below
// $FFFD (which the body then knows of pc), and its cycles out of the batch. The opcode is
// the body's own, so it reaches the globals only where they are given back.
template <int Op>
[[gnu::always_inline]] inline void fused_step(FusedCpu &s) {
    constexpr FusedCpu::StepFn handler = FusedCpu::table[Op];
    s.opcode = Op;
    s.last_poll = InterruptPoll::normal;
    s.extra_cycles = 0;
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
    clockticks6502 = HALTED_STEP;
    settle_batch(HALTED_STEP);
}

// A batch runs on the local registers, which go back to the globals before the batch is
// settled. With GCC or Clang the bodies are labels, each opening with the test of its bytes
// and ending in the test of the count and a jump to the next body's address (labels as
// values), written once, which the compiler copies to the end of every body; elsewhere a
// switch in a loop does the same. The count runs out at the batch's end or, while an
// interrupt is seen, after every step, for the check before the next. A halting opcode ends
// the batch, and the loop goes on in whole halted batches.
void run_fused() {
    FusedCpu s;
#if defined(__GNUC__)
    static constexpr const void *bodies[256] = {
            &&op_0x00, &&op_0x01, &&op_0x02, &&op_0x03, &&op_0x04, &&op_0x05, &&op_0x06, &&op_0x07,
            &&op_0x08, &&op_0x09, &&op_0x0A, &&op_0x0B, &&op_0x0C, &&op_0x0D, &&op_0x0E, &&op_0x0F,
            &&op_0x10, &&op_0x11, &&op_0x12, &&op_0x13, &&op_0x14, &&op_0x15, &&op_0x16, &&op_0x17,
            &&op_0x18, &&op_0x19, &&op_0x1A, &&op_0x1B, &&op_0x1C, &&op_0x1D, &&op_0x1E, &&op_0x1F,
            &&op_0x20, &&op_0x21, &&op_0x22, &&op_0x23, &&op_0x24, &&op_0x25, &&op_0x26, &&op_0x27,
            &&op_0x28, &&op_0x29, &&op_0x2A, &&op_0x2B, &&op_0x2C, &&op_0x2D, &&op_0x2E, &&op_0x2F,
            &&op_0x30, &&op_0x31, &&op_0x32, &&op_0x33, &&op_0x34, &&op_0x35, &&op_0x36, &&op_0x37,
            &&op_0x38, &&op_0x39, &&op_0x3A, &&op_0x3B, &&op_0x3C, &&op_0x3D, &&op_0x3E, &&op_0x3F,
            &&op_0x40, &&op_0x41, &&op_0x42, &&op_0x43, &&op_0x44, &&op_0x45, &&op_0x46, &&op_0x47,
            &&op_0x48, &&op_0x49, &&op_0x4A, &&op_0x4B, &&op_0x4C, &&op_0x4D, &&op_0x4E, &&op_0x4F,
            &&op_0x50, &&op_0x51, &&op_0x52, &&op_0x53, &&op_0x54, &&op_0x55, &&op_0x56, &&op_0x57,
            &&op_0x58, &&op_0x59, &&op_0x5A, &&op_0x5B, &&op_0x5C, &&op_0x5D, &&op_0x5E, &&op_0x5F,
            &&op_0x60, &&op_0x61, &&op_0x62, &&op_0x63, &&op_0x64, &&op_0x65, &&op_0x66, &&op_0x67,
            &&op_0x68, &&op_0x69, &&op_0x6A, &&op_0x6B, &&op_0x6C, &&op_0x6D, &&op_0x6E, &&op_0x6F,
            &&op_0x70, &&op_0x71, &&op_0x72, &&op_0x73, &&op_0x74, &&op_0x75, &&op_0x76, &&op_0x77,
            &&op_0x78, &&op_0x79, &&op_0x7A, &&op_0x7B, &&op_0x7C, &&op_0x7D, &&op_0x7E, &&op_0x7F,
            &&op_0x80, &&op_0x81, &&op_0x82, &&op_0x83, &&op_0x84, &&op_0x85, &&op_0x86, &&op_0x87,
            &&op_0x88, &&op_0x89, &&op_0x8A, &&op_0x8B, &&op_0x8C, &&op_0x8D, &&op_0x8E, &&op_0x8F,
            &&op_0x90, &&op_0x91, &&op_0x92, &&op_0x93, &&op_0x94, &&op_0x95, &&op_0x96, &&op_0x97,
            &&op_0x98, &&op_0x99, &&op_0x9A, &&op_0x9B, &&op_0x9C, &&op_0x9D, &&op_0x9E, &&op_0x9F,
            &&op_0xA0, &&op_0xA1, &&op_0xA2, &&op_0xA3, &&op_0xA4, &&op_0xA5, &&op_0xA6, &&op_0xA7,
            &&op_0xA8, &&op_0xA9, &&op_0xAA, &&op_0xAB, &&op_0xAC, &&op_0xAD, &&op_0xAE, &&op_0xAF,
            &&op_0xB0, &&op_0xB1, &&op_0xB2, &&op_0xB3, &&op_0xB4, &&op_0xB5, &&op_0xB6, &&op_0xB7,
            &&op_0xB8, &&op_0xB9, &&op_0xBA, &&op_0xBB, &&op_0xBC, &&op_0xBD, &&op_0xBE, &&op_0xBF,
            &&op_0xC0, &&op_0xC1, &&op_0xC2, &&op_0xC3, &&op_0xC4, &&op_0xC5, &&op_0xC6, &&op_0xC7,
            &&op_0xC8, &&op_0xC9, &&op_0xCA, &&op_0xCB, &&op_0xCC, &&op_0xCD, &&op_0xCE, &&op_0xCF,
            &&op_0xD0, &&op_0xD1, &&op_0xD2, &&op_0xD3, &&op_0xD4, &&op_0xD5, &&op_0xD6, &&op_0xD7,
            &&op_0xD8, &&op_0xD9, &&op_0xDA, &&op_0xDB, &&op_0xDC, &&op_0xDD, &&op_0xDE, &&op_0xDF,
            &&op_0xE0, &&op_0xE1, &&op_0xE2, &&op_0xE3, &&op_0xE4, &&op_0xE5, &&op_0xE6, &&op_0xE7,
            &&op_0xE8, &&op_0xE9, &&op_0xEA, &&op_0xEB, &&op_0xEC, &&op_0xED, &&op_0xEE, &&op_0xEF,
            &&op_0xF0, &&op_0xF1, &&op_0xF2, &&op_0xF3, &&op_0xF4, &&op_0xF5, &&op_0xF6, &&op_0xF7,
            &&op_0xF8, &&op_0xF9, &&op_0xFA, &&op_0xFB, &&op_0xFC, &&op_0xFD, &&op_0xFE, &&op_0xFF,
    };
#define KIV_NMOS_OP(OP)                                                 \
    op_##OP : if (!fetch_is_plain(s.pc_reg)) [[unlikely]] goto on_globals; \
    fused_step<OP>(s);                                                  \
    if (s.left_less_one >= 0) [[likely]] goto *bodies[memory5200[s.pc_reg]]; \
    goto count_out;
#define KIV_NMOS_JAM(OP)                                                \
    op_##OP : if (!fetch_is_plain(s.pc_reg)) [[unlikely]] goto on_globals; \
    fused_step<OP>(s);                                                  \
    goto batch_done;
    while (timerTicks > 0) {
        if (cpu_halted) {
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
        if (cpu_halted) goto batch_done;
        if (s.left_less_one >= 0) goto next;
    count_out:
        if (!s.held_back || s.left_less_one + s.held_back < 0) goto batch_done;
    interrupt_check:
        if (fused_interrupt(s) && s.left_less_one < 0) goto count_out;
        goto next;
        KIV_NMOS_OP(0x00) KIV_NMOS_OP(0x01) KIV_NMOS_JAM(0x02) KIV_NMOS_OP(0x03)
        KIV_NMOS_OP(0x04) KIV_NMOS_OP(0x05) KIV_NMOS_OP(0x06) KIV_NMOS_OP(0x07)
        KIV_NMOS_OP(0x08) KIV_NMOS_OP(0x09) KIV_NMOS_OP(0x0A) KIV_NMOS_OP(0x0B)
        KIV_NMOS_OP(0x0C) KIV_NMOS_OP(0x0D) KIV_NMOS_OP(0x0E) KIV_NMOS_OP(0x0F)
        KIV_NMOS_OP(0x10) KIV_NMOS_OP(0x11) KIV_NMOS_JAM(0x12) KIV_NMOS_OP(0x13)
        KIV_NMOS_OP(0x14) KIV_NMOS_OP(0x15) KIV_NMOS_OP(0x16) KIV_NMOS_OP(0x17)
        KIV_NMOS_OP(0x18) KIV_NMOS_OP(0x19) KIV_NMOS_OP(0x1A) KIV_NMOS_OP(0x1B)
        KIV_NMOS_OP(0x1C) KIV_NMOS_OP(0x1D) KIV_NMOS_OP(0x1E) KIV_NMOS_OP(0x1F)
        KIV_NMOS_OP(0x20) KIV_NMOS_OP(0x21) KIV_NMOS_JAM(0x22) KIV_NMOS_OP(0x23)
        KIV_NMOS_OP(0x24) KIV_NMOS_OP(0x25) KIV_NMOS_OP(0x26) KIV_NMOS_OP(0x27)
        KIV_NMOS_OP(0x28) KIV_NMOS_OP(0x29) KIV_NMOS_OP(0x2A) KIV_NMOS_OP(0x2B)
        KIV_NMOS_OP(0x2C) KIV_NMOS_OP(0x2D) KIV_NMOS_OP(0x2E) KIV_NMOS_OP(0x2F)
        KIV_NMOS_OP(0x30) KIV_NMOS_OP(0x31) KIV_NMOS_JAM(0x32) KIV_NMOS_OP(0x33)
        KIV_NMOS_OP(0x34) KIV_NMOS_OP(0x35) KIV_NMOS_OP(0x36) KIV_NMOS_OP(0x37)
        KIV_NMOS_OP(0x38) KIV_NMOS_OP(0x39) KIV_NMOS_OP(0x3A) KIV_NMOS_OP(0x3B)
        KIV_NMOS_OP(0x3C) KIV_NMOS_OP(0x3D) KIV_NMOS_OP(0x3E) KIV_NMOS_OP(0x3F)
        KIV_NMOS_OP(0x40) KIV_NMOS_OP(0x41) KIV_NMOS_JAM(0x42) KIV_NMOS_OP(0x43)
        KIV_NMOS_OP(0x44) KIV_NMOS_OP(0x45) KIV_NMOS_OP(0x46) KIV_NMOS_OP(0x47)
        KIV_NMOS_OP(0x48) KIV_NMOS_OP(0x49) KIV_NMOS_OP(0x4A) KIV_NMOS_OP(0x4B)
        KIV_NMOS_OP(0x4C) KIV_NMOS_OP(0x4D) KIV_NMOS_OP(0x4E) KIV_NMOS_OP(0x4F)
        KIV_NMOS_OP(0x50) KIV_NMOS_OP(0x51) KIV_NMOS_JAM(0x52) KIV_NMOS_OP(0x53)
        KIV_NMOS_OP(0x54) KIV_NMOS_OP(0x55) KIV_NMOS_OP(0x56) KIV_NMOS_OP(0x57)
        KIV_NMOS_OP(0x58) KIV_NMOS_OP(0x59) KIV_NMOS_OP(0x5A) KIV_NMOS_OP(0x5B)
        KIV_NMOS_OP(0x5C) KIV_NMOS_OP(0x5D) KIV_NMOS_OP(0x5E) KIV_NMOS_OP(0x5F)
        KIV_NMOS_OP(0x60) KIV_NMOS_OP(0x61) KIV_NMOS_JAM(0x62) KIV_NMOS_OP(0x63)
        KIV_NMOS_OP(0x64) KIV_NMOS_OP(0x65) KIV_NMOS_OP(0x66) KIV_NMOS_OP(0x67)
        KIV_NMOS_OP(0x68) KIV_NMOS_OP(0x69) KIV_NMOS_OP(0x6A) KIV_NMOS_OP(0x6B)
        KIV_NMOS_OP(0x6C) KIV_NMOS_OP(0x6D) KIV_NMOS_OP(0x6E) KIV_NMOS_OP(0x6F)
        KIV_NMOS_OP(0x70) KIV_NMOS_OP(0x71) KIV_NMOS_JAM(0x72) KIV_NMOS_OP(0x73)
        KIV_NMOS_OP(0x74) KIV_NMOS_OP(0x75) KIV_NMOS_OP(0x76) KIV_NMOS_OP(0x77)
        KIV_NMOS_OP(0x78) KIV_NMOS_OP(0x79) KIV_NMOS_OP(0x7A) KIV_NMOS_OP(0x7B)
        KIV_NMOS_OP(0x7C) KIV_NMOS_OP(0x7D) KIV_NMOS_OP(0x7E) KIV_NMOS_OP(0x7F)
        KIV_NMOS_OP(0x80) KIV_NMOS_OP(0x81) KIV_NMOS_OP(0x82) KIV_NMOS_OP(0x83)
        KIV_NMOS_OP(0x84) KIV_NMOS_OP(0x85) KIV_NMOS_OP(0x86) KIV_NMOS_OP(0x87)
        KIV_NMOS_OP(0x88) KIV_NMOS_OP(0x89) KIV_NMOS_OP(0x8A) KIV_NMOS_OP(0x8B)
        KIV_NMOS_OP(0x8C) KIV_NMOS_OP(0x8D) KIV_NMOS_OP(0x8E) KIV_NMOS_OP(0x8F)
        KIV_NMOS_OP(0x90) KIV_NMOS_OP(0x91) KIV_NMOS_JAM(0x92) KIV_NMOS_OP(0x93)
        KIV_NMOS_OP(0x94) KIV_NMOS_OP(0x95) KIV_NMOS_OP(0x96) KIV_NMOS_OP(0x97)
        KIV_NMOS_OP(0x98) KIV_NMOS_OP(0x99) KIV_NMOS_OP(0x9A) KIV_NMOS_OP(0x9B)
        KIV_NMOS_OP(0x9C) KIV_NMOS_OP(0x9D) KIV_NMOS_OP(0x9E) KIV_NMOS_OP(0x9F)
        KIV_NMOS_OP(0xA0) KIV_NMOS_OP(0xA1) KIV_NMOS_OP(0xA2) KIV_NMOS_OP(0xA3)
        KIV_NMOS_OP(0xA4) KIV_NMOS_OP(0xA5) KIV_NMOS_OP(0xA6) KIV_NMOS_OP(0xA7)
        KIV_NMOS_OP(0xA8) KIV_NMOS_OP(0xA9) KIV_NMOS_OP(0xAA) KIV_NMOS_OP(0xAB)
        KIV_NMOS_OP(0xAC) KIV_NMOS_OP(0xAD) KIV_NMOS_OP(0xAE) KIV_NMOS_OP(0xAF)
        KIV_NMOS_OP(0xB0) KIV_NMOS_OP(0xB1) KIV_NMOS_JAM(0xB2) KIV_NMOS_OP(0xB3)
        KIV_NMOS_OP(0xB4) KIV_NMOS_OP(0xB5) KIV_NMOS_OP(0xB6) KIV_NMOS_OP(0xB7)
        KIV_NMOS_OP(0xB8) KIV_NMOS_OP(0xB9) KIV_NMOS_OP(0xBA) KIV_NMOS_OP(0xBB)
        KIV_NMOS_OP(0xBC) KIV_NMOS_OP(0xBD) KIV_NMOS_OP(0xBE) KIV_NMOS_OP(0xBF)
        KIV_NMOS_OP(0xC0) KIV_NMOS_OP(0xC1) KIV_NMOS_OP(0xC2) KIV_NMOS_OP(0xC3)
        KIV_NMOS_OP(0xC4) KIV_NMOS_OP(0xC5) KIV_NMOS_OP(0xC6) KIV_NMOS_OP(0xC7)
        KIV_NMOS_OP(0xC8) KIV_NMOS_OP(0xC9) KIV_NMOS_OP(0xCA) KIV_NMOS_OP(0xCB)
        KIV_NMOS_OP(0xCC) KIV_NMOS_OP(0xCD) KIV_NMOS_OP(0xCE) KIV_NMOS_OP(0xCF)
        KIV_NMOS_OP(0xD0) KIV_NMOS_OP(0xD1) KIV_NMOS_JAM(0xD2) KIV_NMOS_OP(0xD3)
        KIV_NMOS_OP(0xD4) KIV_NMOS_OP(0xD5) KIV_NMOS_OP(0xD6) KIV_NMOS_OP(0xD7)
        KIV_NMOS_OP(0xD8) KIV_NMOS_OP(0xD9) KIV_NMOS_OP(0xDA) KIV_NMOS_OP(0xDB)
        KIV_NMOS_OP(0xDC) KIV_NMOS_OP(0xDD) KIV_NMOS_OP(0xDE) KIV_NMOS_OP(0xDF)
        KIV_NMOS_OP(0xE0) KIV_NMOS_OP(0xE1) KIV_NMOS_OP(0xE2) KIV_NMOS_OP(0xE3)
        KIV_NMOS_OP(0xE4) KIV_NMOS_OP(0xE5) KIV_NMOS_OP(0xE6) KIV_NMOS_OP(0xE7)
        KIV_NMOS_OP(0xE8) KIV_NMOS_OP(0xE9) KIV_NMOS_OP(0xEA) KIV_NMOS_OP(0xEB)
        KIV_NMOS_OP(0xEC) KIV_NMOS_OP(0xED) KIV_NMOS_OP(0xEE) KIV_NMOS_OP(0xEF)
        KIV_NMOS_OP(0xF0) KIV_NMOS_OP(0xF1) KIV_NMOS_JAM(0xF2) KIV_NMOS_OP(0xF3)
        KIV_NMOS_OP(0xF4) KIV_NMOS_OP(0xF5) KIV_NMOS_OP(0xF6) KIV_NMOS_OP(0xF7)
        KIV_NMOS_OP(0xF8) KIV_NMOS_OP(0xF9) KIV_NMOS_OP(0xFA) KIV_NMOS_OP(0xFB)
        KIV_NMOS_OP(0xFC) KIV_NMOS_OP(0xFD) KIV_NMOS_OP(0xFE) KIV_NMOS_OP(0xFF)
    batch_done:
        s.give();
        settle_batch(clockticks6502);
    }
#undef KIV_NMOS_OP
#undef KIV_NMOS_JAM
#else
    while (timerTicks > 0) {
        if (cpu_halted) {
            run_halted_batch();
            continue;
        }
        start_batch();
        s.take();
        bool check = s.interrupt_seen;
        for (;;) {
            if (!(check && fused_interrupt(s))) {
                if (!fetch_is_plain(s.pc_reg)) [[unlikely]] {
                    fused_plain_step(s);
                    if (cpu_halted) break;
                } else {
                    switch (memory5200[s.pc_reg]) {
                    case 0x00: fused_step<0x00>(s); break; case 0x01: fused_step<0x01>(s); break; case 0x02: fused_step<0x02>(s); goto batch_done; case 0x03: fused_step<0x03>(s); break;
                    case 0x04: fused_step<0x04>(s); break; case 0x05: fused_step<0x05>(s); break; case 0x06: fused_step<0x06>(s); break; case 0x07: fused_step<0x07>(s); break;
                    case 0x08: fused_step<0x08>(s); break; case 0x09: fused_step<0x09>(s); break; case 0x0A: fused_step<0x0A>(s); break; case 0x0B: fused_step<0x0B>(s); break;
                    case 0x0C: fused_step<0x0C>(s); break; case 0x0D: fused_step<0x0D>(s); break; case 0x0E: fused_step<0x0E>(s); break; case 0x0F: fused_step<0x0F>(s); break;
                    case 0x10: fused_step<0x10>(s); break; case 0x11: fused_step<0x11>(s); break; case 0x12: fused_step<0x12>(s); goto batch_done; case 0x13: fused_step<0x13>(s); break;
                    case 0x14: fused_step<0x14>(s); break; case 0x15: fused_step<0x15>(s); break; case 0x16: fused_step<0x16>(s); break; case 0x17: fused_step<0x17>(s); break;
                    case 0x18: fused_step<0x18>(s); break; case 0x19: fused_step<0x19>(s); break; case 0x1A: fused_step<0x1A>(s); break; case 0x1B: fused_step<0x1B>(s); break;
                    case 0x1C: fused_step<0x1C>(s); break; case 0x1D: fused_step<0x1D>(s); break; case 0x1E: fused_step<0x1E>(s); break; case 0x1F: fused_step<0x1F>(s); break;
                    case 0x20: fused_step<0x20>(s); break; case 0x21: fused_step<0x21>(s); break; case 0x22: fused_step<0x22>(s); goto batch_done; case 0x23: fused_step<0x23>(s); break;
                    case 0x24: fused_step<0x24>(s); break; case 0x25: fused_step<0x25>(s); break; case 0x26: fused_step<0x26>(s); break; case 0x27: fused_step<0x27>(s); break;
                    case 0x28: fused_step<0x28>(s); break; case 0x29: fused_step<0x29>(s); break; case 0x2A: fused_step<0x2A>(s); break; case 0x2B: fused_step<0x2B>(s); break;
                    case 0x2C: fused_step<0x2C>(s); break; case 0x2D: fused_step<0x2D>(s); break; case 0x2E: fused_step<0x2E>(s); break; case 0x2F: fused_step<0x2F>(s); break;
                    case 0x30: fused_step<0x30>(s); break; case 0x31: fused_step<0x31>(s); break; case 0x32: fused_step<0x32>(s); goto batch_done; case 0x33: fused_step<0x33>(s); break;
                    case 0x34: fused_step<0x34>(s); break; case 0x35: fused_step<0x35>(s); break; case 0x36: fused_step<0x36>(s); break; case 0x37: fused_step<0x37>(s); break;
                    case 0x38: fused_step<0x38>(s); break; case 0x39: fused_step<0x39>(s); break; case 0x3A: fused_step<0x3A>(s); break; case 0x3B: fused_step<0x3B>(s); break;
                    case 0x3C: fused_step<0x3C>(s); break; case 0x3D: fused_step<0x3D>(s); break; case 0x3E: fused_step<0x3E>(s); break; case 0x3F: fused_step<0x3F>(s); break;
                    case 0x40: fused_step<0x40>(s); break; case 0x41: fused_step<0x41>(s); break; case 0x42: fused_step<0x42>(s); goto batch_done; case 0x43: fused_step<0x43>(s); break;
                    case 0x44: fused_step<0x44>(s); break; case 0x45: fused_step<0x45>(s); break; case 0x46: fused_step<0x46>(s); break; case 0x47: fused_step<0x47>(s); break;
                    case 0x48: fused_step<0x48>(s); break; case 0x49: fused_step<0x49>(s); break; case 0x4A: fused_step<0x4A>(s); break; case 0x4B: fused_step<0x4B>(s); break;
                    case 0x4C: fused_step<0x4C>(s); break; case 0x4D: fused_step<0x4D>(s); break; case 0x4E: fused_step<0x4E>(s); break; case 0x4F: fused_step<0x4F>(s); break;
                    case 0x50: fused_step<0x50>(s); break; case 0x51: fused_step<0x51>(s); break; case 0x52: fused_step<0x52>(s); goto batch_done; case 0x53: fused_step<0x53>(s); break;
                    case 0x54: fused_step<0x54>(s); break; case 0x55: fused_step<0x55>(s); break; case 0x56: fused_step<0x56>(s); break; case 0x57: fused_step<0x57>(s); break;
                    case 0x58: fused_step<0x58>(s); break; case 0x59: fused_step<0x59>(s); break; case 0x5A: fused_step<0x5A>(s); break; case 0x5B: fused_step<0x5B>(s); break;
                    case 0x5C: fused_step<0x5C>(s); break; case 0x5D: fused_step<0x5D>(s); break; case 0x5E: fused_step<0x5E>(s); break; case 0x5F: fused_step<0x5F>(s); break;
                    case 0x60: fused_step<0x60>(s); break; case 0x61: fused_step<0x61>(s); break; case 0x62: fused_step<0x62>(s); goto batch_done; case 0x63: fused_step<0x63>(s); break;
                    case 0x64: fused_step<0x64>(s); break; case 0x65: fused_step<0x65>(s); break; case 0x66: fused_step<0x66>(s); break; case 0x67: fused_step<0x67>(s); break;
                    case 0x68: fused_step<0x68>(s); break; case 0x69: fused_step<0x69>(s); break; case 0x6A: fused_step<0x6A>(s); break; case 0x6B: fused_step<0x6B>(s); break;
                    case 0x6C: fused_step<0x6C>(s); break; case 0x6D: fused_step<0x6D>(s); break; case 0x6E: fused_step<0x6E>(s); break; case 0x6F: fused_step<0x6F>(s); break;
                    case 0x70: fused_step<0x70>(s); break; case 0x71: fused_step<0x71>(s); break; case 0x72: fused_step<0x72>(s); goto batch_done; case 0x73: fused_step<0x73>(s); break;
                    case 0x74: fused_step<0x74>(s); break; case 0x75: fused_step<0x75>(s); break; case 0x76: fused_step<0x76>(s); break; case 0x77: fused_step<0x77>(s); break;
                    case 0x78: fused_step<0x78>(s); break; case 0x79: fused_step<0x79>(s); break; case 0x7A: fused_step<0x7A>(s); break; case 0x7B: fused_step<0x7B>(s); break;
                    case 0x7C: fused_step<0x7C>(s); break; case 0x7D: fused_step<0x7D>(s); break; case 0x7E: fused_step<0x7E>(s); break; case 0x7F: fused_step<0x7F>(s); break;
                    case 0x80: fused_step<0x80>(s); break; case 0x81: fused_step<0x81>(s); break; case 0x82: fused_step<0x82>(s); break; case 0x83: fused_step<0x83>(s); break;
                    case 0x84: fused_step<0x84>(s); break; case 0x85: fused_step<0x85>(s); break; case 0x86: fused_step<0x86>(s); break; case 0x87: fused_step<0x87>(s); break;
                    case 0x88: fused_step<0x88>(s); break; case 0x89: fused_step<0x89>(s); break; case 0x8A: fused_step<0x8A>(s); break; case 0x8B: fused_step<0x8B>(s); break;
                    case 0x8C: fused_step<0x8C>(s); break; case 0x8D: fused_step<0x8D>(s); break; case 0x8E: fused_step<0x8E>(s); break; case 0x8F: fused_step<0x8F>(s); break;
                    case 0x90: fused_step<0x90>(s); break; case 0x91: fused_step<0x91>(s); break; case 0x92: fused_step<0x92>(s); goto batch_done; case 0x93: fused_step<0x93>(s); break;
                    case 0x94: fused_step<0x94>(s); break; case 0x95: fused_step<0x95>(s); break; case 0x96: fused_step<0x96>(s); break; case 0x97: fused_step<0x97>(s); break;
                    case 0x98: fused_step<0x98>(s); break; case 0x99: fused_step<0x99>(s); break; case 0x9A: fused_step<0x9A>(s); break; case 0x9B: fused_step<0x9B>(s); break;
                    case 0x9C: fused_step<0x9C>(s); break; case 0x9D: fused_step<0x9D>(s); break; case 0x9E: fused_step<0x9E>(s); break; case 0x9F: fused_step<0x9F>(s); break;
                    case 0xA0: fused_step<0xA0>(s); break; case 0xA1: fused_step<0xA1>(s); break; case 0xA2: fused_step<0xA2>(s); break; case 0xA3: fused_step<0xA3>(s); break;
                    case 0xA4: fused_step<0xA4>(s); break; case 0xA5: fused_step<0xA5>(s); break; case 0xA6: fused_step<0xA6>(s); break; case 0xA7: fused_step<0xA7>(s); break;
                    case 0xA8: fused_step<0xA8>(s); break; case 0xA9: fused_step<0xA9>(s); break; case 0xAA: fused_step<0xAA>(s); break; case 0xAB: fused_step<0xAB>(s); break;
                    case 0xAC: fused_step<0xAC>(s); break; case 0xAD: fused_step<0xAD>(s); break; case 0xAE: fused_step<0xAE>(s); break; case 0xAF: fused_step<0xAF>(s); break;
                    case 0xB0: fused_step<0xB0>(s); break; case 0xB1: fused_step<0xB1>(s); break; case 0xB2: fused_step<0xB2>(s); goto batch_done; case 0xB3: fused_step<0xB3>(s); break;
                    case 0xB4: fused_step<0xB4>(s); break; case 0xB5: fused_step<0xB5>(s); break; case 0xB6: fused_step<0xB6>(s); break; case 0xB7: fused_step<0xB7>(s); break;
                    case 0xB8: fused_step<0xB8>(s); break; case 0xB9: fused_step<0xB9>(s); break; case 0xBA: fused_step<0xBA>(s); break; case 0xBB: fused_step<0xBB>(s); break;
                    case 0xBC: fused_step<0xBC>(s); break; case 0xBD: fused_step<0xBD>(s); break; case 0xBE: fused_step<0xBE>(s); break; case 0xBF: fused_step<0xBF>(s); break;
                    case 0xC0: fused_step<0xC0>(s); break; case 0xC1: fused_step<0xC1>(s); break; case 0xC2: fused_step<0xC2>(s); break; case 0xC3: fused_step<0xC3>(s); break;
                    case 0xC4: fused_step<0xC4>(s); break; case 0xC5: fused_step<0xC5>(s); break; case 0xC6: fused_step<0xC6>(s); break; case 0xC7: fused_step<0xC7>(s); break;
                    case 0xC8: fused_step<0xC8>(s); break; case 0xC9: fused_step<0xC9>(s); break; case 0xCA: fused_step<0xCA>(s); break; case 0xCB: fused_step<0xCB>(s); break;
                    case 0xCC: fused_step<0xCC>(s); break; case 0xCD: fused_step<0xCD>(s); break; case 0xCE: fused_step<0xCE>(s); break; case 0xCF: fused_step<0xCF>(s); break;
                    case 0xD0: fused_step<0xD0>(s); break; case 0xD1: fused_step<0xD1>(s); break; case 0xD2: fused_step<0xD2>(s); goto batch_done; case 0xD3: fused_step<0xD3>(s); break;
                    case 0xD4: fused_step<0xD4>(s); break; case 0xD5: fused_step<0xD5>(s); break; case 0xD6: fused_step<0xD6>(s); break; case 0xD7: fused_step<0xD7>(s); break;
                    case 0xD8: fused_step<0xD8>(s); break; case 0xD9: fused_step<0xD9>(s); break; case 0xDA: fused_step<0xDA>(s); break; case 0xDB: fused_step<0xDB>(s); break;
                    case 0xDC: fused_step<0xDC>(s); break; case 0xDD: fused_step<0xDD>(s); break; case 0xDE: fused_step<0xDE>(s); break; case 0xDF: fused_step<0xDF>(s); break;
                    case 0xE0: fused_step<0xE0>(s); break; case 0xE1: fused_step<0xE1>(s); break; case 0xE2: fused_step<0xE2>(s); break; case 0xE3: fused_step<0xE3>(s); break;
                    case 0xE4: fused_step<0xE4>(s); break; case 0xE5: fused_step<0xE5>(s); break; case 0xE6: fused_step<0xE6>(s); break; case 0xE7: fused_step<0xE7>(s); break;
                    case 0xE8: fused_step<0xE8>(s); break; case 0xE9: fused_step<0xE9>(s); break; case 0xEA: fused_step<0xEA>(s); break; case 0xEB: fused_step<0xEB>(s); break;
                    case 0xEC: fused_step<0xEC>(s); break; case 0xED: fused_step<0xED>(s); break; case 0xEE: fused_step<0xEE>(s); break; case 0xEF: fused_step<0xEF>(s); break;
                    case 0xF0: fused_step<0xF0>(s); break; case 0xF1: fused_step<0xF1>(s); break; case 0xF2: fused_step<0xF2>(s); goto batch_done; case 0xF3: fused_step<0xF3>(s); break;
                    case 0xF4: fused_step<0xF4>(s); break; case 0xF5: fused_step<0xF5>(s); break; case 0xF6: fused_step<0xF6>(s); break; case 0xF7: fused_step<0xF7>(s); break;
                    case 0xF8: fused_step<0xF8>(s); break; case 0xF9: fused_step<0xF9>(s); break; case 0xFA: fused_step<0xFA>(s); break; case 0xFB: fused_step<0xFB>(s); break;
                    case 0xFC: fused_step<0xFC>(s); break; case 0xFD: fused_step<0xFD>(s); break; case 0xFE: fused_step<0xFE>(s); break; case 0xFF: fused_step<0xFF>(s); break;
                    }
                }
            }
            check = false;
            if (s.left_less_one >= 0) continue;
            if (!s.held_back || s.left_less_one + s.held_back < 0) break;
            check = true;
        }
    batch_done:
        s.give();
        settle_batch(clockticks6502);
    }
#endif
}
}  // namespace

// The debugger's instruction hook is looked at once per call and may end the run before a
// step; with it, or with --plain-cpu, every step goes through the table on the globals.
void nmos6502_exec(int32_t cycles) {
    timerTicks = cycles;
    if (instruction_hook) [[unlikely]] {
        while (timerTicks > 0 && instruction_hook()) step_with_beam();
        return;
    }
    if (cpu_fused_dispatch) run_fused();
    else run_plain();
}

// A halted processor ignores interrupts; reset is the only way out.
void nmos6502_nmi() {
    if (!cpu_halted) nmi_requested = true;
}

void nmos6502_irq() { irq_pending = 1; }

void nmos6502_reset() {
    cpu_halted = false;
    nmi_requested = false;
    last_poll = InterruptPoll::normal;
}

int32_t nmos6502_step() { return cpu_halted ? 0 : run_step(machine_cpu); }

int32_t nmos6502_step_traced(int &accesses) {
    traced_count = 0;
    int32_t cycles = cpu_halted ? 0 : run_step(traced_cpu);
    accesses = traced_count;
    return cycles;
}

void nmos6502_save_state(StateWriter &out) {
    out.u8(cpu_halted);
    out.u8(nmi_requested);
    out.u8(static_cast<uint8_t>(last_poll));
}

bool nmos6502_load_state(StateReader &in, bool apply) {
    uint8_t halted = in.u8(), nmi = in.u8(), poll = in.u8();
    if (in.failed() || halted > 1 || nmi > 1 || poll > static_cast<uint8_t>(InterruptPoll::skipped)) return false;
    if (apply) cpu_halted = halted, nmi_requested = nmi, last_poll = static_cast<InterruptPoll>(poll);
    return true;
}
