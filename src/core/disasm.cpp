// Placeholder disassembler.
#include "disasm.h"
// Decodes nothing: disassemble returns start unchanged, show_opcode yields an empty string,
// show_operand leaves text unwritten.
uint16_t disassemble(uint16_t start, uint16_t end) { return start; }
void show_opcode(char *text, uint8_t opcode) { text[0] = 0; }
void show_operand(char *text, uint8_t opcode) {}
const char *check_for_hwaddr(uint16_t address) { return nullptr; }
