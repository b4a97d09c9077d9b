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
// tables, or through the fused dispatch, one function per opcode generated from the same
// grids that fill the tables (handler and mode compiled together), which also passes over
// idle loops in whole iterations. The fused way is taken while the tables hold the grids,
// no instruction hook is set and the run is not a single step.
#include "core/cpu/cpu6502.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/bus/memory.h"
#include "core/chips/beam.h"
#include "core/cpu/nmos6502.h"
#include "core/cpu/profile.h"
#include "core/state_io.h"

uint8_t a_reg, x_reg, y_reg, s_reg, flag_reg;
uint16_t pc_reg;

int32_t clockticks6502, timerTicks, totalticks;
int32_t nmi_busy, irq_busy, irq_pending;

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

// ---- memory and stack primitives -------------------------------------------------------

uint16_t bus_word(uint16_t address) {
    uint16_t high_address = static_cast<uint16_t>(address + 1);
    return static_cast<uint16_t>(get6502memory(address) | (get6502memory(high_address) << 8));
}

void push_bus(uint8_t byte) {
    put6502memory(STACK_PAGE + s_reg, byte);
    --s_reg;
}

void push_direct(uint8_t byte) {
    gameImage[STACK_PAGE + s_reg] = byte;
    --s_reg;
}

uint8_t pull() {
    ++s_reg;
    return gameImage[STACK_PAGE + s_reg];
}

// Return address and status of an interrupt entry or BRK, all through the bus.
void push_return_state() {
    push_bus(static_cast<uint8_t>(pc_reg >> 8));
    push_bus(static_cast<uint8_t>(pc_reg & 0xFF));
    push_bus(flag_reg);
}

// ---- the fused loop's clock batches ---------------------------------------------------
// The fused loop does not give each instruction's cycles to the budget, the beam's two
// countdowns and the total one by one: it runs a batch of instructions against a single
// countdown, as long as the first of the three would last, and settles all of them at the
// batch's end, where the beam's event (if one is due) follows as it would have after that
// instruction. Whatever else looks at the clocks in the middle of an instruction does so
// through a chip register, so a bus access that is not RAM or ROM settles the batch first
// and starts a new one after, from the clocks as the access left them.

int32_t batch_left;    // cycles the batch may still run before it must be settled
int32_t batch_length;  // batch_left when the batch began

void start_batch() {
    batch_length = batch_left = std::min({timerTicks, tickstoHSYNC + 1, tickstilldraw + 1});
}

void add_to_total(int32_t cycles) {
    totalticks = static_cast<int32_t>(static_cast<uint32_t>(totalticks) + static_cast<uint32_t>(cycles));
}

// The cycles of the batch so far given to the clocks, the instruction under way not among them.
void settle_within_instruction() {
    const int32_t run = batch_length - batch_left;
    timerTicks -= run;
    tickstoHSYNC -= run;
    tickstilldraw -= run;
    add_to_total(run);
    batch_length = batch_left;
}

// The batch's end, after its last instruction (of `last` cycles): the clocks stand as the
// per-instruction count leaves them just before the beam's event, and the total takes the
// last instruction after it.
void settle_batch(int32_t last) {
    const int32_t run = batch_length - batch_left;
    timerTicks -= run;
    tickstoHSYNC -= run;
    tickstilldraw -= run;
    add_to_total(run - last);
    if ((tickstoHSYNC | tickstilldraw) < 0) beam_event_due();
    add_to_total(last);
}

[[gnu::noinline]] uint8_t fused_chip_read(uint16_t address) {
    settle_within_instruction();
    const uint8_t byte = get6502memory(address);
    start_batch();
    return byte;
}

[[gnu::noinline]] void fused_chip_write(uint16_t address, uint8_t byte) {
    settle_within_instruction();
    put6502memory(address, byte);
    start_batch();
}

// ---- the handlers' view of their opcode ------------------------------------------------
// Every handler that has an operand is a template over its addressing mode. With no mode
// given (Mode = nullptr, the form the `instruction` table holds) it runs adrmode[opcode]
// and takes the bus functions as they are; the fused dispatch below instantiates it with
// the grid's mode, known at compile time, and lets RAM and ROM accesses skip the call.

template <Op6502 Mode>
inline void address_operand() {
    if constexpr (Mode == nullptr) adrmode[opcode]();
    else Mode();
}

