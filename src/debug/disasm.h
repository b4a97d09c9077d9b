// The disassembler (it decodes what the running machine profile executes) and the table of
// console register and system-variable names. Implemented in disasm.cpp.
#pragma once
#include <array>
#include <cstdint>

// Lists the instructions from start while the read position is below end (or 20 of them
// when end is 0) into the listing area; returns the address after the last one listed.
uint16_t disassemble(uint16_t start, uint16_t end);
// The mnemonic of an opcode byte; text needs room for 33 characters.
void show_opcode(char *text, uint8_t opcode);
// Reads the opcode's operand bytes at the read position, advances past them and writes the
// operand text (room for 40 characters); leaves text alone for an opcode without operand.
void show_operand(char *text, uint8_t opcode);
// The bytes the running profile's processor takes for an instruction with this opcode.
int instruction_length(uint8_t opcode);
// One instruction at address as a listing line's text ("LDA  #$5"), read from the image;
// returns its length in bytes.
int format_instruction(uint16_t address, char *text, int size);
// The name of the first hwtable entry at address, or nullptr.
const char *check_for_hwaddr(uint16_t address);

struct HardwareName {
    char name[20];
    uint16_t address;
};
inline constexpr int HWTABLE_SIZE = 150;
inline constexpr int HWTABLE_FILLED = 103;
extern const std::array<HardwareName, HWTABLE_SIZE> hwtable;
