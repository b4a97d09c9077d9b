// The processor's instructions one at a time: each case sets registers and memory, runs
// one instruction and checks registers, status and memory. The families follow the
// machine model, including where it differs from a real 6502 (decimal adjust, BIT
// immediate, TSB/TRB's Z, the undocumented operations). The path cases put the operand
// at an unmapped address, where a bus read reports "Invalid read" and gives $FF while a
// direct read gives the image byte, or at cartridge and chip addresses, where a bus write
// is dropped or lands at the register's base address while a direct write changes the
// image.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/chips/antic.h"
#include "core/cpu/cpu6502.h"
#include "harness.h"
#include "core/bus/memory.h"

namespace {
// Single-letter aliases let a table row spell a whole status register, as in G | N | V. The check
// compares the full byte, so a row must also name the flags it expects to survive. G stands in
// every expected status: the PLP case pulls $00 and still wants G, which is $20.
constexpr uint8_t N = FLAG_N, V = FLAG_V, G = FLAG_G, B = FLAG_B, D = FLAG_D, I = FLAG_I, Z = FLAG_Z,
                  C = FLAG_C;

using Memory = std::vector<std::pair<uint16_t, uint8_t>>;

// One row of a test table. The rows use designated initializers, which C++ accepts only in
// declaration order, so moving a field here stops rows that name both it and its neighbours from
// compiling. Fields a row leaves out take the defaults below.
struct Case {
    const char *what;
    std::vector<uint8_t> code;
    // Registers as they stand before the instruction. With S at $FF the first push lands at $01FF,
    // which is why the stack rows look there.
    uint8_t a = 0, x = 0, y = 0, p = G, s = 0xFF;
    // Bytes put straight into the image after the code, so a row can also supply an operand byte
    // this way. The row at $FFFE does so: its code holds only $AD $34, and the $12 at $0000
    // completes the address $1234.
    Memory mem = {};
    // An empty optional means the register is not checked at all, which differs from expecting
    // zero. A row that leaves out want_p therefore says nothing about the flags.
    std::optional<uint8_t> want_a = {}, want_x = {}, want_y = {}, want_p = {}, want_s = {};
    std::optional<uint16_t> want_pc = {};
    // Compared with the image directly, not through the bus, so a row can look at a cartridge,
    // chip or unmapped address without the read itself changing the outcome.
    Memory want_mem = {};
    // Checked in every row, unlike the optional fields: left false, it demands that the
    // instruction cause no "Invalid read" message. That is how a direct read is told from a bus
    // read even where the result would agree.
    bool reads_unmapped = false;
    // Address of the opcode and the starting PC. Rows move it to the top of memory to make the
    // operand fetch or the next PC wrap.
    uint16_t at = 0x2000;
};

// Gives each case a machine of its own and throws away whatever the setup prints. The capture has
// to be closed before returning, because googletest allows only one stderr capture at a time and
// run_case opens its own next.
void quiet_fresh_machine() {
    testing::internal::CaptureStderr();
    harness::fresh_machine();
    testing::internal::GetCapturedStderr();
    antic.nmi[0] = 0;  // no display interrupts while single instructions run
}

// Plays one row: fresh machine, code, extra memory, registers, one instruction, then the
// comparisons. The order matters, since the extra memory may overwrite code bytes and the
// registers must be the last thing set before execution.
void run_case(const Case &c) {
    SCOPED_TRACE(c.what);
    quiet_fresh_machine();
    // Sixteen bits wide so that code running past $FFFF continues at $0000, as the processor's own
    // fetch is expected to do.
    uint16_t address = c.at;
    for (uint8_t byte : c.code) gameImage[address++] = byte;
    for (auto [where, byte] : c.mem) gameImage[where] = byte;
    cpu.pc = c.at;
    cpu.a = c.a;
    cpu.x = c.x;
    cpu.y = c.y;
    cpu.p = c.p;
    cpu.s = c.s;

    // Opened only now, so that the captured text holds the messages of this one instruction and
    // none from building the machine.
    testing::internal::CaptureStderr();
    // The count of 1 must stop after a single instruction. The PC checks depend on it: a NOP at
    // $1000 has to leave PC at $1001, and a second instruction would move it on.
    exec6502(1);
    std::string err = testing::internal::GetCapturedStderr();

    // These are EXPECT checks, not ASSERT, so one run reports every register that differs in a
    // case, and the cases after it still run.
    if (c.want_a) { EXPECT_EQ(cpu.a, *c.want_a) << "A"; }
    if (c.want_x) { EXPECT_EQ(cpu.x, *c.want_x) << "X"; }
    if (c.want_y) { EXPECT_EQ(cpu.y, *c.want_y) << "Y"; }
    if (c.want_p) { EXPECT_EQ(cpu.p, *c.want_p) << "status"; }
    if (c.want_s) { EXPECT_EQ(cpu.s, *c.want_s) << "S"; }
    if (c.want_pc) { EXPECT_EQ(cpu.pc, *c.want_pc) << "PC"; }
    // The loop variable is 16 bits wide and indexes the raw image, so mirrors are not folded:
    // $C020 and $C000 are two separate bytes here.
    for (auto [where, byte] : c.want_mem) EXPECT_EQ(gameImage[where], byte) << "byte at " << std::hex << where;
    // Compares presence with expectation in both directions: a missing message fails a bus-read
    // row, and an unexpected one fails any other row. The captured text is printed on failure.
    EXPECT_EQ(err.find("Invalid read") != std::string::npos, c.reads_unmapped) << err;
}

// TearDown runs once after a whole table, not between its rows. Rows are kept apart by run_case,
// which builds a new machine for each, so their order within a table carries no meaning.
class CpuOps : public testing::Test {
protected:
    void TearDown() override { initmapper(); }
    // A failing row does not end the loop. The trace set in run_case puts the row's name into the
    // failure message, which is the only way to tell rows apart, as they share the same source
    // lines.
    void run_all(const std::vector<Case> &cases) {
        for (const Case &c : cases) run_case(c);
    }
};

// The decimal ADC rows fit a binary sum corrected afterwards: add 6 if the low digit is above 9,
// then $60 if the high digit is. $58+$46+1 is $9F, then $A5, then $05 with carry; V comes from the
// binary $9F. A low digit that has already passed 15 gets no correction, so $09+$09 stays $12, and
// $99+$99 gives $32 with C clear.
TEST_F(CpuOps, AdditionAndSubtraction) {
    // The decimal SBC rows fit a different sequence: take the binary difference, subtract $66,
    // then add 6 and $60 back for digits above 9, with C set only by the $60 step. $46-$12 gives
    // $34, $CE, $D4 and finally $34 with C. $99-$00 gives $99 and then $33, where neither digit is
    // above 9, so the result stays $33 with C clear.
    run_all({
        {.what = "ADC $7F+$01 overflows", .code = {0x69, 0x01}, .a = 0x7F, .want_a = 0x80, .want_p = G | N | V},
        {.what = "ADC $FF+$01 carries", .code = {0x69, 0x01}, .a = 0xFF, .want_a = 0x00, .want_p = G | Z | C},
        {.what = "ADC dec $09+$01", .code = {0x69, 0x01}, .a = 0x09, .p = G | D, .want_a = 0x10, .want_p = G | D},
        {.what = "ADC dec $99+$01", .code = {0x69, 0x01}, .a = 0x99, .p = G | D, .want_a = 0x00, .want_p = G | D | Z | C},
        {.what = "ADC dec $19+$19", .code = {0x69, 0x19}, .a = 0x19, .p = G | D, .want_a = 0x32, .want_p = G | D},
        {.what = "ADC dec $99+$99", .code = {0x69, 0x99}, .a = 0x99, .p = G | D, .want_a = 0x32, .want_p = G | D | V},
        {.what = "ADC dec $58+$46+1", .code = {0x69, 0x46}, .a = 0x58, .p = G | D | C, .want_a = 0x05, .want_p = G | D | V | C},
        {.what = "ADC dec low digit past 15 stays", .code = {0x69, 0x09}, .a = 0x09, .p = G | D, .want_a = 0x12, .want_p = G | D},
        {.what = "SBC $80-$01 overflows", .code = {0xE9, 0x01}, .a = 0x80, .p = G | C, .want_a = 0x7F, .want_p = G | V | C},
        {.what = "SBC $7F-$00", .code = {0xE9, 0x00}, .a = 0x7F, .p = G | C, .want_a = 0x7F, .want_p = G | C},
        {.what = "SBC $00-$01 borrows", .code = {0xE9, 0x01}, .a = 0x00, .p = G | C, .want_a = 0xFF, .want_p = G | N},
        {.what = "SBC borrow-in", .code = {0xE9, 0x01}, .a = 0x05, .p = G, .want_a = 0x03, .want_p = G | C},
        {.what = "SBC dec $50-$25", .code = {0xE9, 0x25}, .a = 0x50, .p = G | D | C, .want_a = 0x25, .want_p = G | D | C},
        {.what = "SBC dec $25-$50", .code = {0xE9, 0x50}, .a = 0x25, .p = G | D | C, .want_a = 0x75, .want_p = G | D},
        {.what = "SBC dec $00-$01", .code = {0xE9, 0x01}, .a = 0x00, .p = G | D | C, .want_a = 0x99, .want_p = G | D | N},
        {.what = "SBC dec $46-$12", .code = {0xE9, 0x12}, .a = 0x46, .p = G | D | C, .want_a = 0x34, .want_p = G | D | C},
        {.what = "SBC dec $99-$00", .code = {0xE9, 0x00}, .a = 0x99, .p = G | D | C, .want_a = 0x33, .want_p = G | D},
    });
}

// A compare sets C when the register is not below the operand, and takes N from the difference:
// $40-$41 is $FF, so N is set and C clear, while $00-$FF is $01 and sets neither. V must survive.
// The BIT zp row starts with N and Z set to show that they are cleared as well as set: $40 has bit
// 6 but not bit 7, and shares a bit with A.
TEST_F(CpuOps, ComparesAndBit) {
    run_all({
        {.what = "CMP equal", .code = {0xC9, 0x40}, .a = 0x40, .want_a = 0x40, .want_p = G | Z | C},
        {.what = "CMP below", .code = {0xC9, 0x41}, .a = 0x40, .want_p = G | N},
        {.what = "CPX above", .code = {0xE0, 0x10}, .x = 0x20, .want_x = 0x20, .want_p = G | C},
        {.what = "CPY keeps V", .code = {0xC0, 0xFF}, .y = 0x00, .p = G | V, .want_p = G | V},
        {.what = "BIT immediate sets N V Z", .code = {0x89, 0xC0}, .a = 0x00, .want_a = 0x00, .want_p = G | N | V | Z},
        {.what = "BIT zp takes N V from M", .code = {0x24, 0x10}, .a = 0x40, .p = G | N | Z, .mem = {{0x10, 0x40}},
         .want_p = G | V},
    });
}

// Several rows start with the opposite flags, so that a flag the instruction forgets to clear
// shows up. The stores and TXS must leave the status alone, hence TXS of zero wants no Z. The
// indexed stores wrap inside page zero: $F0+$20 is $110 and lands at $0010, not in the stack page.
TEST_F(CpuOps, LogicLoadsStoresTransfers) {
    run_all({
        {.what = "AND", .code = {0x29, 0x0F}, .a = 0xF3, .want_a = 0x03, .want_p = G},
        {.what = "ORA", .code = {0x09, 0x80}, .a = 0x01, .want_a = 0x81, .want_p = G | N},
        {.what = "EOR", .code = {0x49, 0xFF}, .a = 0xFF, .want_a = 0x00, .want_p = G | Z},
        {.what = "LDA #", .code = {0xA9, 0x80}, .want_a = 0x80, .want_p = G | N},
        {.what = "LDX #", .code = {0xA2, 0x00}, .x = 0x55, .p = G | N, .want_x = 0x00, .want_p = G | Z},
        {.what = "LDY zp", .code = {0xA4, 0x10}, .mem = {{0x10, 0x7F}}, .want_y = 0x7F, .want_p = G},
        {.what = "STA abs keeps status", .code = {0x8D, 0x00, 0x30}, .a = 0x42, .p = G | N | Z, .want_p = G | N | Z,
         .want_mem = {{0x3000, 0x42}}},
        {.what = "STX zpy wraps", .code = {0x96, 0xF0}, .x = 0x11, .y = 0x20, .want_mem = {{0x0010, 0x11}}},
        {.what = "STY zpx wraps", .code = {0x94, 0xF0}, .x = 0x20, .y = 0x22, .want_mem = {{0x0010, 0x22}}},
        {.what = "STZ abs", .code = {0x9C, 0x00, 0x30}, .mem = {{0x3000, 0xFF}}, .want_p = G, .want_mem = {{0x3000, 0x00}}},
        {.what = "STZ zp", .code = {0x64, 0x10}, .mem = {{0x10, 0xFF}}, .want_mem = {{0x10, 0x00}}},
        {.what = "TAX", .code = {0xAA}, .a = 0x80, .want_x = 0x80, .want_p = G | N},
        {.what = "TAY", .code = {0xA8}, .a = 0x00, .y = 0x12, .want_y = 0x00, .want_p = G | Z},
        {.what = "TXA", .code = {0x8A}, .x = 0x01, .p = G | Z, .want_a = 0x01, .want_p = G},
        {.what = "TYA", .code = {0x98}, .y = 0xFF, .want_a = 0xFF, .want_p = G | N},
        {.what = "TSX", .code = {0xBA}, .s = 0x80, .want_x = 0x80, .want_p = G | N},
        {.what = "TXS sets no status", .code = {0x9A}, .x = 0x00, .want_p = G, .want_s = 0x00},
    });
}

// The rows with C set beforehand separate shifts from rotates. LSR of $80 gives $40 and drops the
// old carry, whereas ROR of $00 brings it in as $80 and ROL of $00 brings it in as $01. The bit
// shifted out replaces C, so RORA of $01 with C set ends with $80 and C still set. CLC keeps N to
// show that only its own flag changes.
TEST_F(CpuOps, IncrementsShiftsAndFlags) {
    run_all({
        {.what = "INC zp wraps", .code = {0xE6, 0x10}, .mem = {{0x10, 0xFF}}, .want_p = G | Z, .want_mem = {{0x10, 0x00}}},
        {.what = "DEC zp wraps", .code = {0xC6, 0x10}, .mem = {{0x10, 0x00}}, .want_p = G | N, .want_mem = {{0x10, 0xFF}}},
        {.what = "INX", .code = {0xE8}, .x = 0xFF, .want_x = 0x00, .want_p = G | Z},
        {.what = "INY", .code = {0xC8}, .y = 0x7F, .want_y = 0x80, .want_p = G | N},
        {.what = "DEX", .code = {0xCA}, .x = 0x01, .want_x = 0x00, .want_p = G | Z},
        {.what = "DEY", .code = {0x88}, .y = 0x00, .want_y = 0xFF, .want_p = G | N},
        {.what = "INA", .code = {0x1A}, .a = 0xFF, .want_a = 0x00, .want_p = G | Z},
        {.what = "DEA", .code = {0x3A}, .a = 0x00, .want_a = 0xFF, .want_p = G | N},
        {.what = "ASLA", .code = {0x0A}, .a = 0x81, .want_a = 0x02, .want_p = G | C},
        {.what = "LSRA", .code = {0x4A}, .a = 0x01, .want_a = 0x00, .want_p = G | Z | C},
        {.what = "ROLA", .code = {0x2A}, .a = 0x80, .p = G | C, .want_a = 0x01, .want_p = G | C},
        {.what = "RORA", .code = {0x6A}, .a = 0x01, .p = G | C, .want_a = 0x80, .want_p = G | N | C},
        {.what = "ASL zp", .code = {0x06, 0x10}, .mem = {{0x10, 0x40}}, .want_p = G | N, .want_mem = {{0x10, 0x80}}},
        {.what = "LSR zp", .code = {0x46, 0x10}, .p = G | C, .mem = {{0x10, 0x80}}, .want_p = G, .want_mem = {{0x10, 0x40}}},
        {.what = "ROL zp", .code = {0x26, 0x10}, .p = G | C, .mem = {{0x10, 0x00}}, .want_p = G, .want_mem = {{0x10, 0x01}}},
        {.what = "ROR zp", .code = {0x66, 0x10}, .p = G | C, .mem = {{0x10, 0x00}}, .want_p = G | N, .want_mem = {{0x10, 0x80}}},
        {.what = "CLC", .code = {0x18}, .p = G | C | N, .want_p = G | N},
        {.what = "SEC", .code = {0x38}, .want_p = G | C},
        {.what = "CLI", .code = {0x58}, .p = G | I, .want_p = G},
        {.what = "SEI", .code = {0x78}, .want_p = G | I},
        {.what = "CLD", .code = {0xD8}, .p = G | D, .want_p = G},
        {.what = "SED", .code = {0xF8}, .want_p = G | D},
        {.what = "CLV", .code = {0xB8}, .p = G | V, .want_p = G},
    });
}

// Branch offsets are signed and count from the address after the two-byte instruction: $2000+2+5
// is $2007, $FE is -2 and returns to $2000, $80 is -128 and reaches $1F82. JMP ($10FF) has a decoy
// at $1000: a pointer that wrapped within its page would give $5634 instead of $1234. JSR pushes
// $2002, high byte first, and RTS adds the one that makes it $2003.
TEST_F(CpuOps, BranchesAndJumps) {
    run_all({
        {.what = "BPL taken", .code = {0x10, 0x05}, .p = G, .want_pc = 0x2007},
        {.what = "BPL not taken", .code = {0x10, 0x05}, .p = G | N, .want_pc = 0x2002},
        {.what = "BMI taken", .code = {0x30, 0x05}, .p = G | N, .want_pc = 0x2007},
        {.what = "BMI not taken", .code = {0x30, 0x05}, .p = G, .want_pc = 0x2002},
        {.what = "BVC taken", .code = {0x50, 0x05}, .p = G, .want_pc = 0x2007},
        {.what = "BVS taken", .code = {0x70, 0x05}, .p = G | V, .want_pc = 0x2007},
        {.what = "BVS not taken", .code = {0x70, 0x05}, .p = G, .want_pc = 0x2002},
        {.what = "BCC taken", .code = {0x90, 0x05}, .p = G, .want_pc = 0x2007},
        {.what = "BCC not taken", .code = {0x90, 0x05}, .p = G | C, .want_pc = 0x2002},
        {.what = "BCS taken", .code = {0xB0, 0x05}, .p = G | C, .want_pc = 0x2007},
        {.what = "BNE taken", .code = {0xD0, 0x05}, .p = G, .want_pc = 0x2007},
        {.what = "BNE not taken", .code = {0xD0, 0x05}, .p = G | Z, .want_pc = 0x2002},
        {.what = "BEQ taken", .code = {0xF0, 0x05}, .p = G | Z, .want_pc = 0x2007},
        {.what = "BRA to itself", .code = {0x80, 0xFE}, .p = G | N | V | Z | C, .want_p = G | N | V | Z | C, .want_pc = 0x2000},
        {.what = "BRA back 128", .code = {0x80, 0x80}, .want_pc = 0x1F82},
        {.what = "BRA forward 127", .code = {0x80, 0x7F}, .want_pc = 0x2081},
        {.what = "BRA past $FFFF", .code = {0x80, 0x10}, .want_pc = 0x000A, .at = 0xFFF8},
        {.what = "JMP abs", .code = {0x4C, 0x00, 0x30}, .want_pc = 0x3000},
        {.what = "JMP ($10FF) high byte from $1100", .code = {0x6C, 0xFF, 0x10},
         .mem = {{0x10FF, 0x34}, {0x1100, 0x12}, {0x1000, 0x56}}, .want_pc = 0x1234},
        {.what = "JMP ($3000,X)", .code = {0x7C, 0x00, 0x30}, .x = 0x04, .mem = {{0x3004, 0x78}, {0x3005, 0x56}},
         .want_pc = 0x5678},
        {.what = "JSR pushes last byte's address", .code = {0x20, 0x00, 0x30}, .want_s = 0xFD, .want_pc = 0x3000,
         .want_mem = {{0x01FF, 0x20}, {0x01FE, 0x02}}},
        {.what = "RTS adds one", .code = {0x60}, .s = 0xFD, .mem = {{0x01FE, 0x02}, {0x01FF, 0x20}}, .want_s = 0xFF,
         .want_pc = 0x2003},
        {.what = "RTS from $FFFF wraps", .code = {0x60}, .s = 0xFD, .mem = {{0x01FE, 0xFF}, {0x01FF, 0xFF}}, .want_pc = 0x0000},
    });
}

// S moves after a push and before a pull, always within page one: a push at S=$00 writes $0100 and
// leaves $FF, and a pull at S=$FF reads $0100 and leaves $00. PHP stores the status exactly as it
// is, so B appears on the stack only if it was already set. PLP forces just G, and otherwise takes
// the pulled byte whole, B included.
TEST_F(CpuOps, StackInstructions) {
    run_all({
        {.what = "PHA", .code = {0x48}, .a = 0x42, .want_s = 0xFE, .want_mem = {{0x01FF, 0x42}}},
        {.what = "PHA wraps S", .code = {0x48}, .a = 0x42, .s = 0x00, .want_s = 0xFF, .want_mem = {{0x0100, 0x42}}},
        {.what = "PHP forces nothing", .code = {0x08}, .p = G | C, .want_mem = {{0x01FF, G | C}}},
        {.what = "PHP carries a set B", .code = {0x08}, .p = G | B, .want_mem = {{0x01FF, G | B}}},
        {.what = "PLA", .code = {0x68}, .s = 0xFE, .mem = {{0x01FF, 0x80}}, .want_a = 0x80, .want_p = G | N, .want_s = 0xFF},
        {.what = "PLA wraps S", .code = {0x68}, .s = 0xFF, .mem = {{0x0100, 0x00}}, .want_a = 0x00, .want_p = G | Z,
         .want_s = 0x00},
        {.what = "PLP $00 gives $20", .code = {0x28}, .s = 0xFE, .mem = {{0x01FF, 0x00}}, .want_p = G},
        {.what = "PLP $FF", .code = {0x28}, .s = 0xFE, .mem = {{0x01FF, 0xFF}}, .want_p = 0xFF},
        {.what = "PHX", .code = {0xDA}, .x = 0x11, .want_s = 0xFE, .want_mem = {{0x01FF, 0x11}}},
        {.what = "PHY", .code = {0x5A}, .y = 0x22, .want_s = 0xFE, .want_mem = {{0x01FF, 0x22}}},
        {.what = "PLX", .code = {0xFA}, .x = 0x33, .s = 0xFE, .mem = {{0x01FF, 0x00}}, .want_x = 0x00, .want_p = G | Z},
        {.what = "PLY", .code = {0x7A}, .s = 0xFE, .mem = {{0x01FF, 0x80}}, .want_y = 0x80, .want_p = G | N},
    });
}

// Z follows the byte written back, not A AND memory. With A=$0F and $F0 in memory the AND is zero,
// but the new byte is $FF, so Z must be cleared; TRB of $0F with A=$FF shares bits yet stores
// zero, so Z is set. N does not follow the result: TRB leaves $80 and the status stays G.
TEST_F(CpuOps, TestAndSetBits) {
    run_all({
        {.what = "TSB Z from the new byte", .code = {0x04, 0x10}, .a = 0x0F, .p = G | N | V | Z, .mem = {{0x10, 0xF0}},
         .want_a = 0x0F, .want_p = G | N | V, .want_mem = {{0x10, 0xFF}}},
        {.what = "TRB to zero", .code = {0x14, 0x10}, .a = 0xFF, .mem = {{0x10, 0x0F}}, .want_p = G | Z, .want_mem = {{0x10, 0x00}}},
        {.what = "TSB zero on zero", .code = {0x0C, 0x00, 0x30}, .a = 0x00, .mem = {{0x3000, 0x00}}, .want_p = G | Z},
        {.what = "TRB abs keeps others", .code = {0x1C, 0x00, 0x30}, .a = 0x01, .mem = {{0x3000, 0x81}}, .want_p = G,
         .want_mem = {{0x3000, 0x80}}},
    });
}

// ASO puts the shifted byte in A without an OR: $81 becomes $02 although A was $FF. RRA rotates
// first and adds with the carry that falls out: $03 becomes $01 with carry, and $10+$01+1 is $12.
// INS increments and then subtracts, $50-$25 in the decimal row. The AXA rows fit A and X taking
// memory AND $FD, with S four below that: $FF gives $FD and $F9, $02 gives $00 and $FC.
TEST_F(CpuOps, UndocumentedOperations) {
    run_all({
        {.what = "ASO replaces A, leaves memory", .code = {0x07, 0x10}, .a = 0xFF, .mem = {{0x10, 0x81}}, .want_a = 0x02,
         .want_p = G | C, .want_mem = {{0x10, 0x81}}},
        {.what = "RLA", .code = {0x27, 0x10}, .a = 0xFF, .p = G | C, .mem = {{0x10, 0x40}}, .want_a = 0x81, .want_p = G | N,
         .want_mem = {{0x10, 0x81}}},
        {.what = "RLA to zero", .code = {0x27, 0x10}, .a = 0x00, .mem = {{0x10, 0x40}}, .want_a = 0x00, .want_p = G | Z,
         .want_mem = {{0x10, 0x80}}},
        {.what = "RLA immediate rotates its own operand", .code = {0x2B, 0x40}, .a = 0xFF, .p = G | C, .want_a = 0x81,
         .want_mem = {{0x2001, 0x81}}},
        {.what = "RRA adds the rotate's carry", .code = {0x67, 0x10}, .a = 0x10, .mem = {{0x10, 0x03}}, .want_a = 0x12,
         .want_p = G, .want_mem = {{0x10, 0x01}}},
        {.what = "RRA rotates carry in", .code = {0x67, 0x10}, .a = 0x10, .p = G | C, .mem = {{0x10, 0x02}}, .want_a = 0x91,
         .want_p = G | N, .want_mem = {{0x10, 0x81}}},
        {.what = "RRA decimal", .code = {0x67, 0x10}, .a = 0x09, .p = G | D, .mem = {{0x10, 0x02}}, .want_a = 0x10,
         .want_p = G | D, .want_mem = {{0x10, 0x01}}},
        {.what = "INS", .code = {0xE7, 0x10}, .a = 0x05, .p = G | C, .mem = {{0x10, 0xFF}}, .want_a = 0x05, .want_p = G | C,
         .want_mem = {{0x10, 0x00}}},
        {.what = "INS decimal", .code = {0xE7, 0x10}, .a = 0x50, .p = G | D | C, .mem = {{0x10, 0x24}}, .want_a = 0x25,
         .want_p = G | D | C, .want_mem = {{0x10, 0x25}}},
        {.what = "LAX zero", .code = {0xA7, 0x10}, .a = 0x11, .x = 0x22, .mem = {{0x10, 0x00}}, .want_a = 0x00, .want_x = 0x00,
         .want_p = G | Z},
        {.what = "LAX negative", .code = {0xA7, 0x10}, .mem = {{0x10, 0x80}}, .want_a = 0x80, .want_x = 0x80, .want_p = G | N},
        {.what = "AXA $FF", .code = {0xBB, 0x00, 0x30}, .mem = {{0x3000, 0xFF}}, .want_a = 0xFD, .want_x = 0xFD, .want_p = G | N,
         .want_s = 0xF9},
        {.what = "AXA $02", .code = {0xBB, 0x00, 0x30}, .mem = {{0x3000, 0x02}}, .want_a = 0x00, .want_x = 0x00, .want_p = G | Z,
         .want_s = 0xFC},
    });
}

// PC shows how many bytes each opcode takes: two for SKB, three for SKW, one for NOP and for the
// undefined $02. The $AD operands are themselves the opcode of an absolute LDA, so a wrong length
// would run a real instruction next in a program.
TEST_F(CpuOps, NoOperationsStepOverTheirOperands) {
    constexpr uint8_t all = G | N | V | D | Z | C;
    run_all({
        {.what = "SKB", .code = {0x44, 0xAD}, .a = 0x12, .p = all, .want_a = 0x12, .want_p = all, .want_pc = 0x1002, .at = 0x1000},
        {.what = "SKW", .code = {0x5C, 0xAD, 0x00}, .p = all, .want_p = all, .want_pc = 0x1003, .at = 0x1000},
        {.what = "NOP", .code = {0xEA}, .p = all, .want_p = all, .want_pc = 0x1001, .at = 0x1000},
        {.what = "undefined code is NOP", .code = {0x02}, .p = all, .want_p = all, .want_s = 0xFF, .want_pc = 0x1001, .at = 0x1000},
        {.what = "NOP at $FFFF wraps", .code = {0xEA}, .want_pc = 0x0000, .at = 0xFFFF},
    });
}

// Page-zero indexing wraps in page zero; pointer high bytes come from the plain next
// address; effective addresses wrap at 64 KiB; a word at $FFFF ends at $0000.
TEST_F(CpuOps, PointerAndAddressWraps) {
    // The three pointer rows carry a decoy. The low byte is at $00FF and the high byte at $0100,
    // giving $3000 and $AB; a high byte taken from $0000 would give $3100 and $EE instead. Indexed
    // addresses drop the carry out of 16 bits: $FFF0+$20 reads $0010. For JMP (abs,X) the sum
    // $FFFF+1 is itself the pointer, so the target comes from $0000 and $0001.
    run_all({
        {.what = "zpx wraps in page zero", .code = {0xB5, 0xF0}, .x = 0x20, .mem = {{0x0010, 0x99}}, .want_a = 0x99},
        {.what = "zpy wraps in page zero", .code = {0xB6, 0xF0}, .y = 0x20, .mem = {{0x0010, 0x77}}, .want_x = 0x77},
        {.what = "indx pointer at $FF/$100", .code = {0xA1, 0xFE}, .x = 0x01,
         .mem = {{0x00FF, 0x00}, {0x0100, 0x30}, {0x0000, 0x31}, {0x3000, 0xAB}, {0x3100, 0xEE}}, .want_a = 0xAB},
        {.what = "indy pointer at $FF/$100", .code = {0xB1, 0xFF},
         .mem = {{0x00FF, 0x00}, {0x0100, 0x30}, {0x0000, 0x31}, {0x3000, 0xAB}, {0x3100, 0xEE}}, .want_a = 0xAB},
        {.what = "indzp pointer at $FF/$100", .code = {0xB2, 0xFF},
         .mem = {{0x00FF, 0x00}, {0x0100, 0x30}, {0x0000, 0x31}, {0x3000, 0xAB}, {0x3100, 0xEE}}, .want_a = 0xAB},
        {.what = "indy address wraps at 64K", .code = {0xB1, 0x40}, .y = 0x20, .mem = {{0x40, 0xF0}, {0x41, 0xFF}, {0x0010, 0x5C}},
         .want_a = 0x5C},
        {.what = "absx address wraps at 64K", .code = {0xBD, 0xF0, 0xFF}, .x = 0x20, .mem = {{0x0010, 0x5C}}, .want_a = 0x5C},
        {.what = "absolute operand at $FFFF/$0000", .code = {0xAD, 0x34}, .mem = {{0x0000, 0x12}, {0x1234, 0xE1}}, .want_a = 0xE1,
         .want_pc = 0x0001, .at = 0xFFFE},
        {.what = "JMP pointer at $FFFF/$0000", .code = {0x6C, 0xFF, 0xFF}, .mem = {{0xFFFF, 0x78}, {0x0000, 0x56}},
         .want_pc = 0x5678},
        {.what = "JMP (abs,X) pointer wraps at 64K", .code = {0x7C, 0xFF, 0xFF}, .x = 0x01, .mem = {{0x0000, 0x78}, {0x0001, 0x56}},
         .want_pc = 0x5678},
        {.what = "immediate operand is the byte after the opcode", .code = {0xA0, 0x5E}, .want_y = 0x5E, .want_pc = 0x2002},
    });
}

// $C100 is unmapped and holds $5A in the image: a bus read reports it and gives $FF.
TEST_F(CpuOps, ReadPathsAtAnUnmappedAddress) {
    // $5A is chosen to differ from the bus's $FF in the result or the flags, so most rows show
    // which path was used even without the message.
    Memory m = {{0xC100, 0x5A}};
    // The same byte as an expectation: the instruction's write must not have reached the image.
    Memory unchanged = {{0xC100, 0x5A}};
    // The CMP, CPX and CPY rows hold $5A in the register: a direct read would compare equal and
    // set Z and C, but against $FF neither is set. The shifts mix both paths: ASL gives N without
    // C because it shifted $5A to $B4, where $FF would have set C, and the $B4 then goes to the
    // bus and is lost. INS raises the image to $5B and subtracts that from $5B, leaving zero.
    run_all({
        {.what = "LDA bus", .code = {0xAD, 0x00, 0xC1}, .mem = m, .want_a = 0xFF, .reads_unmapped = true},
        {.what = "LDX bus", .code = {0xAE, 0x00, 0xC1}, .mem = m, .want_x = 0xFF, .reads_unmapped = true},
        {.what = "LDY bus", .code = {0xAC, 0x00, 0xC1}, .mem = m, .want_y = 0xFF, .reads_unmapped = true},
        {.what = "AND bus", .code = {0x2D, 0x00, 0xC1}, .a = 0x0F, .mem = m, .want_a = 0x0F, .reads_unmapped = true},
        {.what = "BIT bus", .code = {0x2C, 0x00, 0xC1}, .mem = m, .want_p = G | N | V | Z, .reads_unmapped = true},
        {.what = "CMP bus", .code = {0xCD, 0x00, 0xC1}, .a = 0x5A, .mem = m, .want_p = G, .reads_unmapped = true},
        {.what = "CPX bus", .code = {0xEC, 0x00, 0xC1}, .x = 0x5A, .mem = m, .want_p = G, .reads_unmapped = true},
        {.what = "CPY bus", .code = {0xCC, 0x00, 0xC1}, .y = 0x5A, .mem = m, .want_p = G, .reads_unmapped = true},
        {.what = "ADC bus", .code = {0x6D, 0x00, 0xC1}, .mem = m, .want_a = 0xFF, .want_p = G | N, .reads_unmapped = true},
        {.what = "ORA direct", .code = {0x0D, 0x00, 0xC1}, .a = 0x01, .mem = m, .want_a = 0x5B, .want_p = G},
        {.what = "EOR direct", .code = {0x4D, 0x00, 0xC1}, .a = 0xFF, .mem = m, .want_a = 0xA5, .want_p = G | N},
        {.what = "SBC direct", .code = {0xED, 0x00, 0xC1}, .a = 0x5A, .p = G | C, .mem = m, .want_a = 0x00, .want_p = G | Z | C},
        {.what = "LAX direct", .code = {0xAF, 0x00, 0xC1}, .mem = m, .want_a = 0x5A, .want_x = 0x5A},
        {.what = "AXA direct", .code = {0xBB, 0x00, 0xC1}, .mem = m, .want_a = 0x58, .want_x = 0x58, .want_s = 0x54},
        {.what = "ASO direct", .code = {0x0F, 0x00, 0xC1}, .mem = m, .want_a = 0xB4, .want_p = G | N, .want_mem = unchanged},
        {.what = "INC direct", .code = {0xEE, 0x00, 0xC1}, .mem = m, .want_mem = {{0xC100, 0x5B}}},
        {.what = "DEC direct", .code = {0xCE, 0x00, 0xC1}, .mem = m, .want_mem = {{0xC100, 0x59}}},
        {.what = "TSB direct", .code = {0x0C, 0x00, 0xC1}, .a = 0x01, .mem = m, .want_mem = {{0xC100, 0x5B}}},
        {.what = "TRB direct", .code = {0x1C, 0x00, 0xC1}, .a = 0x02, .mem = m, .want_mem = {{0xC100, 0x58}}},
        {.what = "INS direct", .code = {0xEF, 0x00, 0xC1}, .a = 0x5B, .p = G | C, .mem = m, .want_a = 0x00, .want_p = G | Z | C,
         .want_mem = {{0xC100, 0x5B}}},
        {.what = "ASL reads direct, writes bus", .code = {0x0E, 0x00, 0xC1}, .mem = m, .want_p = G | N, .want_mem = unchanged},
        {.what = "LSR reads direct, writes bus", .code = {0x4E, 0x00, 0xC1}, .mem = m, .want_p = G, .want_mem = unchanged},
        {.what = "ROL reads direct, writes bus", .code = {0x2E, 0x00, 0xC1}, .p = G | C, .mem = m, .want_p = G | N,
         .want_mem = unchanged},
        {.what = "ROR reads direct, writes bus", .code = {0x6E, 0x00, 0xC1}, .p = G | C, .mem = m, .want_p = G | N,
         .want_mem = unchanged},
        {.what = "RLA reads direct, writes bus", .code = {0x2F, 0x00, 0xC1}, .a = 0xFF, .mem = m, .want_a = 0xB4,
         .want_mem = unchanged},
        {.what = "RRA reads direct, writes bus", .code = {0x6F, 0x00, 0xC1}, .mem = m, .want_a = 0x2D, .want_mem = unchanged},
        {.what = "STA bus", .code = {0x8D, 0x00, 0xC1}, .a = 0x01, .mem = m, .want_mem = unchanged},
    });
}

// $8000 is cartridge: bus writes are dropped, direct writes change the image. $C020 is
// GTIA's first register repeated: a bus write lands at $C000.
TEST_F(CpuOps, WritePathsAtCartridgeAndChipAddresses) {
    // $41 gives a different byte for each operation that does write: INC $42, DEC and TRB $40, TSB
    // with $02 $43.
    Memory cart = {{0x8000, 0x41}};
    Memory cart_unchanged = {{0x8000, 0x41}};
    // A dropped write does not stop the rest of the instruction: ASL still sets N from $82. The
    // mirror rows use both addresses at once. ASL reads $41 from the image at $C020 and its $82
    // arrives at $C000, leaving $C020 as it was, while INC works on $C020 alone and leaves the $77
    // at $C000. Moving an instruction from one path to the other changes what these rows see.
    run_all({
        {.what = "STA dropped", .code = {0x8D, 0x00, 0x80}, .a = 0x99, .mem = cart, .want_mem = cart_unchanged},
        {.what = "STX dropped", .code = {0x8E, 0x00, 0x80}, .x = 0x99, .mem = cart, .want_mem = cart_unchanged},
        {.what = "STY dropped", .code = {0x8C, 0x00, 0x80}, .y = 0x99, .mem = cart, .want_mem = cart_unchanged},
        {.what = "STZ dropped", .code = {0x9C, 0x00, 0x80}, .mem = cart, .want_mem = cart_unchanged},
        {.what = "ASL write dropped", .code = {0x0E, 0x00, 0x80}, .mem = cart, .want_p = G | N, .want_mem = cart_unchanged},
        {.what = "INC changes cartridge", .code = {0xEE, 0x00, 0x80}, .mem = cart, .want_mem = {{0x8000, 0x42}}},
        {.what = "DEC changes cartridge", .code = {0xCE, 0x00, 0x80}, .mem = cart, .want_mem = {{0x8000, 0x40}}},
        {.what = "TSB changes cartridge", .code = {0x0C, 0x00, 0x80}, .a = 0x02, .mem = cart, .want_mem = {{0x8000, 0x43}}},
        {.what = "TRB changes cartridge", .code = {0x1C, 0x00, 0x80}, .a = 0x01, .mem = cart, .want_mem = {{0x8000, 0x40}}},
        {.what = "INS changes cartridge", .code = {0xEF, 0x00, 0x80}, .mem = cart, .want_mem = {{0x8000, 0x42}}},
        {.what = "ASL of a chip mirror reads the image there, writes the register", .code = {0x0E, 0x20, 0xC0},
         .mem = {{0xC020, 0x41}}, .want_mem = {{0xC020, 0x41}, {0xC000, 0x82}}},
        {.what = "STZ of a chip mirror writes the register", .code = {0x9C, 0x20, 0xC0}, .mem = {{0xC000, 0x77}},
         .want_mem = {{0xC000, 0x00}}},
        {.what = "INC of a chip mirror changes only the image there", .code = {0xEE, 0x20, 0xC0},
         .mem = {{0xC020, 0x41}, {0xC000, 0x77}}, .want_mem = {{0xC020, 0x42}, {0xC000, 0x77}}},
    });
}
}  // namespace
