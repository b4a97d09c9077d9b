// The accurate profile's processor: the NMOS 6502 cycle by cycle. Each instruction is
// written as the real part's sequence of bus cycles, one read or write per clock, dummy
// accesses included (the re-read of an unfixed indexed address, the double write of a
// read-modify-write, the stack read of a pull), so a chip register sees every access the
// console's would, and an instruction's cycles are as many as its bus accesses (charged
// from the cycle table, which the conformance test holds to the accesses made).
//
// The opcode handlers are templates over the bus: the machine bus (RAM and ROM straight
// from the image, everything else through get6502memory/put6502memory) for the run loop,
// and a flat, recording bus for the conformance tests. Both tables come from one grid.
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
#include "core/state_io.h"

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
// that the two agree with the data.
int32_t extra_cycles = 0;
int traced_count = 0;

// The chips' side of the bus, kept out of line so the RAM and ROM path stays small.
[[gnu::noinline]] uint8_t chip_read(uint16_t address) { return get6502memory(address); }
[[gnu::noinline]] void chip_write(uint16_t address, uint8_t byte) { put6502memory(address, byte); }

// The image by its own name rather than through gameImage, which always points at it: a
// pointer that every chip call could have changed would be fetched again at every access.
struct MachineBus {
    [[gnu::always_inline]] static uint8_t read(uint16_t address) {
        uint8_t region = mapper[address];
        if (region == REGION_RAM || region == REGION_ROM) [[likely]] return memory5200[address];
        return chip_read(address);
    }
    [[gnu::always_inline]] static void write(uint16_t address, uint8_t byte) {
        if (mapper[address] == REGION_RAM) [[likely]] memory5200[address] = byte;
        else chip_write(address, byte);
    }
};

struct TracedBus {
    static uint8_t read(uint16_t address) {
        uint8_t byte = gameImage[address];
        if (traced_count < MAX_TRACED_CYCLES) traced_cycles[traced_count] = {address, byte, false};
        ++traced_count;
        return byte;
    }
    static void write(uint16_t address, uint8_t byte) {
        gameImage[address] = byte;
        if (traced_count < MAX_TRACED_CYCLES) traced_cycles[traced_count] = {address, byte, true};
        ++traced_count;
    }
};

// ---- status ----------------------------------------------------------------------------

[[gnu::always_inline]] inline void set_flag(uint8_t mask, bool on) {
    flag_reg = on ? (flag_reg | mask) : (flag_reg & ~mask);
}

[[gnu::always_inline]] inline void set_nz(uint8_t result) {
    flag_reg = (flag_reg & ~(FLAG_N | FLAG_Z)) | (result & FLAG_N) | (result == 0 ? FLAG_Z : 0);
}

// B and bit 5 are not stored in the processor; they exist only in a pushed copy.
uint8_t pulled_status(uint8_t byte) { return static_cast<uint8_t>((byte & ~FLAG_B) | FLAG_G); }

// ---- arithmetic ------------------------------------------------------------------------