template <Op6502 Mode>
inline uint8_t bus_read(uint16_t address) {
    if constexpr (Mode != nullptr) {
        uint8_t region = mapper[address];
        if (region == REGION_RAM || region == REGION_ROM) return gameImage[address];
        return fused_chip_read(address);
    }
    return get6502memory(address);
}

template <Op6502 Mode>
inline void bus_write(uint16_t address, uint8_t byte) {
    if constexpr (Mode != nullptr) {
        if (mapper[address] == REGION_RAM) {
            gameImage[address] = byte;
            return;
        }
        fused_chip_write(address, byte);
        return;
    }
    put6502memory(address, byte);
}

// ---- status helpers --------------------------------------------------------------------

[[gnu::always_inline]] inline void set_flag(uint8_t mask, bool on) {
    flag_reg = on ? (flag_reg | mask) : (flag_reg & ~mask);
}

// N and Z of every byte, so that setting them is one look-up.
constexpr std::array<uint8_t, 256> nz_of = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>((i & FLAG_N) | (i == 0 ? FLAG_Z : 0));
    return t;
}();

[[gnu::always_inline]] inline void set_nz(uint8_t result) { flag_reg = (flag_reg & ~(FLAG_N | FLAG_Z)) | nz_of[result]; }

// The shared addition of ADC, SBC, RRA and INS: A + operand + carry, V from the signed
// sum, carry from the unsigned one, then the decimal adjust when D is set.
[[gnu::always_inline]] inline void add_to_accumulator(uint8_t operand) {
    saveflags = flag_reg & FLAG_C;
    sum = a_reg + operand + saveflags;
    set_flag(FLAG_V, ((a_reg ^ sum) & (operand ^ sum) & 0x80) != 0);
    set_flag(FLAG_C, sum > 0xFF);
    a_reg = static_cast<uint8_t>(sum);
}

// The decimal correction is applied to the binary result alone: a low digit that
// overflowed past 15 stays uncorrected, and the carry comes from the high-digit step only.
void decimal_adjust() {
    set_flag(FLAG_C, false);
    if ((a_reg & 0x0F) > 0x09) a_reg = static_cast<uint8_t>(a_reg + 0x06);
    if ((a_reg & 0xF0) > 0x90) {
        a_reg = static_cast<uint8_t>(a_reg + 0x60);
        set_flag(FLAG_C, true);
    }
}

[[gnu::always_inline]] inline void add_with_carry(uint8_t operand) {
    add_to_accumulator(operand);
    if (flag_reg & FLAG_D) decimal_adjust();
    set_nz(a_reg);
}

[[gnu::always_inline]] inline void subtract_with_borrow(uint8_t operand) {
    value = operand ^ 0xFF;
    add_to_accumulator(value);
    if (flag_reg & FLAG_D) {
        a_reg = static_cast<uint8_t>(a_reg - 0x66);
        decimal_adjust();
    }
    set_nz(a_reg);
}

template <Op6502 Mode>
[[gnu::always_inline]] inline void compare(uint8_t reg) {
    address_operand<Mode>();
    value = bus_read<Mode>(savepc);
    set_flag(FLAG_C, reg >= value);
    set_nz(static_cast<uint8_t>(reg - value));
}

template <Op6502 Mode>
[[gnu::always_inline]] inline void branch_if(bool taken) {
    if (taken) {
        address_operand<Mode>();
        pc_reg = static_cast<uint16_t>(pc_reg + savepc);
    } else {
        ++pc_reg;
    }
}

// ---- addressing modes ------------------------------------------------------------------
// Each consumes its operand bytes and leaves the effective address in savepc; none reads
// the operand itself.

[[gnu::always_inline]] inline void implied6502() {}

[[gnu::always_inline]] inline void immediate6502() { savepc = pc_reg++; }

[[gnu::always_inline]] inline void zp6502() { savepc = gameImage[pc_reg++]; }

[[gnu::always_inline]] inline void zpx6502() { savepc = static_cast<uint8_t>(gameImage[pc_reg++] + x_reg); }

[[gnu::always_inline]] inline void zpy6502() { savepc = static_cast<uint8_t>(gameImage[pc_reg++] + y_reg); }

[[gnu::always_inline]] inline void abs6502() {
    savepc = image_word(pc_reg);
    pc_reg += 2;
}

