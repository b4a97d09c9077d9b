// The console's 6502-family processor: registers, the three opcode tables, the run loop,
// reset and the two interrupt entries, the fourteen addressing modes and every handler.
// In the accurate profile the run loop and the interrupt entries hand over to the NMOS
// processor of nmos6502.cpp, which shares this state.
//
// One whole instruction runs at a time and costs exactly its table value in cycles; the
// run loop hands those cycles to the beam clock (updateANTIC) after each instruction, and
// the beam clock may enter nmi6502 from there. The instruction set is the NMOS 6502 set,
// ten 65C02 additions, six undocumented NMOS operations and three no-operation handlers.
//
// Every access takes a fixed path: the bus (get6502memory/put6502memory, which sees chip
// registers and write protection) or the image directly (gameImage[...], which sees
// neither). Opcode, operand and pointer fetches are direct; each handler names its own
// data path below. A word whose first byte is at $FFFF takes its second byte from $0000,
// so the image is never indexed outside its 65,536 bytes.
#include "core/cpu/cpu6502.h"

#include <cstdio>

#include "core/bus/memory.h"
#include "core/chips/beam.h"
#include "core/cpu/nmos6502.h"
#include "core/cpu/profile.h"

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

// ---- status helpers --------------------------------------------------------------------

void set_flag(uint8_t mask, bool on) {
    flag_reg = on ? (flag_reg | mask) : (flag_reg & ~mask);
}

void set_nz(uint8_t result) {
    flag_reg = (flag_reg & ~(FLAG_N | FLAG_Z)) | (result & FLAG_N) | (result == 0 ? FLAG_Z : 0);
}

