// The disassembler and the table of console register and system-variable names.
// Implemented in disasm.cpp.
#pragma once
#include <cstdint>

uint16_t disassemble(uint16_t start, uint16_t end);
void show_opcode(char *text, uint8_t opcode);
void show_operand(char *text, uint8_t opcode);
const char *check_for_hwaddr(uint16_t address);
