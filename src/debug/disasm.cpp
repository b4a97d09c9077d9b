// The monitor's disassembler: one listing line per instruction (address, mnemonic,
// operand), with operand addresses shown by name when the loaded symbols or hwtable know
// them.
//
// It decodes what the running profile executes. The standard profile's grid follows the
// processor's own tables in cpu6502.cpp cell by cell: the 65C02 additions, the emulator's
// undocumented operations under their handler names (ASO RLA RRA INS LAX AXA) and the
// no-operations with the bytes they skip (NOP, SKB, SKW), so that every line is as long as
// the processor takes it. The accurate profile's grid is the NMOS 6502's, undocumented codes
// and the halting JAMs included: the processor's own grid in nmos6502.h. BRK is listed with
// its signature byte in both: the return address it pushes lies past it.
//
// It reads the memory image directly, never the bus, so listing has no side effects. The
// listing is drawn into `buffer` through the monitor's panel calls (monitor.cpp), which keep
// its text, and shown in the listing area at x 320, y 240.
#include "debug/disasm.h"

#include <cstdio>
#include <cstring>

#include "core/bus/memory.h"
#include "core/cpu/nmos6502.h"
#include "core/cpu/cpu6502.h"
#include "debug/monitor.h"
#include "debug/symbols.h"