// The shared addition of ADC, SBC, RRA and INS: A + operand + carry, V from the signed
// sum, carry from the unsigned one, then the decimal adjust when D is set.
void add_to_accumulator(uint8_t operand) {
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

void add_with_carry(uint8_t operand) {
    add_to_accumulator(operand);
    if (flag_reg & FLAG_D) decimal_adjust();
    set_nz(a_reg);
}

void subtract_with_borrow(uint8_t operand) {
    value = operand ^ 0xFF;
    add_to_accumulator(value);
    if (flag_reg & FLAG_D) {
        a_reg = static_cast<uint8_t>(a_reg - 0x66);
        decimal_adjust();
    }
    set_nz(a_reg);
}

void compare(uint8_t reg) {
    adrmode[opcode]();
    value = get6502memory(savepc);
    set_flag(FLAG_C, reg >= value);
    set_nz(static_cast<uint8_t>(reg - value));
}

void branch_if(bool taken) {
    if (taken) {
        adrmode[opcode]();
        pc_reg = static_cast<uint16_t>(pc_reg + savepc);
    } else {
        ++pc_reg;
    }
}

// ---- addressing modes ------------------------------------------------------------------
// Each consumes its operand bytes and leaves the effective address in savepc; none reads
// the operand itself.

void implied6502() {}

void immediate6502() { savepc = pc_reg++; }

void zp6502() { savepc = gameImage[pc_reg++]; }

void zpx6502() { savepc = static_cast<uint8_t>(gameImage[pc_reg++] + x_reg); }

void zpy6502() { savepc = static_cast<uint8_t>(gameImage[pc_reg++] + y_reg); }

void abs6502() {
    savepc = image_word(pc_reg);
    pc_reg += 2;
}

void absx6502() {
    savepc = static_cast<uint16_t>(image_word(pc_reg) + x_reg);
    pc_reg += 2;
}

void absy6502() {
    savepc = static_cast<uint16_t>(image_word(pc_reg) + y_reg);
    pc_reg += 2;
}

void indx6502() {
    value = static_cast<uint8_t>(gameImage[pc_reg++] + x_reg);
    savepc = image_word(value);
}

void indy6502() {
    value = gameImage[pc_reg++];
    savepc = static_cast<uint16_t>(image_word(value) + y_reg);
}

void indzp6502() {
    value = gameImage[pc_reg++];
    savepc = image_word(value);
}

void relative6502() {
    savepc = gameImage[pc_reg++];
    if (savepc & 0x80) savepc |= 0xFF00;
}

void indirect6502() {
    help = image_word(pc_reg);
    savepc = image_word(help);
    pc_reg += 2;
}

// JMP replaces pc_reg at once, so the operand is left unconsumed.
void indabsx6502() {
    help = static_cast<uint16_t>(image_word(pc_reg) + x_reg);
    savepc = image_word(help);
}

// ---- loads, stores, transfers ----------------------------------------------------------

void lda6502() {
    adrmode[opcode]();
    a_reg = get6502memory(savepc);
    set_nz(a_reg);
}

void ldx6502() {
    adrmode[opcode]();
    x_reg = get6502memory(savepc);
    set_nz(x_reg);
}

void ldy6502() {
    adrmode[opcode]();
    y_reg = get6502memory(savepc);
    set_nz(y_reg);
}

void sta6502() {
    adrmode[opcode]();
    put6502memory(savepc, a_reg);
}

void stx6502() {
    adrmode[opcode]();
    put6502memory(savepc, x_reg);
}

void sty6502() {
    adrmode[opcode]();
    put6502memory(savepc, y_reg);
}

void stz6502() {
    adrmode[opcode]();
    put6502memory(savepc, 0);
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

void and6502() {
    adrmode[opcode]();
    value = get6502memory(savepc);
    set_nz(a_reg &= value);
}

void ora6502() {
    adrmode[opcode]();
    value = gameImage[savepc];
    set_nz(a_reg |= value);
}

void eor6502() {
    adrmode[opcode]();
    value = gameImage[savepc];
    set_nz(a_reg ^= value);
}

// N and V come from the operand in every mode, the immediate one included.
void bit6502() {
    adrmode[opcode]();
    value = get6502memory(savepc);
    set_flag(FLAG_Z, (a_reg & value) == 0);
    flag_reg = (flag_reg & ~(FLAG_N | FLAG_V)) | (value & (FLAG_N | FLAG_V));
}

// ---- arithmetic and compares -----------------------------------------------------------

void adc6502() {
    adrmode[opcode]();
    add_with_carry(get6502memory(savepc));
}

void sbc6502() {
    adrmode[opcode]();
    subtract_with_borrow(gameImage[savepc]);
}

void cmp6502() { compare(a_reg); }
void cpx6502() { compare(x_reg); }
void cpy6502() { compare(y_reg); }

// ---- increments and decrements ---------------------------------------------------------
// INC and DEC change the image byte directly, even in the cartridge, BIOS and chip pages.

void inc6502() {
    adrmode[opcode]();
    set_nz(++gameImage[savepc]);
}

void dec6502() {
    adrmode[opcode]();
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

uint8_t shift_left(uint8_t operand, uint8_t bit0) {
    set_flag(FLAG_C, (operand & 0x80) != 0);
    return static_cast<uint8_t>((operand << 1) | bit0);
}

uint8_t shift_right(uint8_t operand, uint8_t bit7) {
    set_flag(FLAG_C, (operand & 0x01) != 0);
    return static_cast<uint8_t>((operand >> 1) | bit7);
}

uint8_t carry_in() { return flag_reg & FLAG_C; }

void write_shifted(uint8_t result) {
    put6502memory(savepc, result);
    set_nz(result);
}

void asl6502() {
    adrmode[opcode]();
    write_shifted(shift_left(gameImage[savepc], 0));
}

void lsr6502() {
    adrmode[opcode]();
    write_shifted(shift_right(gameImage[savepc], 0));
}

void rol6502() {
    adrmode[opcode]();
    uint8_t c = carry_in();
    write_shifted(shift_left(gameImage[savepc], c));
}

void ror6502() {
    adrmode[opcode]();
    uint8_t c = carry_in();
    write_shifted(shift_right(gameImage[savepc], static_cast<uint8_t>(c << 7)));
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

void bpl6502() { branch_if(!(flag_reg & FLAG_N)); }
void bmi6502() { branch_if(flag_reg & FLAG_N); }
void bvc6502() { branch_if(!(flag_reg & FLAG_V)); }
void bvs6502() { branch_if(flag_reg & FLAG_V); }
void bcc6502() { branch_if(!(flag_reg & FLAG_C)); }
void bcs6502() { branch_if(flag_reg & FLAG_C); }
void bne6502() { branch_if(!(flag_reg & FLAG_Z)); }
void beq6502() { branch_if(flag_reg & FLAG_Z); }
void bra6502() { branch_if(true); }

void jmp6502() {
    adrmode[opcode]();
    pc_reg = savepc;
}

// Pushes the address of the JSR's last byte, the operand is fetched afterwards.
void jsr6502() {
    ++pc_reg;
    push_bus(static_cast<uint8_t>(pc_reg >> 8));
    push_bus(static_cast<uint8_t>(pc_reg & 0xFF));
    --pc_reg;
    adrmode[opcode]();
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

void tsb6502() {
    adrmode[opcode]();
    uint8_t result = gameImage[savepc] | a_reg;
    gameImage[savepc] = result;
    set_flag(FLAG_Z, result == 0);
}

void trb6502() {
    adrmode[opcode]();
    uint8_t result = gameImage[savepc] & static_cast<uint8_t>(~a_reg);
    gameImage[savepc] = result;
    set_flag(FLAG_Z, result == 0);
}

// ---- undocumented operations -----------------------------------------------------------

// Shifts the operand into A; memory is not written and the old A plays no part.
void aso6502() {
    adrmode[opcode]();
    set_nz(a_reg = shift_left(gameImage[savepc], 0));
}

void rla6502() {
    adrmode[opcode]();
    uint8_t c = carry_in();
    uint8_t result = shift_left(gameImage[savepc], c);
    put6502memory(savepc, result);
    set_nz(a_reg &= result);
}

// The rotated byte is the addend and the rotate's carry its carry-in.
void rra6502() {
    adrmode[opcode]();
    uint8_t c = carry_in();
    uint8_t result = shift_right(gameImage[savepc], static_cast<uint8_t>(c << 7));
    put6502memory(savepc, result);
    add_with_carry(result);
}

void ins6502() {
    adrmode[opcode]();
    ++gameImage[savepc];
    subtract_with_borrow(gameImage[savepc]);
}

void lax6502() {
    adrmode[opcode]();
    set_nz(a_reg = x_reg = gameImage[savepc]);
}

// The stack pointer follows from the new A alone.
void axa6502() {
    adrmode[opcode]();
    a_reg = x_reg = gameImage[savepc] & 0xFD;
    set_nz(a_reg);
    s_reg = static_cast<uint8_t>(a_reg - 4);
}

// ---- no-operations ---------------------------------------------------------------------

void nop6502() {}
void skb6502() { pc_reg += 1; }
void skw6502() { pc_reg += 2; }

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

namespace {
inline void run_one_instruction() {
    opcode = gameImage[pc_reg++];
    instruction[opcode]();
    clockticks6502 = ticks[opcode];
    timerTicks -= clockticks6502;
    updateANTIC(clockticks6502);
    // Wraps after 2^31 cycles (20 minutes of console time) instead of overflowing.
    totalticks = static_cast<int32_t>(static_cast<uint32_t>(totalticks) + static_cast<uint32_t>(clockticks6502));
}
}  // namespace

// The budget is tested before every instruction, so 0 or less runs nothing; the last
// instruction may overshoot and the overshoot is dropped. A store into timerTicks made
// during updateANTIC stands as stored. The instruction hook is looked at once per call:
// with none, the loop has no test of its own.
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
    while (timerTicks > 0) run_one_instruction();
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
