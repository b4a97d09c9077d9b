// The accurate profile's processor: the NMOS 6502 as the console's processor is, with the
// undocumented opcodes, the real decimal-mode flags, real cycle counts and every bus cycle
// of each instruction in the real part's order. It shares the processor state of
// cpu6502.h (registers, cpu.clockticks, cpu.timer_ticks, cpu.total_ticks, the interrupt bookkeeping)
// with the standard core. Implemented in nmos6502.cpp; exec6502, nmi6502 and irq6502 come
// here when cpu.profile is accurate.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

// The place within its step of the chip access under way: 0 for the opcode fetch, 1 for
// the next bus cycle and so on. The chips find the beam's cycle of the access from it.
extern int32_t nmos_access_offset;
// What the interrupt poll at the end of the last step saw beyond the I flag of now: after
// CLI, SEI and PLP the I flag from before the instruction, after a taken branch that stayed
// in its page no poll at all (the interrupt waits one more instruction).
enum class InterruptPoll : uint8_t { normal, old_i_clear, old_i_set, skipped };

// The NMOS processor's own machine state beside cpu6502.h's, its saved section ("NMOS")
// and its values at power-on. To add a field: declare it here with its power-on value, and add io(field) at
// the end of serialise (a state saved before it then loads it as that value).
struct Nmos6502 {
    // True after one of the twelve halting opcodes ($02, $12, ... $F2) until the next reset:
    // the processor does nothing while the beam clock keeps running. cpu.pc stays on the opcode.
    bool halted = false;
    // An NMI edge seen by the processor and not yet taken (it is taken between instructions).
    bool nmi_requested = false;
    InterruptPoll last_poll = InterruptPoll::normal;

    template <class Io>
    void serialise(Io &io) {
        io(halted), io(nmi_requested), io(last_poll);
    }
    bool valid() const { return last_poll <= InterruptPoll::skipped; }
};
extern Nmos6502 nmos6502;

// The run loop, the two interrupt entries and reset's part, for exec6502, nmi6502, irq6502
// and reset6502.
void nmos6502_exec(int32_t cycles);
void nmos6502_nmi();
void nmos6502_irq();
void nmos6502_reset();

// The three above in a saved state.
struct StateWriter;
struct StateReader;
void nmos6502_save_state(StateWriter &out);
bool nmos6502_load_state(StateReader &in, bool apply);

// One instruction (or one pending interrupt entry) on the machine bus without the beam
// clock; returns its cycles. For conformance runs of whole programs.
int32_t nmos6502_step();

// One instruction on a flat 64 KiB image (gameImage, no region table, no chips) with every
// bus cycle recorded in order; returns the cycles charged, and the number of bus accesses
// made in `accesses`. For conformance tests that compare bus activity cycle by cycle.
struct BusCycle {
    uint16_t address;
    uint8_t value;
    bool write;
};
inline constexpr int MAX_TRACED_CYCLES = 16;
extern std::array<BusCycle, MAX_TRACED_CYCLES> traced_cycles;
int32_t nmos6502_step_traced(int &accesses);

// Two tables for the disassembler and the monitor in the accurate profile follow:
// nmos_opcode_info and nmos_base_cycles.
//
// What the accurate processor executes, for the disassembler and the monitor: the
// mnemonic (the common names of the undocumented operations; "JAM" halts) and the
// addressing mode of every opcode; the instruction length follows from the mode.
enum class NmosMode : uint8_t { implied, accumulator, immediate, zp, zpx, zpy, abs, absx, absy, indx, indy, indirect, relative };

inline constexpr uint8_t nmos_mode_length(NmosMode mode) {
    switch (mode) {
    case NmosMode::implied:
    case NmosMode::accumulator:
        return 1;
    case NmosMode::abs:
    case NmosMode::absx:
    case NmosMode::absy:
    case NmosMode::indirect:
        return 3;
    default:
        return 2;
    }
}

struct NmosOpcodeInfo {
    std::string_view mnemonic;
    NmosMode mode;
    bool documented;
};