// In decimal mode the NMOS part takes Z from the binary sum, N and V from the sum after
// the low digit's correction, and C from the corrected high digit; invalid digits are
// corrected by the same rule, which is what gives their well-known odd results.
void add_with_carry(uint8_t operand) {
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
void subtract_with_borrow(uint8_t operand) {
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

[[gnu::always_inline]] inline void compare(uint8_t reg, uint8_t operand) {
    set_flag(FLAG_C, reg >= operand);
    set_nz(static_cast<uint8_t>(reg - operand));
}

// ---- operations on a value read (read instructions) -------------------------------------

[[gnu::always_inline]] inline void op_lda(uint8_t v) { set_nz(a_reg = v); }
[[gnu::always_inline]] inline void op_ldx(uint8_t v) { set_nz(x_reg = v); }
[[gnu::always_inline]] inline void op_ldy(uint8_t v) { set_nz(y_reg = v); }
[[gnu::always_inline]] inline void op_lax(uint8_t v) { set_nz(a_reg = x_reg = v); }
[[gnu::always_inline]] inline void op_ora(uint8_t v) { set_nz(a_reg |= v); }
[[gnu::always_inline]] inline void op_and(uint8_t v) { set_nz(a_reg &= v); }
[[gnu::always_inline]] inline void op_eor(uint8_t v) { set_nz(a_reg ^= v); }
[[gnu::always_inline]] inline void op_adc(uint8_t v) { add_with_carry(v); }
[[gnu::always_inline]] inline void op_sbc(uint8_t v) { subtract_with_borrow(v); }
[[gnu::always_inline]] inline void op_cmp(uint8_t v) { compare(a_reg, v); }
[[gnu::always_inline]] inline void op_cpx(uint8_t v) { compare(x_reg, v); }
[[gnu::always_inline]] inline void op_cpy(uint8_t v) { compare(y_reg, v); }
void op_nop(uint8_t) {}

void op_bit(uint8_t v) {
    set_flag(FLAG_Z, (a_reg & v) == 0);
    flag_reg = (flag_reg & ~(FLAG_N | FLAG_V)) | (v & (FLAG_N | FLAG_V));
}

void op_anc(uint8_t v) {
    set_nz(a_reg &= v);
    set_flag(FLAG_C, (a_reg & 0x80) != 0);
}

void op_alr(uint8_t v) {
    a_reg &= v;
    set_flag(FLAG_C, (a_reg & 0x01) != 0);
    set_nz(a_reg >>= 1);
}

// AND then ROR, with C and V taken from the adder's view of the result; in decimal mode
// the flags come from the binary steps and each digit is corrected like an addition's.
void op_arr(uint8_t v) {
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
constexpr uint8_t UNSTABLE_MAGIC = 0xEE;
void op_ane(uint8_t v) { set_nz(a_reg = (a_reg | UNSTABLE_MAGIC) & x_reg & v); }
void op_lxa(uint8_t v) { set_nz(a_reg = x_reg = (a_reg | UNSTABLE_MAGIC) & v); }

void op_sbx(uint8_t v) {
    uint8_t both = a_reg & x_reg;
    set_flag(FLAG_C, both >= v);
    set_nz(x_reg = static_cast<uint8_t>(both - v));
}

void op_las(uint8_t v) { set_nz(a_reg = x_reg = s_reg = v & s_reg); }

// ---- operations that give a new value (read-modify-write) ------------------------------

[[gnu::always_inline]] inline uint8_t op_asl(uint8_t v) {
    set_flag(FLAG_C, (v & 0x80) != 0);
    v = static_cast<uint8_t>(v << 1);
    set_nz(v);
    return v;
}

[[gnu::always_inline]] inline uint8_t op_lsr(uint8_t v) {
    set_flag(FLAG_C, (v & 0x01) != 0);
    v >>= 1;
    set_nz(v);
    return v;
}

[[gnu::always_inline]] inline uint8_t op_rol(uint8_t v) {
    uint8_t carry = flag_reg & FLAG_C;
    set_flag(FLAG_C, (v & 0x80) != 0);
    v = static_cast<uint8_t>((v << 1) | carry);
    set_nz(v);
    return v;
}

[[gnu::always_inline]] inline uint8_t op_ror(uint8_t v) {
    uint8_t carry = flag_reg & FLAG_C;
    set_flag(FLAG_C, (v & 0x01) != 0);
    v = static_cast<uint8_t>((v >> 1) | (carry << 7));
    set_nz(v);
    return v;
}

[[gnu::always_inline]] inline uint8_t op_inc(uint8_t v) {
    set_nz(++v);
    return v;
}

[[gnu::always_inline]] inline uint8_t op_dec(uint8_t v) {
    set_nz(--v);
    return v;
}

uint8_t op_slo(uint8_t v) {
    v = op_asl(v);
    op_ora(v);
    return v;
}

uint8_t op_rla(uint8_t v) {
    v = op_rol(v);
    op_and(v);
    return v;
}

uint8_t op_sre(uint8_t v) {
    v = op_lsr(v);
    op_eor(v);
    return v;
}

uint8_t op_rra(uint8_t v) {
    v = op_ror(v);
    add_with_carry(v);
    return v;
}

uint8_t op_dcp(uint8_t v) {
    --v;
    compare(a_reg, v);
    return v;
}

uint8_t op_isc(uint8_t v) {
    ++v;
    subtract_with_borrow(v);
    return v;
}

// ---- values stored ---------------------------------------------------------------------

uint8_t value_a() { return a_reg; }
uint8_t value_x() { return x_reg; }
uint8_t value_y() { return y_reg; }
uint8_t value_ax() { return a_reg & x_reg; }

// ---- implied operations ----------------------------------------------------------------

void op_clc() { set_flag(FLAG_C, false); }
void op_sec() { set_flag(FLAG_C, true); }
void op_cld() { set_flag(FLAG_D, false); }
void op_sed() { set_flag(FLAG_D, true); }
void op_clv() { set_flag(FLAG_V, false); }

void op_cli() {
    last_poll = (flag_reg & FLAG_I) ? InterruptPoll::old_i_set : InterruptPoll::old_i_clear;
    set_flag(FLAG_I, false);
}

void op_sei() {
    last_poll = (flag_reg & FLAG_I) ? InterruptPoll::old_i_set : InterruptPoll::old_i_clear;
    set_flag(FLAG_I, true);
}

void op_inx() { set_nz(++x_reg); }
void op_iny() { set_nz(++y_reg); }
void op_dex() { set_nz(--x_reg); }
void op_dey() { set_nz(--y_reg); }
void op_tax() { set_nz(x_reg = a_reg); }
void op_tay() { set_nz(y_reg = a_reg); }
void op_txa() { set_nz(a_reg = x_reg); }
void op_tya() { set_nz(a_reg = y_reg); }
void op_tsx() { set_nz(x_reg = s_reg); }
void op_txs() { s_reg = x_reg; }
void op_none() {}

// ---- conditions of the branches --------------------------------------------------------

bool if_plus() { return !(flag_reg & FLAG_N); }
bool if_minus() { return flag_reg & FLAG_N; }
bool if_overflow_clear() { return !(flag_reg & FLAG_V); }
bool if_overflow_set() { return flag_reg & FLAG_V; }
bool if_carry_clear() { return !(flag_reg & FLAG_C); }
bool if_carry_set() { return flag_reg & FLAG_C; }
bool if_not_equal() { return !(flag_reg & FLAG_Z); }
bool if_equal() { return flag_reg & FLAG_Z; }

// ---- the instructions, bus cycle by bus cycle ------------------------------------------

enum class Mode : uint8_t { imm, zp, zpx, zpy, abs, absx, absy, indx, indy };
enum class Access : uint8_t { read, write, modify };
using StepFn = void (*)();

template <class Bus>
struct Nmos {
    [[gnu::always_inline]] static uint8_t fetch() { return Bus::read(pc_reg++); }

    [[gnu::always_inline]] static uint16_t fetch_word() {
        uint8_t low = fetch();
        return static_cast<uint16_t>(low | (fetch() << 8));
    }

    [[gnu::always_inline]] static void push(uint8_t byte) {
        Bus::write(STACK_PAGE + s_reg, byte);
        --s_reg;
    }

    [[gnu::always_inline]] static uint8_t pull() {
        ++s_reg;
        return Bus::read(STACK_PAGE + s_reg);
    }

    // Indexing carries into the high byte one cycle late: the part first reads the address
    // with only the low byte indexed, and reads or writes the right one a cycle later.
    // A read that did not cross a page keeps the first read and saves the cycle.
    template <Access K>
    [[gnu::always_inline]] static uint16_t indexed(uint16_t base, uint8_t index) {
        uint16_t address = static_cast<uint16_t>(base + index);
        if (K != Access::read) {
            Bus::read((base & 0xFF00) | (address & 0x00FF));
        } else if ((base ^ address) & 0xFF00) {
            Bus::read((base & 0xFF00) | (address & 0x00FF));
            ++extra_cycles;
        }
        return address;
    }

    [[gnu::always_inline]] static uint16_t zero_page_pointer(uint8_t pointer) {
        uint8_t low = Bus::read(pointer);
        return static_cast<uint16_t>(low | (Bus::read(static_cast<uint8_t>(pointer + 1)) << 8));
    }

    template <Mode M, Access K>
    [[gnu::always_inline]] static uint16_t effective_address() {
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

    template <Mode M, void (*Op)(uint8_t)>
    static void read_op() {
        Op(Bus::read(effective_address<M, Access::read>()));
    }

    template <Mode M, uint8_t (*Value)()>
    static void write_op() {
        uint16_t address = effective_address<M, Access::write>();
        Bus::write(address, Value());
    }

    // The unchanged byte is written back while the new one is computed.
    template <Mode M, uint8_t (*Op)(uint8_t)>
    static void modify_op() {
        uint16_t address = effective_address<M, Access::modify>();
        uint8_t byte = Bus::read(address);
        Bus::write(address, byte);
        Bus::write(address, Op(byte));
    }

    template <uint8_t (*Op)(uint8_t)>
    static void accumulator_op() {
        Bus::read(pc_reg);
        a_reg = Op(a_reg);
    }

    template <void (*Op)()>
    static void implied_op() {
        Bus::read(pc_reg);
        Op();
    }

    // SHA, SHX, SHY and TAS store a register AND (the high byte of the address + 1). On
    // the real part a carry into the high byte makes the stored value the address's high
    // byte and the result varies between chips; this follows the public single-step
    // data, which writes the right address and takes the high byte after the carry.
    template <Mode M, uint8_t (*Value)()>
    static void high_and_store() {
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
        Bus::write(address, Value() & static_cast<uint8_t>((address >> 8) + 1));
    }

    // The undocumented absolute NOPs as the public single-step data records them: the
    // absolute one reads nothing after its operand, the indexed one reads the address with
    // only the low byte indexed and never a fixed-up one, so both cost a cycle less than
    // the documented timing tables give.
    static void nop_absolute() { fetch_word(); }

    static void nop_absolute_x() {
        uint16_t base = fetch_word();
        Bus::read((base & 0xFF00) | ((base + x_reg) & 0x00FF));
    }

    template <bool (*Condition)()>
    static void branch() {
        int8_t offset = static_cast<int8_t>(fetch());
        if (!Condition()) return;
        Bus::read(pc_reg);
        uint16_t target = static_cast<uint16_t>(pc_reg + offset);
        if ((target ^ pc_reg) & 0xFF00) {
            Bus::read((pc_reg & 0xFF00) | (target & 0x00FF));
            extra_cycles += 2;
        } else {
            extra_cycles += 1;
            last_poll = InterruptPoll::skipped;
        }
        pc_reg = target;
    }

    static void jmp_absolute() { pc_reg = fetch_word(); }

    // The pointer's high byte is read from the same page: JMP ($10FF) takes it from $1000.
    static void jmp_indirect() {
        uint16_t pointer = fetch_word();
        uint8_t low = Bus::read(pointer);
        uint8_t high = Bus::read((pointer & 0xFF00) | ((pointer + 1) & 0x00FF));
        pc_reg = static_cast<uint16_t>(low | (high << 8));
    }

    static void jsr() {
        uint8_t low = fetch();
        Bus::read(STACK_PAGE + s_reg);
        push(static_cast<uint8_t>(pc_reg >> 8));
        push(static_cast<uint8_t>(pc_reg & 0xFF));
        uint8_t high = Bus::read(pc_reg);
        pc_reg = static_cast<uint16_t>(low | (high << 8));
    }

    static void rts() {
        Bus::read(pc_reg);
        Bus::read(STACK_PAGE + s_reg);
        uint8_t low = pull();
        uint8_t high = pull();
        pc_reg = static_cast<uint16_t>(low | (high << 8));
        Bus::read(pc_reg++);
    }

    static void rti() {
        Bus::read(pc_reg);
        Bus::read(STACK_PAGE + s_reg);
        flag_reg = pulled_status(pull());
        uint8_t low = pull();
        uint8_t high = pull();
        pc_reg = static_cast<uint16_t>(low | (high << 8));
        nmi_busy = 0;
        irq_busy = 0;
    }

    static void brk() {
        fetch();
        push(static_cast<uint8_t>(pc_reg >> 8));
        push(static_cast<uint8_t>(pc_reg & 0xFF));
        push(flag_reg | FLAG_B | FLAG_G);
        flag_reg |= FLAG_I;
        uint8_t low = Bus::read(IRQ_VECTOR);
        pc_reg = static_cast<uint16_t>(low | (Bus::read(IRQ_VECTOR + 1) << 8));
    }

    static void pha() {
        Bus::read(pc_reg);
        push(a_reg);
    }

    static void php() {
        Bus::read(pc_reg);
        push(flag_reg | FLAG_B | FLAG_G);
    }

    static void pla() {
        Bus::read(pc_reg);
        Bus::read(STACK_PAGE + s_reg);
        set_nz(a_reg = pull());
    }

    static void plp() {
        Bus::read(pc_reg);
        Bus::read(STACK_PAGE + s_reg);
        last_poll = (flag_reg & FLAG_I) ? InterruptPoll::old_i_set : InterruptPoll::old_i_clear;
        flag_reg = pulled_status(pull());
    }

    // TAS: S = A AND X, then stored like SHA.
    static void tas() {
        s_reg = a_reg & x_reg;
        high_and_store<Mode::absy, value_ax>();
    }

    // The processor stops with its address bus on the opcode's neighbour; only a reset
    // restarts it. pc_reg is left on the opcode so the monitor shows where it stopped.
    static void jam() {
        Bus::read(pc_reg);
        --pc_reg;
        cpu_halted = true;
    }

    // An interrupt entry: two reads of the next opcode's address (not taken), the three
    // pushes with B clear, then the vector.
    static void enter_interrupt(uint16_t vector) {
        Bus::read(pc_reg);
        Bus::read(pc_reg);
        push(static_cast<uint8_t>(pc_reg >> 8));
        push(static_cast<uint8_t>(pc_reg & 0xFF));
        push((flag_reg & ~FLAG_B) | FLAG_G);
        flag_reg |= FLAG_I;
        uint8_t low = Bus::read(vector);
        pc_reg = static_cast<uint16_t>(low | (Bus::read(vector + 1) << 8));
    }

    template <Mode M, void (*Op)(uint8_t)> static constexpr StepFn R = read_op<M, Op>;
    template <Mode M, uint8_t (*V)()> static constexpr StepFn W = write_op<M, V>;
    template <Mode M, uint8_t (*Op)(uint8_t)> static constexpr StepFn RMW = modify_op<M, Op>;
    template <uint8_t (*Op)(uint8_t)> static constexpr StepFn ACC = accumulator_op<Op>;
    template <void (*Op)()> static constexpr StepFn IMP = implied_op<Op>;
    template <bool (*C)()> static constexpr StepFn BR = branch<C>;

    static constexpr Mode imm = Mode::imm, zp = Mode::zp, zpx = Mode::zpx, zpy = Mode::zpy, abl = Mode::abs,
                          abx = Mode::absx, aby = Mode::absy, inx = Mode::indx, iny = Mode::indy;
    static constexpr StepFn JAM = jam, NOP = IMP<op_none>;

    // clang-format off
    static constexpr std::array<StepFn, 256> table = {
//   x0                  x1                  x2                  x3                  x4                  x5                  x6                  x7                  x8                  x9                  xA                  xB                  xC                  xD                  xE                  xF
/*0x*/brk,               R<inx,op_ora>,      JAM,                RMW<inx,op_slo>,    R<zp,op_nop>,       R<zp,op_ora>,       RMW<zp,op_asl>,     RMW<zp,op_slo>,     php,                R<imm,op_ora>,      ACC<op_asl>,        R<imm,op_anc>,      nop_absolute,      R<abl,op_ora>,      RMW<abl,op_asl>,    RMW<abl,op_slo>,
/*1x*/BR<if_plus>,       R<iny,op_ora>,      JAM,                RMW<iny,op_slo>,    R<zpx,op_nop>,      R<zpx,op_ora>,      RMW<zpx,op_asl>,    RMW<zpx,op_slo>,    IMP<op_clc>,        R<aby,op_ora>,      NOP,                RMW<aby,op_slo>,    nop_absolute_x,      R<abx,op_ora>,      RMW<abx,op_asl>,    RMW<abx,op_slo>,
/*2x*/jsr,               R<inx,op_and>,      JAM,                RMW<inx,op_rla>,    R<zp,op_bit>,       R<zp,op_and>,       RMW<zp,op_rol>,     RMW<zp,op_rla>,     plp,                R<imm,op_and>,      ACC<op_rol>,        R<imm,op_anc>,      R<abl,op_bit>,      R<abl,op_and>,      RMW<abl,op_rol>,    RMW<abl,op_rla>,
/*3x*/BR<if_minus>,      R<iny,op_and>,      JAM,                RMW<iny,op_rla>,    R<zpx,op_nop>,      R<zpx,op_and>,      RMW<zpx,op_rol>,    RMW<zpx,op_rla>,    IMP<op_sec>,        R<aby,op_and>,      NOP,                RMW<aby,op_rla>,    nop_absolute_x,      R<abx,op_and>,      RMW<abx,op_rol>,    RMW<abx,op_rla>,
/*4x*/rti,               R<inx,op_eor>,      JAM,                RMW<inx,op_sre>,    R<zp,op_nop>,       R<zp,op_eor>,       RMW<zp,op_lsr>,     RMW<zp,op_sre>,     pha,                R<imm,op_eor>,      ACC<op_lsr>,        R<imm,op_alr>,      jmp_absolute,       R<abl,op_eor>,      RMW<abl,op_lsr>,    RMW<abl,op_sre>,
/*5x*/BR<if_overflow_clear>,R<iny,op_eor>,   JAM,                RMW<iny,op_sre>,    R<zpx,op_nop>,      R<zpx,op_eor>,      RMW<zpx,op_lsr>,    RMW<zpx,op_sre>,    IMP<op_cli>,        R<aby,op_eor>,      NOP,                RMW<aby,op_sre>,    nop_absolute_x,      R<abx,op_eor>,      RMW<abx,op_lsr>,    RMW<abx,op_sre>,
/*6x*/rts,               R<inx,op_adc>,      JAM,                RMW<inx,op_rra>,    R<zp,op_nop>,       R<zp,op_adc>,       RMW<zp,op_ror>,     RMW<zp,op_rra>,     pla,                R<imm,op_adc>,      ACC<op_ror>,        R<imm,op_arr>,      jmp_indirect,       R<abl,op_adc>,      RMW<abl,op_ror>,    RMW<abl,op_rra>,
/*7x*/BR<if_overflow_set>,R<iny,op_adc>,     JAM,                RMW<iny,op_rra>,    R<zpx,op_nop>,      R<zpx,op_adc>,      RMW<zpx,op_ror>,    RMW<zpx,op_rra>,    IMP<op_sei>,        R<aby,op_adc>,      NOP,                RMW<aby,op_rra>,    nop_absolute_x,      R<abx,op_adc>,      RMW<abx,op_ror>,    RMW<abx,op_rra>,
/*8x*/R<imm,op_nop>,     W<inx,value_a>,     R<imm,op_nop>,      W<inx,value_ax>,    W<zp,value_y>,      W<zp,value_a>,      W<zp,value_x>,      W<zp,value_ax>,     IMP<op_dey>,        R<imm,op_nop>,      IMP<op_txa>,        R<imm,op_ane>,      W<abl,value_y>,     W<abl,value_a>,     W<abl,value_x>,     W<abl,value_ax>,
/*9x*/BR<if_carry_clear>,W<iny,value_a>,     JAM,                high_and_store<iny,value_ax>,W<zpx,value_y>,W<zpx,value_a>,  W<zpy,value_x>,     W<zpy,value_ax>,    IMP<op_tya>,        W<aby,value_a>,     IMP<op_txs>,        tas,                high_and_store<abx,value_y>,W<abx,value_a>,high_and_store<aby,value_x>,high_and_store<aby,value_ax>,
/*Ax*/R<imm,op_ldy>,     R<inx,op_lda>,      R<imm,op_ldx>,      R<inx,op_lax>,      R<zp,op_ldy>,       R<zp,op_lda>,       R<zp,op_ldx>,       R<zp,op_lax>,       IMP<op_tay>,        R<imm,op_lda>,      IMP<op_tax>,        R<imm,op_lxa>,      R<abl,op_ldy>,      R<abl,op_lda>,      R<abl,op_ldx>,      R<abl,op_lax>,
/*Bx*/BR<if_carry_set>,  R<iny,op_lda>,      JAM,                R<iny,op_lax>,      R<zpx,op_ldy>,      R<zpx,op_lda>,      R<zpy,op_ldx>,      R<zpy,op_lax>,      IMP<op_clv>,        R<aby,op_lda>,      IMP<op_tsx>,        R<aby,op_las>,      R<abx,op_ldy>,      R<abx,op_lda>,      R<aby,op_ldx>,      R<aby,op_lax>,
/*Cx*/R<imm,op_cpy>,     R<inx,op_cmp>,      R<imm,op_nop>,      RMW<inx,op_dcp>,    R<zp,op_cpy>,       R<zp,op_cmp>,       RMW<zp,op_dec>,     RMW<zp,op_dcp>,     IMP<op_iny>,        R<imm,op_cmp>,      IMP<op_dex>,        R<imm,op_sbx>,      R<abl,op_cpy>,      R<abl,op_cmp>,      RMW<abl,op_dec>,    RMW<abl,op_dcp>,
/*Dx*/BR<if_not_equal>,  R<iny,op_cmp>,      JAM,                RMW<iny,op_dcp>,    R<zpx,op_nop>,      R<zpx,op_cmp>,      RMW<zpx,op_dec>,    RMW<zpx,op_dcp>,    IMP<op_cld>,        R<aby,op_cmp>,      NOP,                RMW<aby,op_dcp>,    nop_absolute_x,      R<abx,op_cmp>,      RMW<abx,op_dec>,    RMW<abx,op_dcp>,
/*Ex*/R<imm,op_cpx>,     R<inx,op_sbc>,      R<imm,op_nop>,      RMW<inx,op_isc>,    R<zp,op_cpx>,       R<zp,op_sbc>,       RMW<zp,op_inc>,     RMW<zp,op_isc>,     IMP<op_inx>,        R<imm,op_sbc>,      NOP,                R<imm,op_sbc>,      R<abl,op_cpx>,      R<abl,op_sbc>,      RMW<abl,op_inc>,    RMW<abl,op_isc>,
/*Fx*/BR<if_equal>,      R<iny,op_sbc>,      JAM,                RMW<iny,op_isc>,    R<zpx,op_nop>,      R<zpx,op_sbc>,      RMW<zpx,op_inc>,    RMW<zpx,op_isc>,    IMP<op_sed>,        R<aby,op_sbc>,      NOP,                RMW<aby,op_isc>,    nop_absolute_x,      R<abx,op_sbc>,      RMW<abx,op_inc>,    RMW<abx,op_isc>,
    };
    // clang-format on
};

constexpr int32_t INTERRUPT_ENTRY_CYCLES = 7;

// ---- interrupt polling -----------------------------------------------------------------

bool irq_line() { return irq_pending || (irqen & ~irqst & POKEY_IRQ_SOURCES); }

// Whether the poll at the end of the last step lets the I flag through.
bool irq_unmasked() {
    switch (last_poll) {
    case InterruptPoll::old_i_clear:
        return true;
    case InterruptPoll::old_i_set:
        return false;
    default:
        return !(flag_reg & FLAG_I);
    }
}

// Takes a waiting interrupt if the last poll saw it; NMI goes first.
template <class Bus>
[[gnu::noinline]] bool take_interrupt() {
    if (last_poll == InterruptPoll::skipped) return false;
    if (nmi_requested) {
        nmi_requested = false;
        Nmos<Bus>::enter_interrupt(NMI_VECTOR);
        nmi_busy = 1;
        return true;
    }
    if (irq_line() && irq_unmasked()) {
        irq_pending = 0;
        Nmos<Bus>::enter_interrupt(IRQ_VECTOR);
        irq_busy = 1;
        return true;
    }
    return false;
}

// One step, a waiting interrupt's entry or one instruction; returns its cycles. The poll
// state describes the step just finished, so it is cleared before the next one.
template <class Bus>
[[gnu::always_inline]] inline int32_t run_step() {
    if ((nmi_requested || irq_line()) && take_interrupt<Bus>()) {
        last_poll = InterruptPoll::normal;
        return INTERRUPT_ENTRY_CYCLES;
    }
    last_poll = InterruptPoll::normal;
    extra_cycles = 0;
    const uint8_t fetched = Nmos<Bus>::fetch();
    opcode = fetched;
    Nmos<Bus>::table[fetched]();
    return nmos_base_cycles[fetched] + extra_cycles;
}
}  // namespace

namespace {
[[gnu::always_inline]] inline void step_with_beam() {
    clockticks6502 = cpu_halted ? HALTED_STEP : run_step<MachineBus>();
    timerTicks -= clockticks6502;
    updateANTIC(clockticks6502);
    totalticks = static_cast<int32_t>(static_cast<uint32_t>(totalticks) + static_cast<uint32_t>(clockticks6502));
}
}  // namespace

// The budget is tested before every step, as in the standard loop; a halted processor
// hands the beam a couple of cycles per step so frames and NMIs of the display go on. The
// debugger's instruction hook is looked at once per call and may end the run before a step.
void nmos6502_exec(int32_t cycles) {
    timerTicks = cycles;
    if (instruction_hook) [[unlikely]] {
        while (timerTicks > 0 && instruction_hook()) step_with_beam();
        return;
    }
    while (timerTicks > 0) step_with_beam();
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

int32_t nmos6502_step() { return cpu_halted ? 0 : run_step<MachineBus>(); }

int32_t nmos6502_step_traced(int &accesses) {
    traced_count = 0;
    int32_t cycles = cpu_halted ? 0 : run_step<TracedBus>();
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
