// The monitor's disassembler: one listing line per instruction (address, mnemonic,
// operand), with operand addresses shown by name when hwtable knows them.
//
// It reads the memory image directly, never the bus, so listing has no side effects. The
// mnemonic grid is the NMOS 6502's documented set plus LAX ($A3 $A7 $AF $B3 $B7 $BF) and
// ESC ($FF); every other code lists as an illegal instruction of one byte. The listing is
// drawn into `buffer` through the monitor's panel calls (monitor.cpp), which keep its text,
// and shown in the listing area at x 320, y 240.
#include "debug/disasm.h"

#include <cstdio>
#include <cstring>

#include "core/bus/memory.h"
#include "debug/monitor.h"

namespace {

enum class Mode : uint8_t {
    implied,      // also the accumulator shifts and BRK: no operand bytes
    immediate,
    zero_page,
    zero_page_x,
    zero_page_y,
    absolute,
    absolute_x,
    absolute_y,
    indirect,     // JMP ($nnnn)
    indexed_indirect,   // ($nn,X)
    indirect_indexed,   // ($nn),Y
    relative,
    illegal,
};

struct OpcodeText {
    const char *mnemonic;
    Mode mode;
};

constexpr Mode IMP = Mode::implied, IMM = Mode::immediate, ZP = Mode::zero_page,
               ZPX = Mode::zero_page_x, ZPY = Mode::zero_page_y, ABS = Mode::absolute,
               ABX = Mode::absolute_x, ABY = Mode::absolute_y, IND = Mode::indirect,
               IZX = Mode::indexed_indirect, IZY = Mode::indirect_indexed,
               REL = Mode::relative, ILL = Mode::illegal;
constexpr OpcodeText ___ = {nullptr, ILL};

// clang-format off
constexpr std::array<OpcodeText, 256> opcode_texts = {{
//        x0           x1           x2           x3           x4           x5           x6           x7           x8           x9           xA              xB           xC           xD           xE           xF
/*0x*/ {"BRK",IMP},{"ORA",IZX},   ___,         ___,         ___,     {"ORA",ZP }, {"ASL",ZP },    ___,     {"PHP",IMP},{"ORA",IMM},{"ASL\tA",IMP},    ___,         ___,     {"ORA",ABS},{"ASL",ABS},    ___,
/*1x*/ {"BPL",REL},{"ORA",IZY},   ___,         ___,         ___,     {"ORA",ZPX}, {"ASL",ZPX},    ___,     {"CLC",IMP},{"ORA",ABY},   ___,             ___,         ___,     {"ORA",ABX},{"ASL",ABX},    ___,
/*2x*/ {"JSR",ABS},{"AND",IZX},   ___,         ___,     {"BIT",ZP }, {"AND",ZP }, {"ROL",ZP },    ___,     {"PLP",IMP},{"AND",IMM},{"ROL\tA",IMP},    ___,     {"BIT",ABS},{"AND",ABS},{"ROL",ABS},    ___,
/*3x*/ {"BMI",REL},{"AND",IZY},   ___,         ___,         ___,     {"AND",ZPX}, {"ROL",ZPX},    ___,     {"SEC",IMP},{"AND",ABY},   ___,             ___,         ___,     {"AND",ABX},{"ROL",ABX},    ___,
/*4x*/ {"RTI",IMP},{"EOR",IZX},   ___,         ___,         ___,     {"EOR",ZP }, {"LSR",ZP },    ___,     {"PHA",IMP},{"EOR",IMM},{"LSR\tA",IMP},    ___,     {"JMP",ABS},{"EOR",ABS},{"LSR",ABS},    ___,
/*5x*/ {"BVC",REL},{"EOR",IZY},   ___,         ___,         ___,     {"EOR",ZPX}, {"LSR",ZPX},    ___,     {"CLI",IMP},{"EOR",ABY},   ___,             ___,         ___,     {"EOR",ABX},{"LSR",ABX},    ___,
/*6x*/ {"RTS",IMP},{"ADC",IZX},   ___,         ___,         ___,     {"ADC",ZP }, {"ROR",ZP },    ___,     {"PLA",IMP},{"ADC",IMM},{"ROR\tA",IMP},    ___,     {"JMP",IND},{"ADC",ABS},{"ROR",ABS},    ___,
/*7x*/ {"BVS",REL},{"ADC",IZY},   ___,         ___,         ___,     {"ADC",ZPX}, {"ROR",ZPX},    ___,     {"SEI",IMP},{"ADC",ABY},   ___,             ___,         ___,     {"ADC",ABX},{"ROR",ABX},    ___,
/*8x*/    ___,     {"STA",IZX},   ___,         ___,     {"STY",ZP }, {"STA",ZP }, {"STX",ZP },    ___,     {"DEY",IMP},   ___,     {"TXA",IMP},       ___,     {"STY",ABS},{"STA",ABS},{"STX",ABS},    ___,
/*9x*/ {"BCC",REL},{"STA",IZY},   ___,         ___,     {"STY",ZPX}, {"STA",ZPX}, {"STX",ZPY},    ___,     {"TYA",IMP},{"STA",ABY},{"TXS",IMP},       ___,         ___,     {"STA",ABX},   ___,         ___,
/*Ax*/ {"LDY",IMM},{"LDA",IZX},{"LDX",IMM},{"LAX",IZX},{"LDY",ZP }, {"LDA",ZP }, {"LDX",ZP }, {"LAX",ZP }, {"TAY",IMP},{"LDA",IMM},{"TAX",IMP},       ___,     {"LDY",ABS},{"LDA",ABS},{"LDX",ABS},{"LAX",ABS},
/*Bx*/ {"BCS",REL},{"LDA",IZY},   ___,     {"LAX",IZY},{"LDY",ZPX}, {"LDA",ZPX}, {"LDX",ZPY}, {"LAX",ZPY}, {"CLV",IMP},{"LDA",ABY},{"TSX",IMP},       ___,     {"LDY",ABX},{"LDA",ABX},{"LDX",ABY},{"LAX",ABY},
/*Cx*/ {"CPY",IMM},{"CMP",IZX},   ___,         ___,     {"CPY",ZP }, {"CMP",ZP }, {"DEC",ZP },    ___,     {"INY",IMP},{"CMP",IMM},{"DEX",IMP},       ___,     {"CPY",ABS},{"CMP",ABS},{"DEC",ABS},    ___,
/*Dx*/ {"BNE",REL},{"CMP",IZY},   ___,         ___,         ___,     {"CMP",ZPX}, {"DEC",ZPX},    ___,     {"CLD",IMP},{"CMP",ABY},   ___,             ___,         ___,     {"CMP",ABX},{"DEC",ABX},    ___,
/*Ex*/ {"CPX",IMM},{"SBC",IZX},   ___,         ___,     {"CPX",ZP }, {"SBC",ZP }, {"INC",ZP },    ___,     {"INX",IMP},{"SBC",IMM},{"NOP",IMP},       ___,     {"CPX",ABS},{"SBC",ABS},{"INC",ABS},    ___,
/*Fx*/ {"BEQ",REL},{"SBC",IZY},   ___,         ___,         ___,     {"SBC",ZPX}, {"INC",ZPX},    ___,     {"SED",IMP},{"SBC",ABY},   ___,             ___,         ___,     {"SBC",ABX},{"INC",ABX},{"ESC",IMM},
}};
// clang-format on

constexpr HardwareName name_at(const char *text, uint16_t address) {
    HardwareName entry{};
    for (int i = 0; i < 19 && text[i]; ++i) entry.name[i] = text[i];
    entry.address = address;
    return entry;
}

constexpr const char *page_zero_names[] = {
    "sIRQEN", "RTC_HI", "RTC_LO", "CRIT_CODE_FLAG", "ATTRACT_TIMER", "sDLISTL", "sDLISTH",
    "sDMACTL", "sCOLPM0", "sCOLPM1", "sCOLPM2", "sCOLPM3", "sCOLOR0", "sCOLOR1", "sCOLOR2",
    "sCOLOR3", "sCOLBK", "sPOT0", "sPOT1", "sPOT2", "sPOT3", "sPOT4", "sPOT5", "sPOT6", "sPOT7",
};
constexpr const char *ram_vector_names[] = {  // $0200, $0202, ... $021A
    "ImmIRQVec", "ImmVBIVec", "DfrVBIVec", "DLIVec", "KeyIRQVec", "KeyContVec", "BREAKVec",
    "BRKIRQVec", "SerInRdyVec", "SerOutNeedVec", "SerOutFinVec", "POKEYT1Vec", "POKEYT2Vec",
    "POKEYT3Vec",
};
constexpr const char *gtia_names[] = {  // $C000..$C01F, write/read
    "HPOSP0/M0PF", "HPOSP1/M1PF", "HPOSP2/M2PF", "HPOSP3/M3PF", "HPOSM0/P0PF", "HPOSM1/P1PF",
    "HPOSM2/P2PF", "HPOSM3/P3PF", "SIZEP0/M0PL", "SIZEP1/M1PL", "SIZEP2/M2PL", "SIZEP3/M3PL",
    "SIZEM/P0PL", "GRAFP0/P1PL", "GRAFP1/P2PL", "GRAFP2/P3PL", "GRAFP3/TRIG0", "GRAFM",
    "COLPM0", "COLPM1", "COLPM2", "COLPM3", "COLPF0", "COLPF1", "COLPF2", "COLPF3", "COLBK",
    "PRIOR", "VDELAY", "GRACTL", "HITCLR", "CONSOL",
};
constexpr const char *antic_low_names[] = {"DMACTL", "CHACTL", "DLISTL", "DLISTH", "HSCROL", "VSCROL"};
constexpr const char *antic_high_names[] = {  // $D409..$D40F
    "CHBASE", "WSYNC", "VCOUNT", "PENH", "PENV", "NMIEN", "NMIRES/NMIST",
};
constexpr const char *pokey_low_names[] = {  // $E800..$E80B
    "AUDF1", "AUDC1", "AUDF2", "AUDC2", "AUDF3", "AUDC3", "AUDF4", "AUDC4", "AUDCTL/ALLPOT",
    "STIMER/KBCODE", "SKREST/RANDOM", "POTGO",
};
constexpr const char *pokey_high_names[] = {"SEROUT/SERIN", "IRQEN/IRQST", "SKCTL/SKSTAT"};  // $E80D..

// Ascending address, as the console's documentation lists them.
constexpr std::array<HardwareName, HWTABLE_SIZE> build_hwtable() {
    std::array<HardwareName, HWTABLE_SIZE> table{};
    int n = 0;
    auto add_run = [&](const auto &names, uint16_t first, uint16_t step) {
        uint16_t address = first;
        for (const char *name : names) {
            table[n++] = name_at(name, address);
            address = static_cast<uint16_t>(address + step);
        }
    };
    add_run(page_zero_names, 0x0000, 1);
    add_run(ram_vector_names, 0x0200, 2);
    table[n++] = name_at("PAL_CART", 0xBFE7);
    table[n++] = name_at("CARTSTARTVec", 0xBFFE);
    add_run(gtia_names, 0xC000, 1);
    add_run(antic_low_names, 0xD400, 1);
    table[n++] = name_at("PMBASE", 0xD407);
    add_run(antic_high_names, 0xD409, 1);
    add_run(pokey_low_names, 0xE800, 1);
    add_run(pokey_high_names, 0xE80D, 1);
    table[n++] = name_at("RESETVec", 0xFFFC);
    return table;
}

constexpr int hwtable_count() {
    std::array<HardwareName, HWTABLE_SIZE> table = build_hwtable();
    int n = 0;
    while (n < HWTABLE_SIZE && table[n].name[0]) ++n;
    return n;
}
static_assert(hwtable_count() == HWTABLE_FILLED);

constexpr uint16_t LAST_LISTED_OPCODE_ADDRESS = 0xFFFB;
constexpr int DEFAULT_LINES = 20;
constexpr int LINE_HEIGHT = 8;
constexpr int ADDRESS_COLOUR = 11;
constexpr int TEXT_COLOUR = 12;
constexpr int OPERAND_TEXT_SIZE = 40;  // longest: "(" + 19-character name + ")"

const uint8_t *memory = nullptr;  // the image being listed
uint16_t addr = 0;                 // read position: the next byte to decode

uint8_t next_byte() { return memory[addr++]; }

uint16_t next_word() {
    uint8_t low = next_byte();
    return static_cast<uint16_t>(low | (next_byte() << 8));
}

// "%s<suffix>" with the name when the table has one, else "$%x<suffix>".
void named_operand(char *text, uint16_t value, const char *suffix) {
    if (const char *name = check_for_hwaddr(value)) {
        std::snprintf(text, OPERAND_TEXT_SIZE, "%s%s", name, suffix);
    } else {
        std::snprintf(text, OPERAND_TEXT_SIZE, "$%x%s", value, suffix);
    }
}
}  // namespace