[[gnu::always_inline]] inline void absx6502() {
    savepc = static_cast<uint16_t>(image_word(pc_reg) + x_reg);
    pc_reg += 2;
}

[[gnu::always_inline]] inline void absy6502() {
    savepc = static_cast<uint16_t>(image_word(pc_reg) + y_reg);
    pc_reg += 2;
}

[[gnu::always_inline]] inline void indx6502() {
    value = static_cast<uint8_t>(gameImage[pc_reg++] + x_reg);
    savepc = image_word(value);
}

[[gnu::always_inline]] inline void indy6502() {
    value = gameImage[pc_reg++];
    savepc = static_cast<uint16_t>(image_word(value) + y_reg);
}

[[gnu::always_inline]] inline void indzp6502() {
    value = gameImage[pc_reg++];
    savepc = image_word(value);
}

[[gnu::always_inline]] inline void relative6502() {
    savepc = gameImage[pc_reg++];
    if (savepc & 0x80) savepc |= 0xFF00;
}

[[gnu::always_inline]] inline void indirect6502() {
    help = image_word(pc_reg);
    savepc = image_word(help);
    pc_reg += 2;
}

// JMP replaces pc_reg at once, so the operand is left unconsumed.
[[gnu::always_inline]] inline void indabsx6502() {
    help = static_cast<uint16_t>(image_word(pc_reg) + x_reg);
    savepc = image_word(help);
}