namespace {

enum class Mode : uint8_t {
    implied,
    accumulator,        // the shifts of A, listed as "ASL A"
    immediate,          // also BRK's signature byte and SKB's skipped byte
    zero_page,
    zero_page_x,
    zero_page_y,
    absolute,           // also SKW's skipped word
    absolute_x,
    absolute_y,
    indirect,           // JMP ($nnnn)
    indexed_indirect,   // ($nn,X)
    indirect_indexed,   // ($nn),Y
    indirect_zero_page, // ($nn), 65C02
    absolute_indexed_indirect,  // JMP ($nnnn,X), 65C02
    relative,
};

struct OpcodeText {
    const char *mnemonic;
    Mode mode;
};

constexpr Mode IMP = Mode::implied, ACC = Mode::accumulator, IMM = Mode::immediate, ZP = Mode::zero_page,
               ZPX = Mode::zero_page_x, ZPY = Mode::zero_page_y, ABS = Mode::absolute,
               ABX = Mode::absolute_x, ABY = Mode::absolute_y, IND = Mode::indirect,
               IZX = Mode::indexed_indirect, IZY = Mode::indirect_indexed,
               IZP = Mode::indirect_zero_page, IAX = Mode::absolute_indexed_indirect,
               REL = Mode::relative;

constexpr int operand_bytes(Mode mode) {
    switch (mode) {
    case Mode::implied:
    case Mode::accumulator: return 0;
    case Mode::absolute:
    case Mode::absolute_x:
    case Mode::absolute_y:
    case Mode::indirect:
    case Mode::absolute_indexed_indirect: return 2;
    default: return 1;
    }
}

// clang-format off
// The standard profile: cell for cell the handler and mode grids of cpu6502.cpp.
constexpr std::array<OpcodeText, 256> standard_texts = {{
//        x0          x1          x2          x3          x4          x5          x6          x7          x8          x9          xA             xB          xC          xD          xE          xF
/*0x*/ {"BRK",IMM},{"ORA",IZX},{"NOP",IMP},{"ASO",IZX},{"TSB",ZP },{"ORA",ZP },{"ASL",ZP },{"ASO",ZP },{"PHP",IMP},{"ORA",IMM},{"ASL",ACC},{"ASO",IMM},{"TSB",ABS},{"ORA",ABS},{"ASL",ABS},{"ASO",ABS},
/*1x*/ {"BPL",REL},{"ORA",IZY},{"ORA",IZP},{"ASO",IZY},{"TRB",ZP },{"ORA",ZPX},{"ASL",ZPX},{"ASO",ZPX},{"CLC",IMP},{"ORA",ABY},{"INA",IMP},{"ASO",ABY},{"TRB",ABS},{"ORA",ABX},{"ASL",ABX},{"ASO",ABX},
/*2x*/ {"JSR",ABS},{"AND",IZX},{"NOP",IMP},{"RLA",IZX},{"BIT",ZP },{"AND",ZP },{"ROL",ZP },{"RLA",ZP },{"PLP",IMP},{"AND",IMM},{"ROL",ACC},{"RLA",IMM},{"BIT",ABS},{"AND",ABS},{"ROL",ABS},{"RLA",ABS},
/*3x*/ {"BMI",REL},{"AND",IZY},{"AND",IZP},{"RLA",IZY},{"BIT",ZPX},{"AND",ZPX},{"ROL",ZPX},{"RLA",ZPX},{"SEC",IMP},{"AND",ABY},{"DEA",IMP},{"RLA",ABY},{"BIT",ABX},{"AND",ABX},{"ROL",ABX},{"RLA",ABX},
/*4x*/ {"RTI",IMP},{"EOR",IZX},{"NOP",IMP},{"NOP",IMP},{"SKB",IMM},{"EOR",ZP },{"LSR",ZP },{"NOP",IMP},{"PHA",IMP},{"EOR",IMM},{"LSR",ACC},{"NOP",IMP},{"JMP",ABS},{"EOR",ABS},{"LSR",ABS},{"NOP",IMP},
/*5x*/ {"BVC",REL},{"EOR",IZY},{"EOR",IZP},{"NOP",IMP},{"SKB",IMM},{"EOR",ZPX},{"LSR",ZPX},{"NOP",IMP},{"CLI",IMP},{"EOR",ABY},{"PHY",IMP},{"NOP",IMP},{"SKW",ABS},{"EOR",ABX},{"LSR",ABX},{"NOP",IMP},
/*6x*/ {"RTS",IMP},{"ADC",IZX},{"NOP",IMP},{"RRA",IZX},{"STZ",ZP },{"ADC",ZP },{"ROR",ZP },{"RRA",ZP },{"PLA",IMP},{"ADC",IMM},{"ROR",ACC},{"NOP",IMP},{"JMP",IND},{"ADC",ABS},{"ROR",ABS},{"RRA",ABS},
/*7x*/ {"BVS",REL},{"ADC",IZY},{"ADC",IZP},{"RRA",IZY},{"STZ",ZPX},{"ADC",ZPX},{"ROR",ZPX},{"RRA",ZPX},{"SEI",IMP},{"ADC",ABY},{"PLY",IMP},{"RRA",ABY},{"JMP",IAX},{"ADC",ABX},{"ROR",ABX},{"RRA",ABX},
/*8x*/ {"BRA",REL},{"STA",IZX},{"SKB",IMM},{"NOP",IMP},{"STY",ZP },{"STA",ZP },{"STX",ZP },{"NOP",IMP},{"DEY",IMP},{"BIT",IMM},{"TXA",IMP},{"NOP",IMP},{"STY",ABS},{"STA",ABS},{"STX",ABS},{"NOP",IMP},
/*9x*/ {"BCC",REL},{"STA",IZY},{"STA",IZP},{"NOP",IMP},{"STY",ZPX},{"STA",ZPX},{"STX",ZPY},{"NOP",IMP},{"TYA",IMP},{"STA",ABY},{"TXS",IMP},{"NOP",IMP},{"STZ",ABS},{"STA",ABX},{"STZ",ABX},{"NOP",IMP},
/*Ax*/ {"LDY",IMM},{"LDA",IZX},{"LDX",IMM},{"LAX",IZX},{"LDY",ZP },{"LDA",ZP },{"LDX",ZP },{"LAX",ZP },{"TAY",IMP},{"LDA",IMM},{"TAX",IMP},{"NOP",IMP},{"LDY",ABS},{"LDA",ABS},{"LDX",ABS},{"LAX",ABS},
/*Bx*/ {"BCS",REL},{"LDA",IZY},{"LDA",IZP},{"LAX",IZY},{"LDY",ZPX},{"LDA",ZPX},{"LDX",ZPY},{"LAX",ZPY},{"CLV",IMP},{"LDA",ABY},{"TSX",IMP},{"AXA",ABY},{"LDY",ABX},{"LDA",ABX},{"LDX",ABY},{"LAX",ABY},
/*Cx*/ {"CPY",IMM},{"CMP",IZX},{"SKB",IMM},{"NOP",IMP},{"CPY",ZP },{"CMP",ZP },{"DEC",ZP },{"NOP",IMP},{"INY",IMP},{"CMP",IMM},{"DEX",IMP},{"NOP",IMP},{"CPY",ABS},{"CMP",ABS},{"DEC",ABS},{"NOP",IMP},
/*Dx*/ {"BNE",REL},{"CMP",IZY},{"CMP",IZP},{"NOP",IMP},{"SKB",IMM},{"CMP",ZPX},{"DEC",ZPX},{"NOP",IMP},{"CLD",IMP},{"CMP",ABY},{"PHX",IMP},{"NOP",IMP},{"SKW",ABS},{"CMP",ABX},{"DEC",ABX},{"NOP",IMP},
/*Ex*/ {"CPX",IMM},{"SBC",IZX},{"SKB",IMM},{"INS",IZX},{"CPX",ZP },{"SBC",ZP },{"INC",ZP },{"INS",ZP },{"INX",IMP},{"SBC",IMM},{"NOP",IMP},{"NOP",IMP},{"CPX",ABS},{"SBC",ABS},{"INC",ABS},{"INS",ABS},
/*Fx*/ {"BEQ",REL},{"SBC",IZY},{"SBC",IZP},{"INS",IZY},{"SKB",IMM},{"SBC",ZPX},{"INC",ZPX},{"INS",ZPX},{"SED",IMP},{"SBC",ABY},{"PLX",IMP},{"INS",ABY},{"SKW",ABS},{"SBC",ABX},{"INC",ABX},{"INS",ABX},
}};

// clang-format on

// The accurate profile's grid is the processor's own (nmos6502.h), in this file's terms.
constexpr Mode mode_of(NmosMode mode) {
    switch (mode) {
    case NmosMode::implied: return Mode::implied;
    case NmosMode::accumulator: return Mode::accumulator;
    case NmosMode::immediate: return Mode::immediate;
    case NmosMode::zp: return Mode::zero_page;
    case NmosMode::zpx: return Mode::zero_page_x;
    case NmosMode::zpy: return Mode::zero_page_y;
    case NmosMode::abs: return Mode::absolute;
    case NmosMode::absx: return Mode::absolute_x;
    case NmosMode::absy: return Mode::absolute_y;
    case NmosMode::indx: return Mode::indexed_indirect;
    case NmosMode::indy: return Mode::indirect_indexed;
    case NmosMode::indirect: return Mode::indirect;
    case NmosMode::relative: return Mode::relative;
    }
    return Mode::implied;
}

constexpr std::array<OpcodeText, 256> nmos_texts = [] {
    std::array<OpcodeText, 256> texts{};
    for (int op = 0; op < 256; ++op) {
        // the grid's names are string literals, so their data is terminated
        texts[op] = {nmos_opcode_info[op].mnemonic.data(), mode_of(nmos_opcode_info[op].mode)};
    }
    return texts;
}();
static_assert(nmos_texts[0x0A].mode == Mode::accumulator && nmos_texts[0xFF].mode == Mode::absolute_x);

const std::array<OpcodeText, 256> &profile_texts() {
    return cpu.profile == MachineProfile::accurate ? nmos_texts : standard_texts;
}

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
constexpr int LISTING_ROWS = 30;
constexpr int ADDRESS_COLOUR = 11;
constexpr int TEXT_COLOUR = 12;
constexpr int LABEL_COLOUR = 10;
constexpr int OPERAND_TEXT_SIZE = 40;  // a longer symbol is cut short

const uint8_t *memory = nullptr;  // the image being listed
uint16_t addr = 0;                 // read position: the next byte to decode

uint8_t next_byte() { return memory[addr++]; }

uint16_t next_word() {
    uint8_t low = next_byte();
    return static_cast<uint16_t>(low | (next_byte() << 8));
}

// A loaded symbol first (the program's own name for the place), then the console's.
const char *name_of(uint16_t value) {
    if (const char *symbol = symbol_at(value)) return symbol;
    return check_for_hwaddr(value);
}

// "<prefix><name><suffix>" when a name is known, else "<prefix>$%x<suffix>".
void named_operand(char *text, uint16_t value, const char *prefix, const char *suffix) {
    if (const char *name = name_of(value)) {
        std::snprintf(text, OPERAND_TEXT_SIZE, "%s%s%s", prefix, name, suffix);
    } else {
        std::snprintf(text, OPERAND_TEXT_SIZE, "%s$%x%s", prefix, value, suffix);
    }
}

// The indirect zero-page modes show only the program's own names: the console's page-zero
// names are variables, not pointers.
void pointer_operand(char *text, uint8_t pointer, const char *suffix) {
    if (const char *symbol = symbol_at(pointer)) {
        std::snprintf(text, OPERAND_TEXT_SIZE, "(%s%s", symbol, suffix);
    } else {
        std::snprintf(text, OPERAND_TEXT_SIZE, "($%x%s", pointer, suffix);
    }
}

const uint8_t *listed_image() { return gameImage ? gameImage : memory5200; }
}  // namespace

