// The disassembler: listing lines read back from the listing area's text; every opcode's
// length against what the standard processor runs and against the NMOS 6502's encoding
// rules for the accurate profile; the mnemonics of both; the name table.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bus/cartridge.h"
#include "core/machine.h"
#include "debug/disasm.h"
#include "harness.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "debug/monitor.h"
#include "debug/symbols.h"
#include "core/cpu/cpu6502.h"
#include "core/cpu/profile.h"

namespace {

// Checks the disassembler from three sides: exact listing text, listed length against where the
// running processor lands, and names and lengths against a grid computed from the opcode bits.
// Most tests put bytes into memory at $2000, call disassemble with an end address, then compare
// the address it returns and the text rows of the listing area. The profile, the memory image, the
// symbols and the monitor text are global state shared by the tests, so the fixture resets them
// before each of its tests and restores the standard profile afterwards.
std::string listing_row(int row) { return monitor_text_row(MonitorArea::listing, row); }

// ---- an independent opcode grid, derived from the aaabbbcc encoding --------------------

struct Decoded {
    std::string mnemonic;  // empty: not a documented NMOS opcode
    int operand_bytes;
};

// Counts operand bytes without the opcode. Only implied and the four absolute or indirect modes
// are spelled out; every other string, a misspelt one included, counts as one byte.
int length_of(const char *mode) {
    std::string m = mode;
    if (m == "imp") return 0;
    if (m == "abs" || m == "abx" || m == "aby" || m == "ind") return 2;
    return 1;
}

// Splits the opcode into aaa (operation), bbb (addressing mode) and cc (group), then looks the
// parts up. 0xBD is 101 111 01, so aaa 5 gives LDA and bbb 7 gives abx, with two operand bytes.
// Holes in the grid return an empty mnemonic, which the caller takes as undocumented.
Decoded decode_nmos(int op) {
    static const char *group1[] = {"ORA", "AND", "EOR", "ADC", "STA", "LDA", "CMP", "SBC"};
    static const char *group1_modes[] = {"izx", "zp", "imm", "abs", "izy", "zpx", "aby", "abx"};
    static const char *group2[] = {"ASL", "ROL", "LSR", "ROR", "STX", "LDX", "DEC", "INC"};
    static const char *branches[] = {"BPL", "BMI", "BVC", "BVS", "BCC", "BCS", "BNE", "BEQ"};
    static const char *row_08[] = {"PHP", "PLP", "PHA", "PLA", "DEY", "TAY", "INY", "INX"};
    static const char *row_18[] = {"CLC", "SEC", "CLI", "SEI", "TYA", "CLV", "CLD", "SED"};
    int aaa = op >> 5, bbb = (op >> 2) & 7, cc = op & 3;
    auto is = [](const char *name, const char *mode) { return Decoded{name, length_of(mode)}; };
    if (cc == 1) {
        // 100 010 01 would be STA with an immediate operand, the one hole in this group.
        if (op == 0x89) return {};
        return is(group1[aaa], group1_modes[bbb]);
    }
    if (cc == 2) {
        const char *name = group2[aaa];
        bool uses_y = aaa == 4 || aaa == 5;  // STX and LDX index with Y
        switch (bbb) {
        // The bbb 0 column of this group holds a single documented opcode, LDX immediate.
        case 0: return op == 0xA2 ? is("LDX", "imm") : Decoded{};
        case 1: return is(name, "zp");
        case 2: {
            static const char *transfers[] = {"TXA", "TAX", "DEX", "NOP"};
            // The accumulator forms carry a tab and the A inside the mnemonic, since show_opcode's
            // text is compared with this string exactly. 0x4A is 010 010 10, which gives LSR, a
            // tab and A, with no operand bytes.
            if (aaa < 4) return {std::string(name) + "\tA", 0};
            // The upper half of the same column is implied: 0x8A has aaa 4 and gives TXA, 0xEA has
            // aaa 7 and gives NOP.
            return is(transfers[aaa - 4], "imp");
        }
        case 3: return is(name, "abs");
        case 5: return is(name, uses_y ? "zpy" : "zpx");
        case 6: return op == 0x9A ? is("TXS", "imp") : op == 0xBA ? is("TSX", "imp") : Decoded{};
        case 7: return op == 0x9E ? Decoded{} : is(name, uses_y ? "aby" : "abx");
        default: return {};
        }
    }
    if (cc == 3) return {};
    // From here cc is 0. Columns 4, 2 and 6 are completely filled, so they need no check for
    // holes.
    if (bbb == 4) return is(branches[aaa], "rel");
    if (bbb == 2) return is(row_08[aaa], "imp");
    if (bbb == 6) return is(row_18[aaa], "imp");
    // These six do not follow the column pattern. They must be taken out before the group0 lookup,
    // where aaa 0, 2 and 3 have no name and 0x20 would fall in BIT's row.
    switch (op) {
    case 0x00: return is("BRK", "imp");
    case 0x20: return is("JSR", "abs");
    case 0x40: return is("RTI", "imp");
    case 0x60: return is("RTS", "imp");
    case 0x4C: return is("JMP", "abs");
    case 0x6C: return is("JMP", "ind");
    default: break;
    }
    static const char *group0[] = {"", "BIT", "", "", "STY", "LDY", "CPY", "CPX"};
    const char *name = group0[aaa];
    // Rows without a name hold nothing documented beyond the opcodes handled above.
    if (!*name) return {};
    switch (bbb) {
    // Immediate exists for LDY, CPY and CPX only, so 0x80 (aaa 4) is a hole.
    case 0: return aaa >= 5 ? is(name, "imm") : Decoded{};
    case 1: return is(name, "zp");
    case 3: return is(name, "abs");
    case 5: return aaa == 4 || aaa == 5 ? is(name, "zpx") : Decoded{};
    case 7: return aaa == 5 ? is(name, "abx") : Decoded{};
    default: return {};
    }
}

struct LineCase {
    // The size of this vector is also the expected instruction length.
    std::vector<uint8_t> bytes;
    const char *text;  // the listing line after the address column
};

// Operand length of one instruction: the listing of start..start+1 ends right after it.
int listed_length(uint8_t op) {
    // Three bytes cover the longest instruction. This overwrites $2000 to $2002 and writes a
    // listing line, so a caller must place its own bytes there afterwards.
    harness::poke(0x2000, {op, 0x00, 0x00});
    return disassemble(0x2000, 0x2001) - 0x2000;
}

// The answer depends on cpu.profile at the time of the call: 0x02 is NOP in the standard profile
// and JAM in the accurate one.
std::string mnemonic_of(uint8_t op) {
    char text[40] = {};
    show_opcode(text, op);
    return text;
}

class Disasm : public testing::Test {
protected:
    // Cleared text matters to the tests that expect an empty row after the last listed one.
    void SetUp() override {
        initimage();
        clear_monitor_text();
        clear_symbols();
        cpu.profile = MachineProfile::standard;
    }
    // The profile is global, so a test that switches to accurate would otherwise pass it on to the
    // tests that follow.
    void TearDown() override { cpu.profile = MachineProfile::standard; }
};

// The listing must be exactly as long as the processor takes each instruction: run every
// opcode once in each profile and compare where the program counter lands with the listed
// length. The control-flow opcodes get operands and a stack that send them to the same
// place; the accurate profile's halting codes stay on their opcode.
void expect_listing_follows_the_processor(MachineProfile profile) {
    for (int op = 0; op < 256; ++op) {
        cpu.profile = profile;
        harness::fresh_machine(0x2000);
        clear_monitor_text();
        // Taken before the test bytes are placed, because listed_length writes over the same
        // addresses.
        int length = listed_length(static_cast<uint8_t>(op));
        EXPECT_EQ(length, instruction_length(static_cast<uint8_t>(op))) << std::hex << op;
        uint16_t after = static_cast<uint16_t>(0x2000 + length);
        // The operand reads as $3000 for absolute modes. For a branch it is offset 0, so the
        // program counter reaches the same address whether the branch is taken or not.
        harness::poke(0x2000, {static_cast<uint8_t>(op), 0x00, 0x30});
        harness::poke(0x3000, {static_cast<uint8_t>(after), 0x20});  // pointer for the indirect jumps
        if (op == 0x4C || op == 0x20) harness::poke(0x2001, {static_cast<uint8_t>(after), 0x20});
        if (op == 0x6C || op == 0x7C) harness::poke(0x2001, {0x00, 0x30});
        harness::poke(0xFFFE, {static_cast<uint8_t>(after), 0x20});  // BRK's vector
        // Pulls increment the stack pointer first, so the first byte pulled comes from $01FD.
        cpu.s = 0xFC;
        // RTS adds one to the address it pulls. With a length of 1 the stack holds $2000 and
        // execution goes on at $2001.
        if (op == 0x60) harness::poke(0x01FD, {static_cast<uint8_t>(after - 1), 0x20});
        // RTI pulls the status byte before the address and adds nothing, hence the extra byte and
        // the plain target.
        if (op == 0x40) harness::poke(0x01FD, {0x20, static_cast<uint8_t>(after), 0x20});
        // A budget of one cycle is enough to start one instruction, which then runs to its end.
        exec6502(1);
        bool halts = mnemonic_of(static_cast<uint8_t>(op)) == "JAM";
        EXPECT_EQ(cpu.pc, halts ? 0x2000 : after) << "opcode " << std::hex << op << " " << mnemonic_of(static_cast<uint8_t>(op));
    }
    // The loop leaves vectors, stack and program bytes behind, so the machine is set up afresh.
    cpu.profile = MachineProfile::standard;
    harness::fresh_machine(0x2000);
}

TEST_F(Disasm, EveryListedLengthIsWhatTheProcessorRuns) {
    expect_listing_follows_the_processor(MachineProfile::standard);
    expect_listing_follows_the_processor(MachineProfile::accurate);
}

TEST_F(Disasm, StandardProfileNamesThe65C02AndUndocumentedOperations) {
    // Operands are little-endian, so 0x12 0x34 lists as $3412. A branch shows its target: $2000
    // plus 2 plus $10 is $2012. BRK counts as two bytes, its second shown as an immediate value.
    const LineCase cases[] = {
        {{0x80, 0x10}, "BRA  $2012"},        {{0xDA}, "PHX"},
        {{0x7A}, "PLY"},                     {{0x5A}, "PHY"},
        {{0xFA}, "PLX"},                     {{0x1A}, "INA"},
        {{0x3A}, "DEA"},                     {{0x64, 0x80}, "STZ  $80"},
        {{0x9E, 0x00, 0x30}, "STZ  $3000, X"}, {{0x04, 0x80}, "TSB  $80"},
        {{0x1C, 0x00, 0x30}, "TRB  $3000"},  {{0x89, 0x05}, "BIT  #$5"},
        {{0x12, 0x80}, "ORA  ($80)"},        {{0x7C, 0x00, 0x30}, "JMP  ($3000,X)"},
        {{0xFF, 0x12, 0x34}, "INS  $3412, X"}, {{0x0B, 0x12}, "ASO  #$12"},
        {{0xBB, 0x00, 0x30}, "AXA  $3000, Y"}, {{0x44, 0x12}, "SKB  #$12"},
        {{0x5C, 0x00, 0x30}, "SKW  $3000"},  {{0x02}, "NOP"},
        {{0x00, 0x12}, "BRK  #$12"},
    };
    // Row 0 is read after every call, so each listing has to start again at the top of the area.
    // Bytes left over from a longer case do no harm, as the end address stops after one
    // instruction.
    for (const LineCase &c : cases) {
        for (size_t i = 0; i < c.bytes.size(); ++i) gameImage[0x2000 + i] = c.bytes[i];
        uint16_t next = disassemble(0x2000, 0x2001);
        EXPECT_EQ(listing_row(0), std::string("2000: ") + c.text);
        EXPECT_EQ(next, 0x2000 + c.bytes.size()) << c.text;
    }
}

// The accurate profile's grid against the NMOS encoding: the documented opcodes as
// decode_nmos gives them, every other one with the length its aaabbbcc column implies.
TEST_F(Disasm, AccurateProfileListsTheNmosSetWithTheUndocumentedNames) {
    cpu.profile = MachineProfile::accurate;
    // Holds for undocumented opcodes only. JSR, 0x20, would come out as 2 bytes here instead of 3.
    auto column_length = [](int op) {
        int bbb = (op >> 2) & 7, cc = op & 3;
        // Groups 1 and 3 share their modes: 0x07 has bbb 1 and takes 2 bytes, 0x9B has bbb 6 and
        // takes 3.
        if (cc & 1) return bbb == 3 || bbb == 6 || bbb == 7 ? 3 : 2;  // ORA's modes
        if (cc == 2 && (bbb == 4 || (bbb == 0 && op < 0x80))) return 1;  // JAM
        static const int lengths[] = {2, 2, 1, 3, 2, 2, 1, 3};
        return lengths[bbb];
    };
    int documented = 0;
    for (int op = 0; op < 256; ++op) {
        Decoded expected = decode_nmos(op);
        std::string mnemonic = mnemonic_of(static_cast<uint8_t>(op));
        if (!expected.mnemonic.empty()) {
            ++documented;
            EXPECT_EQ(mnemonic, expected.mnemonic) << std::hex << op;
            int expected_length = op == 0x00 ? 2 : 1 + expected.operand_bytes;  // BRK's signature byte
            EXPECT_EQ(listed_length(static_cast<uint8_t>(op)), expected_length) << std::hex << op;
        } else {
            // Only the length is derived for these; a selection of their names is checked in the
            // table below.
            EXPECT_EQ(listed_length(static_cast<uint8_t>(op)), column_length(op)) << std::hex << op << " " << mnemonic;
        }
    }
    // Guards decode_nmos itself: 63 opcodes with cc 1, 42 with cc 2 and 46 with cc 0.
    EXPECT_EQ(documented, 151);
    // Several bytes read differently than in the standard profile: 0x9E is STZ indexed by X there
    // and SHX indexed by Y here.
    const LineCase cases[] = {
        {{0x07, 0x80}, "SLO  $80"},          {{0x23, 0x80}, "RLA  ($80,X)"},
        {{0x5F, 0x00, 0x30}, "SRE  $3000, X"}, {{0x73, 0x80}, "RRA  ($80),Y"},
        {{0x97, 0x80}, "SAX  $80, Y"},       {{0xBF, 0x00, 0x30}, "LAX  $3000, Y"},
        {{0xC7, 0x80}, "DCP  $80"},          {{0xFF, 0x00, 0x30}, "ISC  $3000, X"},
        {{0x0B, 0x12}, "ANC  #$12"},         {{0x4B, 0x12}, "ALR  #$12"},
        {{0x6B, 0x12}, "ARR  #$12"},         {{0x8B, 0x12}, "ANE  #$12"},
        {{0xCB, 0x12}, "SBX  #$12"},         {{0x9F, 0x00, 0x30}, "SHA  $3000, Y"},
        {{0x9C, 0x00, 0x30}, "SHY  $3000, X"}, {{0x9E, 0x00, 0x30}, "SHX  $3000, Y"},
        {{0x9B, 0x00, 0x30}, "TAS  $3000, Y"}, {{0xBB, 0x00, 0x30}, "LAS  $3000, Y"},
        {{0x80, 0x12}, "NOP  #$12"},         {{0x1C, 0x00, 0x30}, "NOP  $3000, X"},
        {{0x02}, "JAM"},                     {{0xEB, 0x12}, "SBC  #$12"},
        {{0xDA}, "NOP"},                     {{0xAB, 0x12}, "LXA  #$12"},
        {{0x4A}, "LSR A"},
    };
    for (const LineCase &c : cases) {
        for (size_t i = 0; i < c.bytes.size(); ++i) gameImage[0x2000 + i] = c.bytes[i];
        uint16_t next = disassemble(0x2000, 0x2001);
        EXPECT_EQ(listing_row(0), std::string("2000: ") + c.text);
        EXPECT_EQ(next, 0x2000 + c.bytes.size()) << c.text;
    }
}

TEST_F(Disasm, OperandFormatsAndNames) {
    // Names replace direct, indexed, absolute and jump operands. An immediate stays a number: 0x00
    // lists as #$0 although address 0 has a name in the table. Backward branches use a signed
    // offset, so 0xF0 is -16 and $2002 becomes $1ff2.
    const LineCase cases[] = {
        {{0xA5, 0x02}, "LDA  RTC_LO"},
        {{0x8D, 0x0E, 0xE8}, "STA  IRQEN/IRQST"},
        {{0xA9, 0x00}, "LDA  #$0"},
        {{0x0A}, "ASL A"},
        {{0x6A}, "ROR A"},
        {{0xEA}, "NOP"},
        {{0x6C, 0xFE, 0xBF}, "JMP  (CARTSTARTVec)"},
        {{0x6C, 0x00, 0x30}, "JMP  ($3000)"},
        {{0xB5, 0x0C}, "LDA  sCOLOR0, X"},
        {{0xB6, 0x0C}, "LDX  sCOLOR0, Y"},
        {{0xA5, 0xE8}, "LDA  $e8"},  // a zero-page byte only meets the page-zero names
        {{0xBD, 0x00, 0xC0}, "LDA  HPOSP0/M0PF, X"},
        {{0xB9, 0x34, 0x12}, "LDA  $1234, Y"},
        {{0xAD, 0x0C, 0x00}, "LDA  sCOLOR0"},
        {{0xA1, 0x0C}, "LDA  ($c,X)"},  // no console names for the indirect zero-page modes
        {{0xB1, 0x02}, "LDA  ($2),Y"},
        {{0x20, 0xFC, 0xFF}, "JSR  RESETVec"},
        {{0x4C, 0x0F, 0xD4}, "JMP  NMIRES/NMIST"},
        {{0xBF, 0x00, 0xD4}, "LAX  DMACTL, Y"},
        {{0xB7, 0x01}, "LAX  RTC_HI, Y"},
        {{0xF0, 0x10}, "BEQ  $2012"},
        {{0x30, 0xF0}, "BMI  $1ff2"},
    };
    for (const LineCase &c : cases) {
        for (size_t i = 0; i < c.bytes.size(); ++i) gameImage[0x2000 + i] = c.bytes[i];
        uint16_t next = disassemble(0x2000, 0x2001);
        EXPECT_EQ(listing_row(0), std::string("2000: ") + c.text);
        EXPECT_EQ(next, 0x2000 + c.bytes.size()) << c.text;
    }
}

TEST_F(Disasm, BranchTargetsWrapAroundTheAddressSpace) {
    // Offset 0xFE is -2, counted from the next instruction at $f002, so the branch targets itself.
    harness::poke(0xF000, {0xF0, 0xFE});
    disassemble(0xF000, 0xF001);
    EXPECT_EQ(listing_row(0), "f000: BEQ  $f000");
    // $0002 minus 128 goes below zero and wraps to $ff82.
    harness::poke(0x0000, {0x10, 0x80});
    disassemble(0x0000, 0x0001);
    EXPECT_EQ(listing_row(0), "0:    BPL  $ff82");  // the mnemonic column stays at x 48
    // $fff2 plus $7f is $10071, cut to 16 bits as $71.
    harness::poke(0xFFF0, {0xD0, 0x7F});
    disassemble(0xFFF0, 0xFFF1);
    EXPECT_EQ(listing_row(0), "fff0: BNE  $71");
}

TEST_F(Disasm, MonitorRangeListsEveryInstructionStartingBelowTheEnd) {
    for (int i = 0; i < 30; ++i) harness::poke(0x2000 + 3 * i, {0x8D, 0x00, 0x06});
    // The end lies inside the instruction at $2012, which is still listed whole, so the returned
    // address is past the end. Seven instructions fill rows 0 to 6.
    EXPECT_EQ(disassemble(0x2000, 0x2014), 0x2015);  // 2000, 2003, ... 2012
    EXPECT_EQ(listing_row(6), "2012: STA  $600");
    EXPECT_EQ(listing_row(7), "");
}

TEST_F(Disasm, EndZeroListsTwentyInstructions) {
    for (int i = 0; i < 30; ++i) harness::poke(0x2000 + 2 * i, {0xA9, static_cast<uint8_t>(i)});
    // An end of 0 asks for a count, not a range: twenty two-byte instructions cover $28 bytes.
    EXPECT_EQ(disassemble(0x2000, 0), 0x2028);
    EXPECT_EQ(listing_row(19), "2026: LDA  #$13");
    EXPECT_EQ(listing_row(20), "");
}

TEST_F(Disasm, StopsBeforeAnOpcodeAboveFffb) {
    // The counter is an int because a 16-bit one would wrap to 0 and never exceed $FFFF.
    for (int a = 0xFFF8; a <= 0xFFFF; ++a) gameImage[a] = 0xEA;
    // Twenty instructions are asked for, but the listing ends after the four at $FFF8 to $FFFB.
    EXPECT_EQ(disassemble(0xFFF8, 0), 0xFFFC);
    EXPECT_EQ(listing_row(3), "fffb: NOP");
    EXPECT_EQ(listing_row(4), "");
}

TEST_F(Disasm, StartNearTheTopWithAWrappedEndListsNothing) {
    gameImage[0xFFF0] = 0xEA;
    // The sum wraps to $0004, which is below the start but not 0, so it does not mean twenty
    // instructions.
    EXPECT_EQ(disassemble(0xFFF0, static_cast<uint16_t>(0xFFF0 + 20)), 0xFFF0);
    EXPECT_EQ(listing_row(0), "");
}

TEST_F(Disasm, ListingIsCopiedToTheListingAreaInItsColours) {
    harness::poke(0x2000, {0xEA});
    // A blank screen ensures that any coloured pixel found below was drawn by this listing.
    clear_to_color(screen, 0);
    disassemble(0x2000, 0x2001);
    // Scans one text row, eight pixels high, with x1 excluded. Characters are eight pixels wide,
    // so the mnemonic after the six characters of "2000: " starts at 320 + 48 = 368.
    auto colour_in = [](int x0, int x1, int colour) {
        for (int y = 240; y < 248; ++y) {
            for (int x = x0; x < x1; ++x) {
                if (getpixel(screen, x, y) == colour) return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(colour_in(320, 360, 11));  // "2000:"
    EXPECT_TRUE(colour_in(368, 392, 12));  // "NOP"
    EXPECT_FALSE(colour_in(0, 320, 12));
}

TEST(DisasmNames, TableOrderCountAndLookups) {
    int filled = 0;
    for (int i = 0; i < HWTABLE_SIZE; ++i) {
        // An empty name marks an unused entry. The address cannot, because 0 is a real entry,
        // sIRQEN.
        if (hwtable[i].name[0]) {
            ++filled;
            if (i > 0) {
                // Strictly rising addresses also rule out duplicates.
                EXPECT_GT(hwtable[i].address, hwtable[i - 1].address) << hwtable[i].name;
            }
        } else {
            EXPECT_EQ(hwtable[i].address, 0);
        }
    }
    // Adding or removing a table entry means changing this count.
    EXPECT_EQ(filled, 103);
    struct Lookup {
        uint16_t address;
        const char *name;
    };
    // The null rows are gaps next to named addresses, which shows that a lookup needs an exact
    // match and does not settle for a neighbour.
    const Lookup lookups[] = {
        {0x0000, "sIRQEN"}, {0x0018, "sPOT7"}, {0x0019, nullptr}, {0x0200, "ImmIRQVec"},
        {0x0201, nullptr}, {0x021A, "POKEYT3Vec"}, {0xBFE7, "PAL_CART"}, {0xC01F, "CONSOL"},
        {0xC010, "GRAFP3/TRIG0"}, {0xD405, "VSCROL"}, {0xD406, nullptr}, {0xD407, "PMBASE"},
        {0xD408, nullptr}, {0xD40A, "WSYNC"}, {0xE808, "AUDCTL/ALLPOT"}, {0xE80C, nullptr},
        {0xE80F, "SKCTL/SKSTAT"}, {0xFFFC, "RESETVec"}, {0xFFFE, nullptr},
    };
    for (const Lookup &l : lookups) {
        const char *found = check_for_hwaddr(l.address);
        if (l.name) {
            ASSERT_NE(found, nullptr) << std::hex << l.address;
            EXPECT_STREQ(found, l.name);
        } else {
            EXPECT_EQ(found, nullptr) << std::hex << l.address;
        }
    }
}

TEST(DisasmNames, OperandOfAnImpliedOpcodeIsLeftAlone) {
    // Starts with two spaces so that either overwriting or appending would show.
    char text[40] = "  ";
    show_operand(text, 0xEA);
    EXPECT_STREQ(text, "  ");
}

}  // namespace