const std::array<HardwareName, HWTABLE_SIZE> hwtable = build_hwtable();

const char *check_for_hwaddr(uint16_t address) {
    for (const HardwareName &entry : hwtable) {
        if (entry.address == address) return entry.name;
    }
    return nullptr;
}

void show_opcode(char *text, uint8_t opcode) {
    const OpcodeText &op = opcode_texts[opcode];
    if (op.mode == Mode::illegal) {
        std::snprintf(text, 33, "*** ILLEGAL INSTRUCTION (%x) ***", opcode);
    } else {
        std::strcpy(text, op.mnemonic);
    }
}

void show_operand(char *text, uint8_t opcode) {
    if (!memory) memory = gameImage ? gameImage : memory5200;
    switch (opcode_texts[opcode].mode) {
    case Mode::implied:
    case Mode::illegal:
        break;
    case Mode::immediate:
        std::snprintf(text, OPERAND_TEXT_SIZE, "#$%x", next_byte());
        break;
    case Mode::zero_page:
        named_operand(text, next_byte(), "");
        break;
    case Mode::zero_page_x:
        named_operand(text, next_byte(), ", X");
        break;
    case Mode::zero_page_y:
        named_operand(text, next_byte(), ", Y");
        break;
    case Mode::absolute:
        named_operand(text, next_word(), "");
        break;
    case Mode::absolute_x:
        named_operand(text, next_word(), ", X");
        break;
    case Mode::absolute_y:
        named_operand(text, next_word(), ", Y");
        break;
    case Mode::indirect: {
        uint16_t pointer = next_word();
        if (const char *name = check_for_hwaddr(pointer)) {
            std::snprintf(text, OPERAND_TEXT_SIZE, "(%s)", name);
        } else {
            std::snprintf(text, OPERAND_TEXT_SIZE, "($%x)", pointer);
        }
        break;
    }
    case Mode::indexed_indirect:
        std::snprintf(text, OPERAND_TEXT_SIZE, "($%x,X)", next_byte());
        break;
    case Mode::indirect_indexed:
        std::snprintf(text, OPERAND_TEXT_SIZE, "($%x),Y", next_byte());
        break;
    case Mode::relative: {
        int8_t offset = static_cast<int8_t>(next_byte());
        std::snprintf(text, OPERAND_TEXT_SIZE, "$%x", static_cast<uint16_t>(addr + offset));
        break;
    }
    }
}

uint16_t disassemble(uint16_t start, uint16_t end) {
    addr = start;
    int remaining = end == 0 ? DEFAULT_LINES : 0;
    int line = 0;
    memory = gameImage ? gameImage : memory5200;
    panel_clear();
    while (addr < end || remaining > 0) {
        // An opcode this high could have operand bytes past $FFFF.
        if (addr > LAST_LISTED_OPCODE_ADDRESS) break;
        panel_printf(0, LINE_HEIGHT * line, ADDRESS_COLOUR, "%x:", addr);
        uint8_t opcode_byte = next_byte();
        char mnemonic[40];
        char operand[OPERAND_TEXT_SIZE] = "  ";
        show_opcode(mnemonic, opcode_byte);
        show_operand(operand, opcode_byte);
        panel_printf(48, LINE_HEIGHT * line, TEXT_COLOUR, "%s \t%s", mnemonic, operand);
        ++line;
        if (remaining > 0) --remaining;
    }
    panel_show(320, 240);
    return addr;
}