// ---- loads, stores, transfers ----------------------------------------------------------

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void lda_with() {
    address_operand<Mode>();
    a_reg = bus_read<Mode>(savepc);
    set_nz(a_reg);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void ldx_with() {
    address_operand<Mode>();
    x_reg = bus_read<Mode>(savepc);
    set_nz(x_reg);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void ldy_with() {
    address_operand<Mode>();
    y_reg = bus_read<Mode>(savepc);
    set_nz(y_reg);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void sta_with() {
    address_operand<Mode>();
    bus_write<Mode>(savepc, a_reg);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void stx_with() {
    address_operand<Mode>();
    bus_write<Mode>(savepc, x_reg);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void sty_with() {
    address_operand<Mode>();
    bus_write<Mode>(savepc, y_reg);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void stz_with() {
    address_operand<Mode>();
    bus_write<Mode>(savepc, 0);
}

void tax6502() { set_nz(x_reg = a_reg); }
void tay6502() { set_nz(y_reg = a_reg); }
void txa6502() { set_nz(a_reg = x_reg); }
void tya6502() { set_nz(a_reg = y_reg); }
void tsx6502() { set_nz(x_reg = s_reg); }
void txs6502() { s_reg = x_reg; }

// ---- stack -----------------------------------------------------------------------------
// PHA and PHP write the stack directly, PHX and PHY through the bus; every pull is direct.

void pha6502() { push_direct(a_reg); }
void php6502() { push_direct(flag_reg); }
void phx6502() { push_bus(x_reg); }
void phy6502() { push_bus(y_reg); }
void pla6502() { set_nz(a_reg = pull()); }
void plx6502() { set_nz(x_reg = pull()); }
void ply6502() { set_nz(y_reg = pull()); }
void plp6502() { flag_reg = pull() | FLAG_G; }

// ---- logic and BIT ---------------------------------------------------------------------

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void and_with() {
    address_operand<Mode>();
    value = bus_read<Mode>(savepc);
    set_nz(a_reg &= value);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void ora_with() {
    address_operand<Mode>();
    value = gameImage[savepc];
    set_nz(a_reg |= value);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void eor_with() {
    address_operand<Mode>();
    value = gameImage[savepc];
    set_nz(a_reg ^= value);
}

// N and V come from the operand in every mode, the immediate one included.
template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void bit_with() {
    address_operand<Mode>();
    value = bus_read<Mode>(savepc);
    set_flag(FLAG_Z, (a_reg & value) == 0);
    flag_reg = (flag_reg & ~(FLAG_N | FLAG_V)) | (value & (FLAG_N | FLAG_V));
}

// ---- arithmetic and compares -----------------------------------------------------------

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void adc_with() {
    address_operand<Mode>();
    add_with_carry(bus_read<Mode>(savepc));
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void sbc_with() {
    address_operand<Mode>();
    subtract_with_borrow(gameImage[savepc]);
}

template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void cmp_with() { compare<Mode>(a_reg); }
template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void cpx_with() { compare<Mode>(x_reg); }
template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void cpy_with() { compare<Mode>(y_reg); }

// ---- increments and decrements ---------------------------------------------------------
// INC and DEC change the image byte directly, even in the cartridge, BIOS and chip pages.

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void inc_with() {
    address_operand<Mode>();
    set_nz(++gameImage[savepc]);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void dec_with() {
    address_operand<Mode>();
    set_nz(--gameImage[savepc]);
}

void inx6502() { set_nz(++x_reg); }
void iny6502() { set_nz(++y_reg); }
void dex6502() { set_nz(--x_reg); }
void dey6502() { set_nz(--y_reg); }
void ina6502() { set_nz(++a_reg); }
void dea6502() { set_nz(--a_reg); }

// ---- shifts and rotates ----------------------------------------------------------------
// The memory forms read the image directly and write the result through the bus.

[[gnu::always_inline]] inline uint8_t shift_left(uint8_t operand, uint8_t bit0) {
    set_flag(FLAG_C, (operand & 0x80) != 0);
    return static_cast<uint8_t>((operand << 1) | bit0);
}

[[gnu::always_inline]] inline uint8_t shift_right(uint8_t operand, uint8_t bit7) {
    set_flag(FLAG_C, (operand & 0x01) != 0);
    return static_cast<uint8_t>((operand >> 1) | bit7);
}

[[gnu::always_inline]] inline uint8_t carry_in() { return flag_reg & FLAG_C; }

template <Op6502 Mode>
[[gnu::always_inline]] inline void write_shifted(uint8_t result) {
    bus_write<Mode>(savepc, result);
    set_nz(result);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void asl_with() {
    address_operand<Mode>();
    write_shifted<Mode>(shift_left(gameImage[savepc], 0));
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void lsr_with() {
    address_operand<Mode>();
    write_shifted<Mode>(shift_right(gameImage[savepc], 0));
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void rol_with() {
    address_operand<Mode>();
    uint8_t c = carry_in();
    write_shifted<Mode>(shift_left(gameImage[savepc], c));
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void ror_with() {
    address_operand<Mode>();
    uint8_t c = carry_in();
    write_shifted<Mode>(shift_right(gameImage[savepc], static_cast<uint8_t>(c << 7)));
}

void asla6502() { set_nz(a_reg = shift_left(a_reg, 0)); }
void lsra6502() { set_nz(a_reg = shift_right(a_reg, 0)); }

void rola6502() {
    uint8_t c = carry_in();
    set_nz(a_reg = shift_left(a_reg, c));
}

void rora6502() {
    uint8_t c = carry_in();
    set_nz(a_reg = shift_right(a_reg, static_cast<uint8_t>(c << 7)));
}

// ---- branches and jumps ----------------------------------------------------------------

template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bpl_with() { branch_if<Mode>(!(flag_reg & FLAG_N)); }
template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bmi_with() { branch_if<Mode>(flag_reg & FLAG_N); }
template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bvc_with() { branch_if<Mode>(!(flag_reg & FLAG_V)); }
template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bvs_with() { branch_if<Mode>(flag_reg & FLAG_V); }
template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bcc_with() { branch_if<Mode>(!(flag_reg & FLAG_C)); }
template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bcs_with() { branch_if<Mode>(flag_reg & FLAG_C); }
template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bne_with() { branch_if<Mode>(!(flag_reg & FLAG_Z)); }
template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void beq_with() { branch_if<Mode>(flag_reg & FLAG_Z); }
template <Op6502 Mode = nullptr> [[gnu::always_inline]] inline void bra_with() { branch_if<Mode>(true); }

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void jmp_with() {
    address_operand<Mode>();
    pc_reg = savepc;
}

// Pushes the address of the JSR's last byte, the operand is fetched afterwards.
template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void jsr_with() {
    ++pc_reg;
    push_bus(static_cast<uint8_t>(pc_reg >> 8));
    push_bus(static_cast<uint8_t>(pc_reg & 0xFF));
    --pc_reg;
    address_operand<Mode>();
    pc_reg = savepc;
}

void rts6502() {
    uint8_t low = pull();
    uint8_t high = pull();
    pc_reg = static_cast<uint16_t>((low | (high << 8)) + 1);
}

// ---- BRK and RTI -----------------------------------------------------------------------

// The pushed status carries B only if it was already set; the vector is read directly.
void brk6502() {
    ++pc_reg;
    push_return_state();
    flag_reg |= FLAG_I | FLAG_B;
    pc_reg = static_cast<uint16_t>(gameImage[addrmask & IRQ_VECTOR] | (gameImage[addrmask] << 8));
}

// Ends the bookkeeping of both interrupt kinds, then delivers an IRQ that waited behind
// an NMI, which pushes the state just restored.
void rti6502() {
    nmi_busy = 0;
    irq_busy = 0;
    flag_reg = pull() | FLAG_G;
    uint8_t low = pull();
    uint8_t high = pull();
    pc_reg = static_cast<uint16_t>(low | (high << 8));
    if (irq_pending) {
        irq_pending = 0;
        irq6502();
    }
}

// ---- flags -----------------------------------------------------------------------------

void clc6502() { set_flag(FLAG_C, false); }
void sec6502() { set_flag(FLAG_C, true); }
void cli6502() { set_flag(FLAG_I, false); }
void sei6502() { set_flag(FLAG_I, true); }
void cld6502() { set_flag(FLAG_D, false); }
void sed6502() { set_flag(FLAG_D, true); }
void clv6502() { set_flag(FLAG_V, false); }

// ---- 65C02 test-and-set ----------------------------------------------------------------
// Z comes from the byte stored, not from A AND the old byte; N and V stay.

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void tsb_with() {
    address_operand<Mode>();
    uint8_t result = gameImage[savepc] | a_reg;
    gameImage[savepc] = result;
    set_flag(FLAG_Z, result == 0);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void trb_with() {
    address_operand<Mode>();
    uint8_t result = gameImage[savepc] & static_cast<uint8_t>(~a_reg);
    gameImage[savepc] = result;
    set_flag(FLAG_Z, result == 0);
}

// ---- undocumented operations -----------------------------------------------------------

// Shifts the operand into A; memory is not written and the old A plays no part.
template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void aso_with() {
    address_operand<Mode>();
    set_nz(a_reg = shift_left(gameImage[savepc], 0));
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void rla_with() {
    address_operand<Mode>();
    uint8_t c = carry_in();
    uint8_t result = shift_left(gameImage[savepc], c);
    bus_write<Mode>(savepc, result);
    set_nz(a_reg &= result);
}

// The rotated byte is the addend and the rotate's carry its carry-in.
template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void rra_with() {
    address_operand<Mode>();
    uint8_t c = carry_in();
    uint8_t result = shift_right(gameImage[savepc], static_cast<uint8_t>(c << 7));
    bus_write<Mode>(savepc, result);
    add_with_carry(result);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void ins_with() {
    address_operand<Mode>();
    ++gameImage[savepc];
    subtract_with_borrow(gameImage[savepc]);
}

template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void lax_with() {
    address_operand<Mode>();
    set_nz(a_reg = x_reg = gameImage[savepc]);
}

// The stack pointer follows from the new A alone.
template <Op6502 Mode = nullptr>
[[gnu::always_inline]] inline void axa_with() {
    address_operand<Mode>();
    a_reg = x_reg = gameImage[savepc] & 0xFD;
    set_nz(a_reg);
    s_reg = static_cast<uint8_t>(a_reg - 4);
}

// ---- no-operations ---------------------------------------------------------------------

void nop6502() {}
void skb6502() { pc_reg += 1; }
void skw6502() { pc_reg += 2; }

// ---- the table forms of the handlers with an operand -----------------------------------

constexpr Op6502 lda6502 = lda_with<>, ldx6502 = ldx_with<>, ldy6502 = ldy_with<>, sta6502 = sta_with<>;
constexpr Op6502 stx6502 = stx_with<>, sty6502 = sty_with<>, stz6502 = stz_with<>, and6502 = and_with<>;
constexpr Op6502 ora6502 = ora_with<>, eor6502 = eor_with<>, bit6502 = bit_with<>, adc6502 = adc_with<>;
constexpr Op6502 sbc6502 = sbc_with<>, cmp6502 = cmp_with<>, cpx6502 = cpx_with<>, cpy6502 = cpy_with<>;
constexpr Op6502 inc6502 = inc_with<>, dec6502 = dec_with<>, asl6502 = asl_with<>, lsr6502 = lsr_with<>;
constexpr Op6502 rol6502 = rol_with<>, ror6502 = ror_with<>, bpl6502 = bpl_with<>, bmi6502 = bmi_with<>;
constexpr Op6502 bvc6502 = bvc_with<>, bvs6502 = bvs_with<>, bcc6502 = bcc_with<>, bcs6502 = bcs_with<>;
constexpr Op6502 bne6502 = bne_with<>, beq6502 = beq_with<>, bra6502 = bra_with<>, jmp6502 = jmp_with<>;
constexpr Op6502 jsr6502 = jsr_with<>, tsb6502 = tsb_with<>, trb6502 = trb_with<>, aso6502 = aso_with<>;
constexpr Op6502 rla6502 = rla_with<>, rra6502 = rra_with<>, ins6502 = ins_with<>, lax6502 = lax_with<>;
constexpr Op6502 axa6502 = axa_with<>;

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
// fused dispatch with the opcode fetched, so pc_reg is one past it.

constexpr uint8_t OP_CMP_ZP = 0xC5, OP_BEQ = 0xF0, OP_BNE = 0xD0, OP_JMP_ABS = 0x4C;
constexpr uint8_t BRANCH_BACK_TO_CMP = 0xFC;  // the branch's own two bytes and the CMP's

// Whole iterations of `cycles_each` that can pass before the budget ends or a beam
// countdown runs out: the batch's countdown is the first of the three to run out (the
// beam's plus one), so the fewest iterations any of them allows is the count it allows.
int32_t idle_iterations(int32_t cycles_each) { return (batch_left - 1) / cycles_each; }

// Taken from the batch's countdown, they reach the clocks when the batch is settled.
void pass_idle_cycles(int32_t cycles) {
    idle_cycles_skipped += cycles;
    batch_left -= cycles;
}

bool compare_loop_spins() {
    const uint8_t branch = gameImage[static_cast<uint16_t>(pc_reg + 1)];
    if ((branch != OP_BEQ && branch != OP_BNE) || gameImage[static_cast<uint16_t>(pc_reg + 2)] != BRANCH_BACK_TO_CMP)
        return false;
    const uint8_t address = gameImage[pc_reg];
    if (mapper[address] != REGION_RAM) return false;
    return (a_reg == gameImage[address]) == (branch == OP_BEQ);
}

template <int Op>
void skip_idle_iterations() {
    if constexpr (Op == OP_CMP_ZP) {
        if (!compare_loop_spins()) return;
        // BEQ and BNE cost the same.
        constexpr int32_t each = cycle_grid[OP_CMP_ZP] + cycle_grid[OP_BEQ];
        static_assert(cycle_grid[OP_BEQ] == cycle_grid[OP_BNE]);
        int32_t n = idle_iterations(each);
        if (n > 0) pass_idle_cycles(n * each);
    } else if constexpr (Op == OP_JMP_ABS) {
        if (image_word(pc_reg) != static_cast<uint16_t>(pc_reg - 1)) return;
        constexpr int32_t each = cycle_grid[OP_JMP_ABS];
        int32_t n = idle_iterations(each);
        if (n > 0) pass_idle_cycles(n * each);
    }
}

// ---- the fused dispatch ----------------------------------------------------------------
// One function per opcode, generated from the same grids: the grid's handler compiled
// with the grid's mode, so that neither is reached through a table. exec6502 runs it only
// while the three tables still hold the grids.

template <int Op>
[[gnu::always_inline]] inline void fused_instruction() {
    constexpr Op6502 handler = handler_grid[Op];
    constexpr Op6502 mode = mode_grid[Op];
    if constexpr (Op == OP_CMP_ZP || Op == OP_JMP_ABS)
        if (cpu_idle_skip) skip_idle_iterations<Op>();
    if constexpr (handler == lda6502) lda_with<mode>();
    else if constexpr (handler == ldx6502) ldx_with<mode>();
    else if constexpr (handler == ldy6502) ldy_with<mode>();
    else if constexpr (handler == sta6502) sta_with<mode>();
    else if constexpr (handler == stx6502) stx_with<mode>();
    else if constexpr (handler == sty6502) sty_with<mode>();
    else if constexpr (handler == stz6502) stz_with<mode>();
    else if constexpr (handler == and6502) and_with<mode>();
    else if constexpr (handler == ora6502) ora_with<mode>();
    else if constexpr (handler == eor6502) eor_with<mode>();
    else if constexpr (handler == bit6502) bit_with<mode>();
    else if constexpr (handler == adc6502) adc_with<mode>();
    else if constexpr (handler == sbc6502) sbc_with<mode>();
    else if constexpr (handler == cmp6502) cmp_with<mode>();
    else if constexpr (handler == cpx6502) cpx_with<mode>();
    else if constexpr (handler == cpy6502) cpy_with<mode>();
    else if constexpr (handler == inc6502) inc_with<mode>();
    else if constexpr (handler == dec6502) dec_with<mode>();
    else if constexpr (handler == asl6502) asl_with<mode>();
    else if constexpr (handler == lsr6502) lsr_with<mode>();
    else if constexpr (handler == rol6502) rol_with<mode>();
    else if constexpr (handler == ror6502) ror_with<mode>();
    else if constexpr (handler == bpl6502) bpl_with<mode>();
    else if constexpr (handler == bmi6502) bmi_with<mode>();
    else if constexpr (handler == bvc6502) bvc_with<mode>();
    else if constexpr (handler == bvs6502) bvs_with<mode>();
    else if constexpr (handler == bcc6502) bcc_with<mode>();
    else if constexpr (handler == bcs6502) bcs_with<mode>();
    else if constexpr (handler == bne6502) bne_with<mode>();
    else if constexpr (handler == beq6502) beq_with<mode>();
    else if constexpr (handler == bra6502) bra_with<mode>();
    else if constexpr (handler == jmp6502) jmp_with<mode>();
    else if constexpr (handler == jsr6502) jsr_with<mode>();
    else if constexpr (handler == tsb6502) tsb_with<mode>();
    else if constexpr (handler == trb6502) trb_with<mode>();
    else if constexpr (handler == aso6502) aso_with<mode>();
    else if constexpr (handler == rla6502) rla_with<mode>();
    else if constexpr (handler == rra6502) rra_with<mode>();
    else if constexpr (handler == ins6502) ins_with<mode>();
    else if constexpr (handler == lax6502) lax_with<mode>();
    else if constexpr (handler == axa6502) axa_with<mode>();
    else handler();  // no operand: the handler is the whole instruction
}

// Each fused instruction ends by counting its cycles into the batch and, while the batch
// lasts, fetching the next opcode and going on to its function: a call in tail position,
// which the compiler makes a jump. Where it is not made one (an unoptimised build) the
// calls nest at most as deep as a batch has instructions, and a batch never outlasts the
// line's end.
extern const std::array<Op6502, 256> fused_grid;

template <int Op>
void fused_and_next() {
    fused_instruction<Op>();
    constexpr int32_t cycles = cycle_grid[Op];
    clockticks6502 = cycles;
    batch_left -= cycles;
    if (batch_left <= 0) return;
    const uint8_t op = gameImage[pc_reg++];
    opcode = op;
    fused_grid[op]();
}

template <std::size_t... Ops>
constexpr std::array<Op6502, 256> make_fused_grid(std::index_sequence<Ops...>) {
    return {fused_and_next<static_cast<int>(Ops)>...};
}

constexpr std::array<Op6502, 256> fused_grid = make_fused_grid(std::make_index_sequence<256>{});

// A run this short (a single step, the monitor's and the tests' exec6502(1)) would spend more
// on comparing the tables with the grids than the fused dispatch saves.
constexpr int32_t FUSED_RUN_MIN_CYCLES = 64;

bool tables_hold_the_grids() {
    return instruction == handler_grid && adrmode == mode_grid && ticks == cycle_grid;
}

void count_cycles(int32_t cycles) {
    clockticks6502 = cycles;
    timerTicks -= cycles;
    updateANTIC(cycles);
    // Wraps after 2^31 cycles (20 minutes of console time) instead of overflowing.
    totalticks = static_cast<int32_t>(static_cast<uint32_t>(totalticks) + static_cast<uint32_t>(cycles));
}

// Out of line so that a profiler's count of its calls in a --plain-cpu run is the exact
// number of instructions the machine ran (bench/host_per_instruction.py); the fused loop,
// which a normal run takes, never calls it.
[[gnu::noinline]] void table_instruction_done(int32_t cycles) { count_cycles(cycles); }

void run_one_instruction() {
    opcode = gameImage[pc_reg++];
    instruction[opcode]();
    table_instruction_done(ticks[opcode]);
}

void run_through_tables() {
    while (timerTicks > 0) run_one_instruction();
}

// A batch runs as one chain of fused instructions; the last leaves its cycles in
// clockticks6502.
void run_fused() {
    while (timerTicks > 0) {
        start_batch();
        const uint8_t op = gameImage[pc_reg++];
        opcode = op;
        fused_grid[op]();
        settle_batch(clockticks6502);
    }
}
}  // namespace

// ---- public entries --------------------------------------------------------------------

void init6502() {
    std::fprintf(stderr, "Initialising 6502 instructions...\n");
    instruction = handler_grid;
    adrmode = mode_grid;
    ticks = cycle_grid;
}

void reset6502() {
    std::fprintf(stderr, "Resetting 6502...\n");
    nmi_busy = 0;
    irq_busy = 0;
    irq_pending = 0;
    a_reg = x_reg = y_reg = 0;
    flag_reg = FLAG_G;
    s_reg = 0xFF;
    pc_reg = bus_word(addrmask & RESET_VECTOR);
    std::fprintf(stderr, "Reset vector: %4X    addrmask %4X\n", static_cast<unsigned>(pc_reg),
                 static_cast<unsigned>(addrmask));
    totalticks = 0;
    nmos6502_reset();
}

// The budget is tested before every instruction, so 0 or less runs nothing; the last
// instruction may overshoot and the overshoot is dropped. A store into timerTicks made
// during updateANTIC stands as stored. The instruction hook is looked at once per call:
// with none, the loop has no test of its own; with one, every instruction goes through the
// tables.
void exec6502(int32_t cycles) {
    if (machine_profile == MachineProfile::accurate) {
        nmos6502_exec(cycles);
        return;
    }
    timerTicks = cycles;
    if (instruction_hook) [[unlikely]] {
        while (timerTicks > 0 && instruction_hook()) run_one_instruction();
        return;
    }
    if (cpu_fused_dispatch && cycles >= FUSED_RUN_MIN_CYCLES && tables_hold_the_grids()) run_fused();
    else run_through_tables();
}

// Unconditional and nestable: neither nmi_busy nor I is consulted.
void nmi6502() {
    if (machine_profile == MachineProfile::accurate) {
        nmos6502_nmi();
        return;
    }
    push_return_state();
    flag_reg |= FLAG_I;
    pc_reg = bus_word(addrmask & NMI_VECTOR);
    nmi_busy = 1;
}

// Delivered whatever I and irq_busy say (the callers mask through IRQEN); while an NMI is
// in service the request waits, one deep, for the next RTI.
void irq6502() {
    if (machine_profile == MachineProfile::accurate) {
        nmos6502_irq();
        return;
    }
    if (nmi_busy) {
        irq_pending = 1;
        return;
    }
    push_return_state();
    flag_reg |= FLAG_I;
    pc_reg = static_cast<uint16_t>(get6502memory(addrmask & IRQ_VECTOR) | (get6502memory(addrmask) << 8));
    irq_busy = 1;
}

void cpu_save_state(StateWriter &out) {
    for (uint8_t r : {a_reg, x_reg, y_reg, s_reg, flag_reg}) out.u8(r);
    out.u16(pc_reg);
    for (int32_t v : {clockticks6502, timerTicks, totalticks, nmi_busy, irq_busy, irq_pending}) out.i32(v);
    out.u8(static_cast<uint8_t>(machine_profile));
}

bool cpu_load_state(StateReader &in, bool apply) {
    uint8_t regs[5];
    for (uint8_t &r : regs) r = in.u8();
    uint16_t pc = in.u16();
    int32_t counts[6];
    for (int32_t &v : counts) v = in.i32();
    uint8_t profile = in.u8();
    if (in.failed() || profile > static_cast<uint8_t>(MachineProfile::accurate)) return false;
    if (!apply) return true;
    a_reg = regs[0], x_reg = regs[1], y_reg = regs[2], s_reg = regs[3], flag_reg = regs[4];
    pc_reg = pc;
    clockticks6502 = counts[0], timerTicks = counts[1], totalticks = counts[2];
    nmi_busy = counts[3], irq_busy = counts[4], irq_pending = counts[5];
    machine_profile = static_cast<MachineProfile>(profile);
    return true;
}