const std::array<HardwareName, HWTABLE_SIZE> hwtable = build_hwtable();

const char *check_for_hwaddr(uint16_t address) {
    for (const HardwareName &entry : hwtable) {
        if (entry.address == address) return entry.name;
    }
    return nullptr;
}

void show_opcode(char *text, uint8_t opcode) {
    const OpcodeText &op = profile_texts()[opcode];
    // The accumulator is written into the mnemonic, after the cell the listing leaves blank.
    std::snprintf(text, 33, op.mode == Mode::accumulator ? "%s\tA" : "%s", op.mnemonic);
}

void show_operand(char *text, uint8_t opcode) {
    if (!memory) memory = listed_image();
    switch (profile_texts()[opcode].mode) {
    case Mode::implied:
    case Mode::accumulator:
        break;
    case Mode::immediate:
        std::snprintf(text, OPERAND_TEXT_SIZE, "#$%x", next_byte());
        break;
    case Mode::zero_page:
        named_operand(text, next_byte(), "", "");
        break;
    case Mode::zero_page_x:
        named_operand(text, next_byte(), "", ", X");
        break;
    case Mode::zero_page_y:
        named_operand(text, next_byte(), "", ", Y");
        break;
    case Mode::absolute:
        named_operand(text, next_word(), "", "");
        break;
    case Mode::absolute_x:
        named_operand(text, next_word(), "", ", X");
        break;
    case Mode::absolute_y:
        named_operand(text, next_word(), "", ", Y");
        break;
    case Mode::indirect:
        named_operand(text, next_word(), "(", ")");
        break;
    case Mode::absolute_indexed_indirect:
        named_operand(text, next_word(), "(", ",X)");
        break;
    case Mode::indexed_indirect:
        pointer_operand(text, next_byte(), ",X)");
        break;
    case Mode::indirect_indexed:
        pointer_operand(text, next_byte(), "),Y");
        break;
    case Mode::indirect_zero_page:
        pointer_operand(text, next_byte(), ")");
        break;
    case Mode::relative: {
        int8_t offset = static_cast<int8_t>(next_byte());
        uint16_t target = static_cast<uint16_t>(addr + offset);
        if (const char *symbol = symbol_at(target)) {
            std::snprintf(text, OPERAND_TEXT_SIZE, "%s", symbol);
        } else {
            std::snprintf(text, OPERAND_TEXT_SIZE, "$%x", target);
        }
        break;
    }
    }
}

