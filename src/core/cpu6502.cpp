// Placeholder: the processor core arrives with its own change.
#include "cpu6502.h"
// Holds the processor state, zero at start; the routines here execute no instruction and leave the
// registers untouched.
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
void init6502() {}
void reset6502() {}
// Only the cycle budget is stored; clockticks6502 does not advance.
void exec6502(int32_t cycles) { timerTicks = cycles; }
void nmi6502() {}
void irq6502() {}
