// The processor's three opcode tables checked against the documented opcode grid, which is
// kept here as text in its own form (mnemonic, mode, cycles) and parsed. Modes are
// identified by what each mode function computes, handlers by which opcodes share one.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/cpu/cpu6502.h"
#include "harness.h"
#include "core/bus/memory.h"

namespace {
// One string per grid row, sixteen cells "MNEMONIC [mode] cycles"; no mode means implied.
constexpr const char *documented_grid[16] = {
    /*0x*/ "BRK 7|ORA indx 6|NOP 2|ASO indx 2|TSB zp 3|ORA zp 3|ASL zp 5|ASO zp 2|PHP 3|ORA immediate 3|ASLA 2|ASO immediate 2|TSB abs 4|ORA abs 4|ASL abs 6|ASO abs 2",
    /*1x*/ "BPL relative 2|ORA indy 5|ORA indzp 3|ASO indy 2|TRB zp 3|ORA zpx 4|ASL zpx 6|ASO zpx 2|CLC 2|ORA absy 4|INA 2|ASO absy 2|TRB abs 4|ORA absx 4|ASL absx 7|ASO absx 2",
    /*2x*/ "JSR abs 6|AND indx 6|NOP 2|RLA indx 2|BIT zp 3|AND zp 3|ROL zp 5|RLA zp 2|PLP 4|AND immediate 3|ROLA 2|RLA immediate 2|BIT abs 4|AND abs 4|ROL abs 6|RLA abs 2",
    /*3x*/ "BMI relative 2|AND indy 5|AND indzp 3|RLA indy 2|BIT zpx 4|AND zpx 4|ROL zpx 6|RLA zpx 2|SEC 2|AND absy 4|DEA 2|RLA absy 2|BIT absx 4|AND absx 4|ROL absx 7|RLA absx 2",
    /*4x*/ "RTI 6|EOR indx 6|NOP 2|NOP 2|SKB 2|EOR zp 3|LSR zp 5|NOP 2|PHA 3|EOR immediate 3|LSRA 2|NOP 2|JMP abs 3|EOR abs 4|LSR abs 6|NOP 2",
    /*5x*/ "BVC relative 2|EOR indy 5|EOR indzp 3|NOP 2|SKB 2|EOR zpx 4|LSR zpx 6|NOP 2|CLI 2|EOR absy 4|PHY 3|NOP 2|SKW 2|EOR absx 4|LSR absx 7|NOP 2",
    /*6x*/ "RTS 6|ADC indx 6|NOP 2|RRA indx 2|STZ zp 3|ADC zp 3|ROR zp 5|RRA zp 2|PLA 4|ADC immediate 3|RORA 2|NOP 2|JMP indirect 5|ADC abs 4|ROR abs 6|RRA abs 2",
    /*7x*/ "BVS relative 2|ADC indy 5|ADC indzp 3|RRA indy 2|STZ zpx 4|ADC zpx 4|ROR zpx 6|RRA zpx 2|SEI 2|ADC absy 4|PLY 4|RRA absy 2|JMP indabsx 6|ADC absx 4|ROR absx 7|RRA absx 2",
    /*8x*/ "BRA relative 2|STA indx 6|SKB 2|NOP 2|STY zp 2|STA zp 2|STX zp 2|NOP 2|DEY 2|BIT immediate 2|TXA 2|NOP 2|STY abs 4|STA abs 4|STX abs 4|NOP 2",
    /*9x*/ "BCC relative 2|STA indy 6|STA indzp 3|NOP 2|STY zpx 4|STA zpx 4|STX zpy 4|NOP 2|TYA 2|STA absy 5|TXS 2|NOP 2|STZ abs 4|STA absx 5|STZ absx 5|NOP 2",
    /*Ax*/ "LDY immediate 3|LDA indx 6|LDX immediate 3|LAX indx 2|LDY zp 3|LDA zp 3|LDX zp 3|LAX zp 2|TAY 2|LDA immediate 3|TAX 2|NOP 2|LDY abs 4|LDA abs 4|LDX abs 4|LAX abs 2",
    /*Bx*/ "BCS relative 2|LDA indy 5|LDA indzp 3|LAX indy 2|LDY zpx 4|LDA zpx 4|LDX zpy 4|LAX zpy 2|CLV 2|LDA absy 4|TSX 2|AXA absy 2|LDY absx 4|LDA absx 4|LDX absy 4|LAX absy 2",
    /*Cx*/ "CPY immediate 3|CMP indx 6|SKB 2|NOP 2|CPY zp 3|CMP zp 3|DEC zp 5|NOP 2|INY 2|CMP immediate 3|DEX 2|NOP 2|CPY abs 4|CMP abs 4|DEC abs 6|NOP 2",
    /*Dx*/ "BNE relative 2|CMP indy 5|CMP indzp 3|NOP 2|SKB 2|CMP zpx 4|DEC zpx 6|NOP 2|CLD 2|CMP absy 4|PHX 3|NOP 2|SKW 2|CMP absx 4|DEC absx 7|NOP 2",
    /*Ex*/ "CPX immediate 3|SBC indx 6|SKB 2|INS indx 2|CPX zp 3|SBC zp 3|INC zp 5|INS zp 2|INX 2|SBC immediate 3|NOP 2|NOP 2|CPX abs 4|SBC abs 4|INC abs 6|INS abs 2",
    /*Fx*/ "BEQ relative 2|SBC indy 5|SBC indzp 3|INS indy 2|SKB 2|SBC zpx 4|INC zpx 6|INS zpx 2|SED 2|SBC absy 4|PLX 4|INS absy 2|SKW 2|SBC absx 4|INC absx 7|INS absx 2",
};

struct GridCell {
    std::string mnemonic;
    std::string mode;
    int cycles;
};

std::vector<GridCell> parse_grid() {
    std::vector<GridCell> cells;
    for (const char *row : documented_grid) {
        std::stringstream cells_of_row(row);
        std::string text;
        while (std::getline(cells_of_row, text, '|')) {
            std::stringstream words(text);
            std::vector<std::string> parts;
            std::string w;
            while (words >> w) parts.push_back(w);
            GridCell cell{parts[0], parts.size() == 3 ? parts[1] : "implied", std::stoi(parts.back())};
            cells.push_back(cell);
        }
    }
    return cells;
}

// What each mode leaves in savepc and cpu.pc from the fixture below (operand bytes $F0 $12
// at $3000, X = $20, Y = $30); every mode gives a different pair.
struct ModeResult {
    uint16_t savepc;
    uint16_t pc;
};
const std::map<std::string, ModeResult> mode_results = {
    {"implied", {0xBEEF, 0x3000}},  {"immediate", {0x3000, 0x3001}}, {"zp", {0x00F0, 0x3001}},
    {"zpx", {0x0010, 0x3001}},      {"zpy", {0x0020, 0x3001}},       {"abs", {0x12F0, 0x3002}},
    {"absx", {0x1310, 0x3002}},     {"absy", {0x1320, 0x3002}},      {"indx", {0x5634, 0x3001}},
    {"indy", {0x9AA8, 0x3001}},     {"indzp", {0x9A78, 0x3001}},     {"relative", {0xFFF0, 0x3001}},
    {"indirect", {0xDEBC, 0x3002}}, {"indabsx", {0x2211, 0x3000}},
};

void set_mode_fixture() {
    harness::poke(0x3000, {0xF0, 0x12});
    harness::poke(0x0010, {0x34, 0x56});  // pointer for indx: ($F0 + X) & $FF
    harness::poke(0x00F0, {0x78, 0x9A});  // pointer for indy, indzp
    harness::poke(0x12F0, {0xBC, 0xDE});  // pointer for indirect
    harness::poke(0x1310, {0x11, 0x22});  // pointer for indabsx
    cpu.pc = 0x3000;
    cpu.x = 0x20;
    cpu.y = 0x30;
    savepc = 0xBEEF;
}

class CpuTables : public testing::Test {
protected:
    void SetUp() override { harness::fresh_machine(); }
    std::vector<GridCell> grid = parse_grid();
};

TEST_F(CpuTables, GridHasAllOpcodes) { ASSERT_EQ(grid.size(), 256u); }

TEST_F(CpuTables, CyclesMatchTheGrid) {
    for (int op = 0; op < 256; ++op) EXPECT_EQ(ticks[op], grid[op].cycles) << "opcode " << std::hex << op;
}

TEST_F(CpuTables, ModesMatchTheGrid) {
    for (int op = 0; op < 256; ++op) {
        const ModeResult &expected = mode_results.at(grid[op].mode);
        set_mode_fixture();
        adrmode[op]();
        EXPECT_EQ(savepc, expected.savepc) << "opcode " << std::hex << op << " " << grid[op].mode;
        EXPECT_EQ(cpu.pc, expected.pc) << "opcode " << std::hex << op << " " << grid[op].mode;
    }
}

// Two opcodes share a handler exactly when the grid gives them the same mnemonic; what
// each handler does is checked by the instruction tests.
TEST_F(CpuTables, HandlersGroupLikeTheMnemonics) {
    std::map<std::string, Op6502> handler_of;
    std::map<Op6502, std::string> mnemonic_of;
    for (int op = 0; op < 256; ++op) {
        ASSERT_NE(instruction[op], nullptr);
        auto [h, new_mnemonic] = handler_of.emplace(grid[op].mnemonic, instruction[op]);
        EXPECT_EQ(h->second, instruction[op]) << "opcode " << std::hex << op << " " << grid[op].mnemonic;
        auto [m, new_handler] = mnemonic_of.emplace(instruction[op], grid[op].mnemonic);
        EXPECT_EQ(m->second, grid[op].mnemonic) << "opcode " << std::hex << op;
    }
}

TEST_F(CpuTables, InitPrintsAndRebuildsTheSameTables) {
    auto handlers = instruction;
    auto modes = adrmode;
    auto cycles = ticks;
    instruction.fill(nullptr);
    adrmode.fill(nullptr);
    ticks.fill(0);
    testing::internal::CaptureStderr();
    init6502();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Initialising 6502 instructions...\n");
    EXPECT_EQ(instruction, handlers);
    EXPECT_EQ(adrmode, modes);
    EXPECT_EQ(ticks, cycles);
}
}  // namespace