int instruction_length(uint8_t opcode) { return 1 + operand_bytes(profile_texts()[opcode].mode); }

int format_instruction(uint16_t address, char *text, int size) {
    memory = listed_image();
    addr = address;
    uint8_t opcode_byte = next_byte();
    char mnemonic[40];
    char operand[OPERAND_TEXT_SIZE] = "  ";
    show_opcode(mnemonic, opcode_byte);
    show_operand(operand, opcode_byte);
    std::snprintf(text, static_cast<size_t>(size), "%s \t%s", mnemonic, operand);
    return static_cast<uint16_t>(addr - address);
}

uint16_t disassemble(uint16_t start, uint16_t end) {
    addr = start;
    int remaining = end == 0 ? DEFAULT_LINES : 0;
    int row = 0;
    panel_clear();
    while ((addr < end || remaining > 0) && row < LISTING_ROWS) {
        // An opcode this high could have operand bytes past $FFFF.
        if (addr > LAST_LISTED_OPCODE_ADDRESS) break;
        // A label takes a row of its own above its instruction, as in the source.
        if (const char *label = symbol_at(addr)) {
            if (row + 1 >= LISTING_ROWS) break;
            panel_printf(0, LINE_HEIGHT * row++, LABEL_COLOUR, "%s:", label);
        }
        panel_printf(0, LINE_HEIGHT * row, ADDRESS_COLOUR, "%x:", addr);
        char text[96];
        uint16_t at = addr;
        addr = static_cast<uint16_t>(at + format_instruction(at, text, sizeof text));
        panel_printf(48, LINE_HEIGHT * row, TEXT_COLOUR, "%s", text);
        ++row;
        if (remaining > 0) --remaining;
    }
    panel_show(320, 240);
    return addr;
}