namespace nmos_grid {
using M = NmosMode;
inline constexpr NmosOpcodeInfo d(std::string_view n, M m) { return {n, m, true}; }
inline constexpr NmosOpcodeInfo u(std::string_view n, M m) { return {n, m, false}; }
constexpr M imp = M::implied, acc = M::accumulator, imm = M::immediate, zp = M::zp, zpx = M::zpx, zpy = M::zpy,
            abl = M::abs, abx = M::absx, aby = M::absy, inx = M::indx, iny = M::indy, ind = M::indirect,
            rel = M::relative;
}  // namespace nmos_grid

// clang-format off
inline constexpr std::array<NmosOpcodeInfo, 256> nmos_opcode_info = [] {
    using namespace nmos_grid;
    return std::array<NmosOpcodeInfo, 256>{
//   x0              x1              x2              x3              x4              x5              x6              x7              x8              x9              xA              xB              xC              xD              xE              xF
/*0x*/d("BRK",imm),  d("ORA",inx),  u("JAM",imp),  u("SLO",inx),  u("NOP",zp),   d("ORA",zp),   d("ASL",zp),   u("SLO",zp),   d("PHP",imp),  d("ORA",imm),  d("ASL",acc),  u("ANC",imm),  u("NOP",abl),  d("ORA",abl),  d("ASL",abl),  u("SLO",abl),
/*1x*/d("BPL",rel),  d("ORA",iny),  u("JAM",imp),  u("SLO",iny),  u("NOP",zpx),  d("ORA",zpx),  d("ASL",zpx),  u("SLO",zpx),  d("CLC",imp),  d("ORA",aby),  u("NOP",imp),  u("SLO",aby),  u("NOP",abx),  d("ORA",abx),  d("ASL",abx),  u("SLO",abx),
/*2x*/d("JSR",abl),  d("AND",inx),  u("JAM",imp),  u("RLA",inx),  d("BIT",zp),   d("AND",zp),   d("ROL",zp),   u("RLA",zp),   d("PLP",imp),  d("AND",imm),  d("ROL",acc),  u("ANC",imm),  d("BIT",abl),  d("AND",abl),  d("ROL",abl),  u("RLA",abl),
/*3x*/d("BMI",rel),  d("AND",iny),  u("JAM",imp),  u("RLA",iny),  u("NOP",zpx),  d("AND",zpx),  d("ROL",zpx),  u("RLA",zpx),  d("SEC",imp),  d("AND",aby),  u("NOP",imp),  u("RLA",aby),  u("NOP",abx),  d("AND",abx),  d("ROL",abx),  u("RLA",abx),
/*4x*/d("RTI",imp),  d("EOR",inx),  u("JAM",imp),  u("SRE",inx),  u("NOP",zp),   d("EOR",zp),   d("LSR",zp),   u("SRE",zp),   d("PHA",imp),  d("EOR",imm),  d("LSR",acc),  u("ALR",imm),  d("JMP",abl),  d("EOR",abl),  d("LSR",abl),  u("SRE",abl),
/*5x*/d("BVC",rel),  d("EOR",iny),  u("JAM",imp),  u("SRE",iny),  u("NOP",zpx),  d("EOR",zpx),  d("LSR",zpx),  u("SRE",zpx),  d("CLI",imp),  d("EOR",aby),  u("NOP",imp),  u("SRE",aby),  u("NOP",abx),  d("EOR",abx),  d("LSR",abx),  u("SRE",abx),
/*6x*/d("RTS",imp),  d("ADC",inx),  u("JAM",imp),  u("RRA",inx),  u("NOP",zp),   d("ADC",zp),   d("ROR",zp),   u("RRA",zp),   d("PLA",imp),  d("ADC",imm),  d("ROR",acc),  u("ARR",imm),  d("JMP",ind),  d("ADC",abl),  d("ROR",abl),  u("RRA",abl),
/*7x*/d("BVS",rel),  d("ADC",iny),  u("JAM",imp),  u("RRA",iny),  u("NOP",zpx),  d("ADC",zpx),  d("ROR",zpx),  u("RRA",zpx),  d("SEI",imp),  d("ADC",aby),  u("NOP",imp),  u("RRA",aby),  u("NOP",abx),  d("ADC",abx),  d("ROR",abx),  u("RRA",abx),
/*8x*/u("NOP",imm),  d("STA",inx),  u("NOP",imm),  u("SAX",inx),  d("STY",zp),   d("STA",zp),   d("STX",zp),   u("SAX",zp),   d("DEY",imp),  u("NOP",imm),  d("TXA",imp),  u("ANE",imm),  d("STY",abl),  d("STA",abl),  d("STX",abl),  u("SAX",abl),
/*9x*/d("BCC",rel),  d("STA",iny),  u("JAM",imp),  u("SHA",iny),  d("STY",zpx),  d("STA",zpx),  d("STX",zpy),  u("SAX",zpy),  d("TYA",imp),  d("STA",aby),  d("TXS",imp),  u("TAS",aby),  u("SHY",abx),  d("STA",abx),  u("SHX",aby),  u("SHA",aby),
/*Ax*/d("LDY",imm),  d("LDA",inx),  d("LDX",imm),  u("LAX",inx),  d("LDY",zp),   d("LDA",zp),   d("LDX",zp),   u("LAX",zp),   d("TAY",imp),  d("LDA",imm),  d("TAX",imp),  u("LXA",imm),  d("LDY",abl),  d("LDA",abl),  d("LDX",abl),  u("LAX",abl),
/*Bx*/d("BCS",rel),  d("LDA",iny),  u("JAM",imp),  u("LAX",iny),  d("LDY",zpx),  d("LDA",zpx),  d("LDX",zpy),  u("LAX",zpy),  d("CLV",imp),  d("LDA",aby),  d("TSX",imp),  u("LAS",aby),  d("LDY",abx),  d("LDA",abx),  d("LDX",aby),  u("LAX",aby),
/*Cx*/d("CPY",imm),  d("CMP",inx),  u("NOP",imm),  u("DCP",inx),  d("CPY",zp),   d("CMP",zp),   d("DEC",zp),   u("DCP",zp),   d("INY",imp),  d("CMP",imm),  d("DEX",imp),  u("SBX",imm),  d("CPY",abl),  d("CMP",abl),  d("DEC",abl),  u("DCP",abl),
/*Dx*/d("BNE",rel),  d("CMP",iny),  u("JAM",imp),  u("DCP",iny),  u("NOP",zpx),  d("CMP",zpx),  d("DEC",zpx),  u("DCP",zpx),  d("CLD",imp),  d("CMP",aby),  u("NOP",imp),  u("DCP",aby),  u("NOP",abx),  d("CMP",abx),  d("DEC",abx),  u("DCP",abx),
/*Ex*/d("CPX",imm),  d("SBC",inx),  u("NOP",imm),  u("ISC",inx),  d("CPX",zp),   d("SBC",zp),   d("INC",zp),   u("ISC",zp),   d("INX",imp),  d("SBC",imm),  d("NOP",imp),  u("SBC",imm),  d("CPX",abl),  d("SBC",abl),  d("INC",abl),  u("ISC",abl),
/*Fx*/d("BEQ",rel),  d("SBC",iny),  u("JAM",imp),  u("ISC",iny),  u("NOP",zpx),  d("SBC",zpx),  d("INC",zpx),  u("ISC",zpx),  d("SED",imp),  d("SBC",aby),  u("NOP",imp),  u("ISC",aby),  u("NOP",abx),  d("SBC",abx),  d("INC",abx),  u("ISC",abx),
    };
}();
// clang-format on

// The cycles of every opcode on the real part, without the extras that depend on the
// operands: +1 for an indexed read (abs,X, abs,Y, (zp),Y) that crosses a page, +1 for a
// taken branch and +1 more when it lands in another page. A halting opcode counts the two
// reads it makes before it stops.
// clang-format off
inline constexpr std::array<uint8_t, 256> nmos_base_cycles = {
//    x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
/*0x*/7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,
/*1x*/2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
/*2x*/6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,
/*3x*/2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
/*4x*/6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,
/*5x*/2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
/*6x*/6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,
/*7x*/2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
/*8x*/2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
/*9x*/2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,
/*Ax*/2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
/*Bx*/2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,
/*Cx*/2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
/*Dx*/2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
/*Ex*/2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
/*Fx*/2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
};
// clang-format on
