// The machine-code monitor: a one-key command loop on the 640 x 480 debug screen. It owns
// the status panel (x 320, y 0, with the prompt at y 220), the listing area (x 320, y 240)
// where the disassembler, the help, the hex dumps and the player/missile view appear, and
// the character-set view over the picture. It runs the processor only inside its step and
// run commands (through the debugger, so that breakpoints and watchpoints stop them, a
// frame at a time with its caller's work between frames);
// everything it shows is read from the image, never through the bus, and only the `m`
// command writes through the bus, because it is asked to.
//
// Every text it draws into `buffer` is also kept as characters in a 40 x 30 grid that
// follows the bitmap to its screen area. With monitor_log_path set, both areas' grids are
// appended to that file as text once each command's result is on the screen.
#include "debug/monitor.h"
#include "core/machine.h"
#include "core/registers.h"

#include <allegro.h>

#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/chips/antic.h"
#include "core/cpu/cpu6502.h"
#include "debug/disasm.h"
#include "core/bus/memory.h"
#include "core/chips/pokey.h"
#include "core/video/pmg.h"
#include "core/chips/beam.h"
#include "core/chips/pokeysnd.h"
#include "debug/debugger.h"
#include "debug/symbols.h"
#include "core/state.h"

char string[80];
MonitorHost monitor_host = {};
const char *monitor_log_path = nullptr;
bool monitor_log_failed = false;

namespace {

constexpr int PANEL_WIDTH = 320;
constexpr int PANEL_HEIGHT = 240;
constexpr int CELL = 8;
constexpr int AREA_X = 320;           // both areas start at this screen column
constexpr int LISTING_Y = 240;
constexpr int PROMPT_Y = 220;
constexpr int KEY_ECHO_X = 376;       // the cell after "\n%4X> "
constexpr int LINE_ECHO_X = 392;      // one blank cell after the command key
constexpr int STATUS_COLOUR = 15;
constexpr int HELP_COLOUR = 13;
constexpr int DUMP_COLOUR = 14;
constexpr int PIXEL_COLOUR = 15;
constexpr uint8_t ESC_CHAR = 27;
constexpr uint8_t ENTER_CHAR = 13;
constexpr size_t ECHO_CELLS = (2 * PANEL_WIDTH - LINE_ECHO_X) / CELL;  // to the screen's edge
constexpr int LONGEST_LINE = 78;      // keys stored before Enter; Enter and the end still fit
constexpr uint8_t BACKSPACE_CHAR = 8;
constexpr int32_t RUN_FOREVER = 1000000000;
constexpr int32_t STEP_CYCLES = 100;
constexpr int32_t VBLANK_LINE = 248;  // the beam clock presents the picture as this line begins
constexpr int MESSAGE_Y = 176;        // the last command's result in the status panel
constexpr int MESSAGE_COLOUR = 10;
constexpr int ANY_KEY_Y = 208;        // a view's "any key" line, above the prompt
constexpr int HEX_DUMP_BYTES = 128;
constexpr int PM_ROWS = 256;

// ---- the text mirror -------------------------------------------------------------------

using TextGrid = std::array<std::array<char, TEXT_COLUMNS>, TEXT_ROWS>;
TextGrid panel_grid;    // what `buffer` holds
TextGrid status_grid;   // the screen at x 320, y 0
TextGrid listing_grid;  // the screen at x 320, y 240

void blank(TextGrid &grid) {
    for (auto &row : grid) row.fill(' ');
}

void put_text(TextGrid &grid, int column, int row, const char *text) {
    if (row < 0 || row >= TEXT_ROWS) return;
    for (const char *p = text; *p; ++p, ++column) {
        if (column < 0) continue;
        if (column >= TEXT_COLUMNS) break;
        uint8_t c = static_cast<uint8_t>(*p);
        grid[row][column] = c < 32 ? ' ' : static_cast<char>(c);
    }
}

// The area grid holding screen cell (column, row), or nullptr outside both areas.
TextGrid *area_at(int column, int row, int &area_column, int &area_row) {
    area_column = column - AREA_X / CELL;
    if (area_column < 0 || area_column >= TEXT_COLUMNS) return nullptr;
    if (row >= 0 && row < TEXT_ROWS) {
        area_row = row;
        return &status_grid;
    }
    area_row = row - LISTING_Y / CELL;
    if (area_row >= 0 && area_row < TEXT_ROWS) return &listing_grid;
    return nullptr;
}

// Copies `buffer`'s text along with the bitmap blitted to the screen at x, y.
void show_panel_text(int x, int y) {
    for (int r = 0; r < TEXT_ROWS; ++r) {
        for (int c = 0; c < TEXT_COLUMNS; ++c) {
            int area_column, area_row;
            if (TextGrid *grid = area_at(x / CELL + c, y / CELL + r, area_column, area_row))
                (*grid)[area_row][area_column] = panel_grid[r][c];
        }
    }
}

void write_grid(FILE *f, const TextGrid &grid) {
    for (const auto &row : grid) {
        int length = TEXT_COLUMNS;
        while (length > 0 && row[length - 1] == ' ') --length;
        std::fprintf(f, "%.*s\n", length, row.data());
    }
}

// A log that cannot be written is reported once, and the flag lets the run fail.
void log_screen_text(const char *label) {
    if (!monitor_log_path) return;
    FILE *f = std::fopen(monitor_log_path, "a");
    bool ok = f != nullptr;
    if (f) {
        std::fprintf(f, "=== %s ===\n--- status ---\n", label);
        write_grid(f, status_grid);
        std::fprintf(f, "--- listing ---\n");
        write_grid(f, listing_grid);
        ok = !std::ferror(f);
        ok = std::fclose(f) == 0 && ok;
    }
    if (!ok && !monitor_log_failed) std::fprintf(stderr, "kiv5200: cannot write %s\n", monitor_log_path);
    if (!ok) monitor_log_failed = true;
}

// "after command 'v'", or the key's name when it has no printable character.
void command_label(char *label, size_t size, uint8_t key) {
    if (key == ESC_CHAR) std::snprintf(label, size, "after command Esc");
    else if (key == ENTER_CHAR) std::snprintf(label, size, "after command Enter");
    else if (key >= 32 && key < 127) std::snprintf(label, size, "after command '%c'", key);
    else std::snprintf(label, size, "after command $%02X", key);
}

// ---- reading the image -----------------------------------------------------------------

uint8_t *image() { return gameImage ? gameImage : memory5200; }

uint8_t image_byte(uint32_t address) { return image()[address & 0xFFFF]; }

// Lights the set bits of byte in one row of `buffer`, bit 7 leftmost.
void plot_bits(int x, int y, uint8_t bits) {
    if (y < 0 || y >= monitor_host.panel->h) return;
    uint8_t *row = monitor_host.panel->line[y];
    for (int bit = 0; bit < 8; ++bit) {
        int px = x + bit;
        if ((bits & (0x80 >> bit)) && px >= 0 && px < monitor_host.panel->w) row[px] = PIXEL_COLOUR;
    }
}

// ---- the picture -------------------------------------------------------------------------
// The beam clock presents each frame and then clears `gfxdest` for the next, so the monitor
// keeps its own copy of the last frame presented while it ran the machine. At the prompt it
// shows that frame with the rows of the frame in progress drawn over it, in the 320 columns
// left of the status panel.

BITMAP *last_frame = nullptr;
bool have_last_frame = false;
bool monitor_running = false;

void show_picture() {
    // Rows the beam has drawn since the last vertical blank; none between it and the wrap.
    int drawn = (beam.vcount >= 0 && beam.vcount < VBLANK_LINE) ? beam.scanline : 0;
    if (drawn > SCREEN_ROWS) drawn = SCREEN_ROWS;
    if (!have_last_frame) drawn = SCREEN_ROWS;
    if (drawn > 0) monitor_host.copy_picture(gfxdest, AREA_X, drawn, monitor_host.canvas());
    if (drawn < SCREEN_ROWS) blit(last_frame, monitor_host.canvas(), 0, drawn, 0, drawn, AREA_X, SCREEN_ROWS - drawn);
}

// ---- the command loop's state ----------------------------------------------------------

char command_word[9];  // sprintbin's bit strings while the panel is drawn, then "quit"
int number = 0;        // the last number typed, shared by the commands that take one
bool line_abandoned = false;  // the last getstring ended with Esc
char message[64] = "";        // the last command's result, shown in the status panel

constexpr int HISTORY_SIZE = 16;
std::array<std::string, HISTORY_SIZE> history;
int history_count = 0;

void remember_line(const std::string &line) {
    if (line.empty()) return;
    if (history_count > 0 && history[(history_count - 1) % HISTORY_SIZE] == line) return;
    history[history_count % HISTORY_SIZE] = line;
    ++history_count;
}

void set_message(const char *format, ...) __attribute__((format(printf, 1, 2)));
void set_message(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
}

void wait_for_key() {
    while (!monitor_host.key_waiting()) rest(10);
}

// The typed line without its Enter, or false when it was abandoned with Esc.
bool read_line(std::string &line) {
    getstring();
    if (line_abandoned) return false;
    line = string;
    if (!line.empty() && line.back() == ENTER_CHAR) line.pop_back();
    return true;
}

// Reads a line and takes its hexadecimal number, keeping the last one when it has none.
bool read_number() {
    std::string line;
    if (!read_line(line)) return false;
    unsigned int typed;
    if (std::sscanf(line.c_str(), "%x", &typed) == 1) number = static_cast<int>(typed);
    return true;
}

// Reads a line holding an address: hexadecimal or a symbol; a line with neither keeps the
// last number.
bool read_address() {
    std::string line;
    if (!read_line(line)) return false;
    uint16_t address;
    unsigned int typed;
    if (parse_address(line, address)) number = address;
    else if (std::sscanf(line.c_str(), "%x", &typed) == 1) number = static_cast<int>(typed);
    return true;
}

void report_stop(StopReason reason) {
    switch (reason) {
    case StopReason::breakpoint:
    case StopReason::watchpoint:
    case StopReason::exit_write:
        set_message("STOP %s", last_stop_text());
        break;
    case StopReason::requested:
        set_message("STOPPED BY KEY");
        break;
    default:
        break;
    }
}

void run_cycles(int32_t cycles, RunTarget target = RunTarget::none, uint16_t address = 0) {
    end_run_requested = false;
    if (cycles > 0) report_stop(debug_run(cycles, target, address, monitor_host.between_frames));
    end_run_requested = false;
}

// Cycles until the beam reaches the vertical blank line, where the frame is presented.
int32_t cycles_to_vertical_blank() {
    int32_t lines = VBLANK_LINE - 1 - beam.vcount;
    if (lines < 0) lines += LINES_PER_FRAME;
    return lines * CYCLES_PER_LINE + beam.tickstoHSYNC + 1;
}

void draw_status_panel() {
    panel_clear();
    panel_printf(0, 0, STATUS_COLOUR, "A %2X  X %2X  Y %2X  S %2X  PC %4X NVGBDIZC\n", cpu.a, cpu.x,
                 cpu.y, cpu.s, cpu.pc);
    sprintbin(command_word, cpu.p);
    panel_printf(0, 8, STATUS_COLOUR, "                                %s", command_word);
    panel_printf(0, 16, STATUS_COLOUR, "\nVBI %d \t\tRTC %4X\t\tTOTAL %d\n", cycles_to_vertical_blank(),
                 (image_byte(0x0001) << 8) | image_byte(0x0002), cpu.total_ticks);
    sprintbin(command_word, antic.nmi[0]);
    panel_printf(0, 24, STATUS_COLOUR, "NMIEN %s", command_word);
    sprintbin(command_word, antic.nmi[1]);
    panel_printf(0, 32, STATUS_COLOUR, "NMIST %s", command_word);
    sprintbin(command_word, pokey.irqen);
    panel_printf(160, 24, STATUS_COLOUR, "IRQEN %s", command_word);
    sprintbin(command_word, pokey.irqst);
    panel_printf(160, 32, STATUS_COLOUR, "IRQST %s", command_word);
    panel_printf(0, 48, STATUS_COLOUR, "DLIST %X   CHBASE %X   PMBASE %X", getaddr(0xD402),
                 image_byte(0xD409) * 256, image_byte(0xD407) * 256);
    panel_printf(0, 56, STATUS_COLOUR, "PFCOL's: %2X  %2X  %2X  %2X", image_byte(0xC016),
                 image_byte(0xC017), image_byte(0xC018), image_byte(0xC019));
    panel_printf(0, 64, STATUS_COLOUR, "PMCOL's: %2X  %2X  %2X  %2X", image_byte(0xC012),
                 image_byte(0xC013), image_byte(0xC014), image_byte(0xC015));
    // The VCOUNT register's byte: lines -2 and -1 read $FF, as the program sees them.
    panel_printf(0, 72, STATUS_COLOUR, "COLBK:   %2X  VCOUNT %X", image_byte(0xC01A),
                 static_cast<uint8_t>(beam.vcount / 2));
    struct BitsLine {
        int x, y;
        const char *format;
        uint16_t address;
    };
    constexpr BitsLine register_bits[] = {
        {0, 80, "HSCROL %s", 0xD404},   {160, 80, "VSCROL %s", 0xD405},
        {0, 88, "DMACTL %s", 0xD400},   {160, 88, "CHACTL %s", 0xD401},
        {0, 96, "GRACTL %s", 0xC01D},   {160, 96, "PRIOR  %s", 0xC01B},
        {0, 104, "CONSOL %s", 0xC01F},
    };
    for (const BitsLine &line : register_bits) {
        sprintbin(command_word, image_byte(line.address));
        char text[24];
        std::snprintf(text, sizeof text, line.format, command_word);
        panel_text(line.x, line.y, STATUS_COLOUR, text);
    }
    panel_printf(0, 112, STATUS_COLOUR, "P2PL  %d  %d  %d  %d", pmg.P2PL[0], pmg.P2PL[1], pmg.P2PL[2], pmg.P2PL[3]);
    panel_printf(0, 120, STATUS_COLOUR, "VCOUNT %d", beam.vcount);
    panel_printf(0, 128, STATUS_COLOUR, "HSYNC  %d", beam.tickstoHSYNC);
    panel_printf(160, 120, STATUS_COLOUR, "SCANLINE  %d", beam.scanline);
    panel_printf(160, 128, STATUS_COLOUR, "NEXT DLI  %d", beam.next_dli);
    panel_printf(0, 136, STATUS_COLOUR, "dladdr %4X", beam.dladdr);
    char near[48];
    if (symbol_near(cpu.pc, near, sizeof near)) panel_printf(0, 144, STATUS_COLOUR, "PC %s", near);
    panel_printf(0, 160, STATUS_COLOUR, "NMI: %d   IRQ: %d  IRQ_PENDING %d", cpu.nmi_busy, cpu.irq_busy,
                 cpu.irq_pending);
    if (message[0]) panel_text(0, MESSAGE_Y, MESSAGE_COLOUR, message);
    if (!breakpoint_list().empty() || !watchpoint_list().empty() || symbol_count() > 0)
        panel_printf(0, MESSAGE_Y + CELL, STATUS_COLOUR, "BREAK %d  WATCH %d  SYMBOLS %d",
                     static_cast<int>(breakpoint_list().size()), static_cast<int>(watchpoint_list().size()),
                     symbol_count());
    panel_printf(0, PROMPT_Y, STATUS_COLOUR, "\n%4X> ", cpu.pc);
    panel_show(AREA_X, 0);
}

// ---- the commands ----------------------------------------------------------------------

void quit_command() { std::strcpy(command_word, "quit"); }
void step_command() { run_cycles(1); }
void step_100_command() { run_cycles(STEP_CYCLES); }
void run_command() { run_cycles(RUN_FOREVER); }
void step_over_command() { run_cycles(RUN_FOREVER, RunTarget::step_over); }
void step_out_command() { run_cycles(RUN_FOREVER, RunTarget::step_out); }

void run_number_command() {
    if (read_number()) run_cycles(number);
}

void frame_command() { run_cycles(RUN_FOREVER, RunTarget::next_frame); }

// Runs until the program counter reaches the address (nothing when it is there already).
// Esc or F4 during the run ends it, since an address the program never reaches would
// otherwise never return.
void run_to_command() {
    if (read_address()) run_cycles(RUN_FOREVER, RunTarget::address, static_cast<uint16_t>(number));
}

void breakpoint_command() {
    if (!read_address()) return;
    uint16_t at = static_cast<uint16_t>(number);
    if (add_breakpoint(at)) set_message("BREAKPOINT AT %04X", at);
    else set_message("A BREAKPOINT IS AT %04X ALREADY", at);
}

void enable_breakpoint_command() {
    if (!read_address()) return;
    uint16_t at = static_cast<uint16_t>(number);
    if (!toggle_breakpoint(at)) {
        set_message("NO BREAKPOINT AT %04X", at);
        return;
    }
    for (const Breakpoint &b : breakpoint_list()) {
        if (b.address == at) set_message("BREAKPOINT AT %04X %s", at, b.enabled ? "ENABLED" : "DISABLED");
    }
}

void delete_breakpoint_command() {
    std::string line;
    if (!read_line(line)) return;
    uint16_t at;
    if (line.find_first_not_of(' ') == std::string::npos) {
        clear_breakpoints();
        set_message("ALL BREAKPOINTS REMOVED");
    } else if (!parse_address(line, at)) {
        set_message("NOT AN ADDRESS: %.40s", line.c_str());
    } else if (remove_breakpoint(at)) {
        set_message("BREAKPOINT AT %04X REMOVED", at);
    } else {
        set_message("NO BREAKPOINT AT %04X", at);
    }
}

// "ADDR[-END] [r|w|rw] [=VALUE]": the words in any order after the address.
bool parse_watch(const std::string &line, Watchpoint &watch) {
    watch = {0, 0, WatchAccess::both, -1, false};
    char words[4][48] = {};
    int count = std::sscanf(line.c_str(), "%47s %47s %47s %47s", words[0], words[1], words[2], words[3]);
    if (count < 1) return false;
    std::string_view range = words[0];
    size_t dash = range.find('-');
    if (!parse_address(range.substr(0, dash), watch.first)) return false;
    watch.last = watch.first;
    if (dash != std::string_view::npos && !parse_address(range.substr(dash + 1), watch.last)) return false;
    for (int i = 1; i < count; ++i) {
        std::string_view word = words[i];
        uint16_t value;
        if (word == "r") watch.access = WatchAccess::read;
        else if (word == "w") watch.access = WatchAccess::write;
        else if (word == "rw") watch.access = WatchAccess::both;
        else if (word.size() > 1 && word[0] == '=' && parse_address(word.substr(1), value) && value <= 0xFF)
            watch.value = value;
        else return false;
    }
    return true;
}

const char *access_name(WatchAccess access) {
    switch (access) {
    case WatchAccess::read: return "R";
    case WatchAccess::write: return "W";
    default: return "RW";
    }
}

void watch_command() {
    std::string line;
    if (!read_line(line)) return;
    Watchpoint watch;
    if (!parse_watch(line, watch)) {
        set_message("WATCH ADDR[-END] [r|w|rw] [=VALUE]");
        return;
    }
    add_watchpoint(watch);
    set_message("WATCH %04X-%04X %s", watch.first < watch.last ? watch.first : watch.last,
                watch.first < watch.last ? watch.last : watch.first, access_name(watch.access));
}

void delete_watch_command() {
    std::string line;
    if (!read_line(line)) return;
    uint16_t at;
    if (line.find_first_not_of(' ') == std::string::npos) {
        clear_watchpoints();
        set_message("ALL WATCHPOINTS REMOVED");
    } else if (parse_address(line, at) && remove_watchpoint(at)) {
        set_message("WATCHPOINTS AT %04X REMOVED", at);
    } else {
        set_message("NO WATCHPOINT AT %.30s", line.c_str());
    }
}

// "ADDR BB BB ...": the bytes through the bus (as the processor would store them: chip
// registers act, read-only memory keeps its bytes) or straight into the image.
void edit_memory(bool through_bus) {
    std::string line;
    if (!read_line(line)) return;
    char words[40][48];
    int count = 0;
    const char *p = line.c_str();
    int used;
    while (count < 40 && std::sscanf(p, "%47s%n", words[count], &used) == 1) {
        p += used;
        ++count;
    }
    uint16_t at;
    if (count < 2 || !parse_address(words[0], at)) {
        set_message("%c ADDR BYTE [BYTE ...]", through_bus ? 'm' : 'M');
        return;
    }
    uint16_t first = at;
    for (int i = 1; i < count; ++i) {
        unsigned int byte;
        char rest;
        if (std::sscanf(words[i], "%x%c", &byte, &rest) != 1 || byte > 0xFF) {
            set_message("NOT A BYTE: %.30s", words[i]);
            return;
        }
        if (through_bus) put6502memory(at, static_cast<uint8_t>(byte));
        else image()[at] = static_cast<uint8_t>(byte);
        at = static_cast<uint16_t>(at + 1);
    }
    set_message("%d BYTES AT %04X %s", count - 1, first, through_bus ? "THROUGH THE BUS" : "INTO THE IMAGE");
}

void bus_edit_command() { edit_memory(true); }
void image_edit_command() { edit_memory(false); }

// "NAME VALUE" with NAME one of A X Y S P PC.
void register_command() {
    std::string line;
    if (!read_line(line)) return;
    char name[8], value_text[48];
    uint16_t value;
    if (std::sscanf(line.c_str(), "%7s %47s", name, value_text) != 2 || !parse_address(value_text, value)) {
        set_message("= REGISTER VALUE (A X Y S P PC)");
        return;
    }
    for (char *c = name; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    std::string_view reg = name;
    uint8_t byte = static_cast<uint8_t>(value);
    bool fits = value <= 0xFF;
    if (reg == "PC") cpu.pc = value;
    else if (reg == "A" && fits) cpu.a = byte;
    else if (reg == "X" && fits) cpu.x = byte;
    else if (reg == "Y" && fits) cpu.y = byte;
    else if (reg == "S" && fits) cpu.s = byte;
    else if (reg == "P" && fits) cpu.p = byte;
    else {
        set_message("= REGISTER VALUE (A X Y S P PC)");
        return;
    }
    set_message("%s = %X", name, value);
}

void symbols_command() {
    std::string line;
    if (!read_line(line)) return;
    line.erase(0, line.find_first_not_of(' '));
    std::string error;
    int before = symbol_count();
    if (monitor_host.load_symbols(line.c_str(), error)) set_message("%d SYMBOLS LOADED", symbol_count() - before);
    else set_message("SYMBOLS: %.40s", error.c_str());
}

void disassemble_command() {
    if (!read_address()) return;
    uint16_t start = static_cast<uint16_t>(number);
    disassemble(start, static_cast<uint16_t>(start + 20));
}

void help_command() { printhelp(); }
void hexview_pc_command() { hexview(cpu.pc); }

void hexview_number_command() {
    if (read_address()) hexview(static_cast<uint16_t>(number));
}

void display_list_command() { hexview(getaddr(0xD402)); }
void charset_command() { display_charset(); }
void player_missile_command() { player_missile_view(); }

void list_stops_command() {
    panel_clear();
    int row = 0;
    panel_text(0, 0, DUMP_COLOUR, "BREAKPOINTS");
    for (const Breakpoint &b : breakpoint_list()) {
        if (++row > 13) break;
        char near[48] = "";
        symbol_near(b.address, near, sizeof near);
        panel_printf(0, CELL * row, DUMP_COLOUR, " %04X %-3s %.28s", b.address, b.enabled ? "ON" : "OFF", near);
    }
    row = 15;
    panel_text(0, CELL * row, DUMP_COLOUR, "WATCHPOINTS");
    for (const Watchpoint &w : watchpoint_list()) {
        if (++row > 29) break;
        if (w.value >= 0) panel_printf(0, CELL * row, DUMP_COLOUR, " %04X-%04X %-2s =%02X", w.first, w.last, access_name(w.access), w.value);
        else panel_printf(0, CELL * row, DUMP_COLOUR, " %04X-%04X %s", w.first, w.last, access_name(w.access));
    }
    panel_show(AREA_X, LISTING_Y);
}

// POKEY's registers as last written or now read, and everything the player/missile renderer
// works from, with the collision latches.
void chip_status_command() {
    panel_clear();
    constexpr const char *sound_names[] = {"AUDF1", "AUDC1", "AUDF2", "AUDC2", "AUDF3", "AUDC3", "AUDF4", "AUDC4"};
    panel_text(0, 0, DUMP_COLOUR, "POKEY");
    for (int i = 0; i < 8; ++i)
        panel_printf(80 * (i % 4), CELL * (1 + i / 4), DUMP_COLOUR, "%s %02X", sound_names[i], pokey_sound_register(i));
    panel_printf(0, CELL * 3, DUMP_COLOUR, "AUDCTL %02X  SKCTL %02X  KBCODE %02X", pokey_sound_register(8),
                 image_byte(0xE80F), image_byte(0xE809));
    panel_printf(0, CELL * 4, DUMP_COLOUR, "IRQEN  %02X  IRQST %02X", pokey.irqen, pokey.irqst);
    panel_text(0, CELL * 6, DUMP_COLOUR, "PLAYERS/MISSILES   0   1   2   3");
    struct Row {
        const char *name;
        uint16_t first;
    };
    constexpr Row rows[] = {{"HPOSP", 0xC000}, {"SIZEP", 0xC008}, {"GRAFP", 0xC00D}, {"COLPM", 0xC012}, {"HPOSM", 0xC004}};
    int row = 7;
    for (const Row &r : rows) {
        panel_printf(0, CELL * row++, DUMP_COLOUR, "%-17s %3X %3X %3X %3X", r.name, image_byte(r.first),
                     image_byte(r.first + 1), image_byte(r.first + 2), image_byte(r.first + 3));
    }
    panel_printf(0, CELL * row++, DUMP_COLOUR, "SIZEM %02X  GRAFM %02X  PMBASE %02X", image_byte(0xC00C),
                 image_byte(0xC011), image_byte(0xD407));
    panel_printf(0, CELL * row++, DUMP_COLOUR, "PRIOR %02X  GRACTL %02X  VDELAY %02X", image_byte(0xC01B),
                 image_byte(0xC01D), image_byte(0xC01C));
    ++row;
    panel_text(0, CELL * row++, DUMP_COLOUR, "COLLISIONS         0   1   2   3");
    const struct {
        const char *name;
        const uint8_t *latches;
    } collisions[] = {{"M2PF", pmg.M2PF}, {"P2PF", pmg.P2PF}, {"M2PL", pmg.M2PL}, {"P2PL", pmg.P2PL}};
    for (const auto &c : collisions) {
        panel_printf(0, CELL * row++, DUMP_COLOUR, "%-17s %3X %3X %3X %3X", c.name, c.latches[0], c.latches[1],
                     c.latches[2], c.latches[3]);
    }
    panel_show(AREA_X, LISTING_Y);
}

constexpr int TRACE_PAGE = 29;
int trace_page = 0;

void draw_trace_page() {
    panel_clear();
    int count = trace_entry_count();
    int newest = trace_page * TRACE_PAGE;  // entries newer than this page
    int shown = count - newest < TRACE_PAGE ? count - newest : TRACE_PAGE;
    for (int row = 0; row < shown; ++row) {
        TraceEntry e;
        trace_entry(newest + shown - 1 - row, e);  // oldest at the top, as they ran
        char listing[96];
        format_instruction(e.pc, listing, sizeof listing);
        for (char *c = listing; *c; ++c) {
            if (*c == '\t') *c = ' ';
        }
        panel_printf(0, CELL * row, DUMP_COLOUR, "%04X %-18.18s A%02X X%02X Y%02X", e.pc, listing, e.a, e.x, e.y);
    }
    panel_printf(0, CELL * TRACE_PAGE, STATUS_COLOUR, "TRACE %d-%d OF %d  SPACE: OLDER", newest + 1, newest + shown, count);
    panel_show(AREA_X, LISTING_Y);
}

void trace_command() {
    trace_page = 0;
    draw_trace_page();
}

void keyboard_interrupt_command() {
    pokey.irqst &= static_cast<uint8_t>(~0x40);
    image()[0xE809] = 0x18;  // where the KBCODE read finds the key
    if (pokey.irqen & 0x40) irq6502();
}

void break_interrupt_command() { break_key_press(); }

enum class Kind : uint8_t {
    plain,  // its result shows at the next prompt
    runs,   // runs the machine: keys pressed meanwhile (Esc, F4) are dropped after it
    view,   // shows a panel and takes the next key, which acts as no command
};
// Z FILE and z FILE: the machine to a state file and back, so that a moment can be kept
// and shown again.
void state_file_command(bool save) {
    std::string line;
    if (!read_line(line)) return;
    line.erase(0, line.find_first_not_of(' '));
    if (save ? monitor_host.write_state(line.c_str()) : monitor_host.read_state(line.c_str()))
        set_message(save ? "STATE SAVED TO %.24s" : "STATE LOADED FROM %.21s", line.c_str());
    else
        set_message("STATE FILE %.29s", state_error());
}

void save_state_command() { state_file_command(true); }
void load_state_command() { state_file_command(false); }

struct MonitorCommand {
    uint8_t key;
    void (*run)();
    Kind kind;
    const char *help;  // the help panel's line, at most 40 characters; null: not listed
};

// In the order of the help panel.
constexpr MonitorCommand commands[] = {
    {'s', step_command, Kind::runs, "s S     step 1 instruction / 100 cycles"},
    {'S', step_100_command, Kind::runs, nullptr},
    {'o', step_over_command, Kind::runs, "o       step over (a JSR runs whole)"},
    {'u', step_out_command, Kind::runs, "u       step out (to the RTS/RTI)"},
    {'r', run_command, Kind::runs, "r       run until a stop (Esc/F4)"},
    {'R', run_number_command, Kind::runs, "R n     run n cycles (hex)"},
    {'f', frame_command, Kind::runs, "f       run to the next vertical blank"},
    {'T', run_to_command, Kind::runs, "T addr  run to addr"},
    {'b', breakpoint_command, Kind::plain, "b addr  set a breakpoint"},
    {'e', enable_breakpoint_command, Kind::plain, "e addr  enable/disable a breakpoint"},
    {'d', delete_breakpoint_command, Kind::plain, "d addr  remove a breakpoint (empty: all)"},
    {'w', watch_command, Kind::plain, "w a[-b] [r|w|rw] [=v]  watch"},
    {'W', delete_watch_command, Kind::plain, "W addr  remove watches (empty: all)"},
    {'L', list_stops_command, Kind::view, "L       list breakpoints and watches"},
    {'m', bus_edit_command, Kind::plain, "m a bb  write bytes through the bus"},
    {'M', image_edit_command, Kind::plain, "M a bb  write bytes into the image"},
    {'=', register_command, Kind::plain, "= r v   set A X Y S P or PC"},
    {'y', symbols_command, Kind::plain, "y file  load symbols (ld65 -Ln, dbg)"},
    {'Z', save_state_command, Kind::plain, "Z z f   save / load a state file"},
    {'z', load_state_command, Kind::plain, nullptr},
    {'D', disassemble_command, Kind::view, "D addr  disassemble at addr"},
    {'v', hexview_pc_command, Kind::view, "v       hex dump at PC"},
    {'V', hexview_number_command, Kind::view, "V addr  hex dump at addr"},
    {'l', display_list_command, Kind::view, "l       hex dump of the display list"},
    {'c', charset_command, Kind::view, "c       character set (5200chrs.pcx)"},
    {'p', player_missile_command, Kind::view, "p       player/missile graphics"},
    {'P', chip_status_command, Kind::view, "P       POKEY, player/missile registers"},
    {'t', trace_command, Kind::view, "t       the last 64 instructions"},
    {'K', keyboard_interrupt_command, Kind::runs, "K B     keypad interrupt / break key"},
    {'B', break_interrupt_command, Kind::runs, nullptr},
    {'h', help_command, Kind::view, "h q Esc this help / quit to the menu"},
    {'q', quit_command, Kind::plain, nullptr},
    {ESC_CHAR, quit_command, Kind::plain, nullptr},
};

const MonitorCommand *find_command(uint8_t key) {
    for (const MonitorCommand &command : commands) {
        if (command.key == key) return &command;
    }
    return nullptr;
}

constexpr const char *HELP_TITLE = "KEYS  (addr: hex or symbol)";
constexpr const char *HELP_FOOTER = "lines: Bksp Esc Up Down  views: any key";

constexpr bool help_fits() {
    int rows = 2;  // the title and the footer
    for (const MonitorCommand &command : commands) {
        if (!command.help) continue;
        ++rows;
        if (std::string_view(command.help).size() > TEXT_COLUMNS) return false;
    }
    return rows <= TEXT_ROWS && std::string_view(HELP_FOOTER).size() <= TEXT_COLUMNS;
}
static_assert(help_fits(), "the help panel holds 30 lines of 40 characters");
}  // namespace

// ---- drawing ---------------------------------------------------------------------------

void panel_clear() {
    clear_to_color(monitor_host.panel, 0);
    blank(panel_grid);
}

void panel_text(int x, int y, int colour, const char *text) {
    textout_ex(monitor_host.panel, font, text, x, y, colour, 0);
    put_text(panel_grid, x / CELL, y / CELL, text);
}

void panel_printf(int x, int y, int colour, const char *format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    panel_text(x, y, colour, text);
}

void panel_show(int x, int y) {
    blit(monitor_host.panel, monitor_host.canvas(), 0, 0, x, y, PANEL_WIDTH, PANEL_HEIGHT);
    show_panel_text(x, y);
}

void screen_printf(int x, int y, int colour, const char *format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    textout_ex(monitor_host.canvas(), font, text, x, y, colour, 0);
    int area_column, area_row;
    if (TextGrid *grid = area_at(x / CELL, y / CELL, area_column, area_row))
        put_text(*grid, area_column, area_row, text);
}

std::string monitor_text_row(MonitorArea area, int row) {
    const TextGrid &grid = area == MonitorArea::status ? status_grid : listing_grid;
    if (row < 0 || row >= TEXT_ROWS) return {};
    std::string text(grid[row].data(), TEXT_COLUMNS);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void clear_monitor_text() {
    blank(panel_grid);
    blank(status_grid);
    blank(listing_grid);
}

// ---- the monitor's interface -----------------------------------------------------------

uint16_t getaddr(uint16_t address) {
    return gameImage ? image_word(address) : 0;
}

void sprintbin(char *text, uint8_t value) {
    for (int bit = 0; bit < 8; ++bit) text[bit] = (value & (0x80 >> bit)) ? '1' : '0';
    text[8] = '\0';
}

int getstring() {
    std::string line;
    int recalled = history_count;  // Up steps back from here, Down forward again
    int oldest = history_count > HISTORY_SIZE ? history_count - HISTORY_SIZE : 0;
    size_t shown = ECHO_CELLS;  // cells of the echo to blank on the next redraw
    line_abandoned = false;
    for (;;) {
        wait_for_key();
        int k = monitor_host.read_key();
        char c = static_cast<char>(k & 0xFF);
        int scancode = k >> 8;
        if (c == ENTER_CHAR) break;
        if (c == ESC_CHAR) {
            line_abandoned = true;
            line.clear();
        } else if (c == BACKSPACE_CHAR) {
            if (!line.empty()) line.pop_back();
        } else if (c == 0 && scancode == KEY_UP) {
            if (recalled > oldest) line = history[--recalled % HISTORY_SIZE];
        } else if (c == 0 && scancode == KEY_DOWN) {
            if (recalled < history_count) ++recalled;
            line = recalled < history_count ? history[recalled % HISTORY_SIZE] : std::string{};
        } else if (static_cast<uint8_t>(c) >= 32 && static_cast<int>(line.size()) < LONGEST_LINE) {
            line.push_back(c);
        }
        std::string echo = line;
        if (echo.size() < shown) echo.append(shown - echo.size(), ' ');
        screen_printf(LINE_ECHO_X, PROMPT_Y, STATUS_COLOUR, "%s", echo.c_str());
        shown = line.size();
        if (line_abandoned) break;
    }
    if (line_abandoned) {
        string[0] = '\0';
        return 0;
    }
    remember_line(line);
    std::snprintf(string, sizeof string, "%s\r", line.c_str());
    return static_cast<int>(line.size()) + 1;
}

void printhelp() {
    panel_clear();
    int y = 0;
    panel_text(0, y, STATUS_COLOUR, HELP_TITLE);
    for (const MonitorCommand &command : commands) {
        if (!command.help) continue;
        y += CELL;
        panel_text(0, y, HELP_COLOUR, command.help);
    }
    panel_text(0, (TEXT_ROWS - 1) * CELL, STATUS_COLOUR, HELP_FOOTER);
    panel_show(AREA_X, LISTING_Y);
}

void hexview(uint16_t address) {
    panel_clear();
    for (int i = 0; i < HEX_DUMP_BYTES; ++i) {
        uint16_t at = static_cast<uint16_t>(address + i);  // wraps at $FFFF
        int y = CELL * (i / 8);
        if (i % 8 == 0) panel_printf(0, y, DUMP_COLOUR, "%4x: ", at);
        panel_printf(48 + 32 * (i % 8), y, DUMP_COLOUR, "%02X", image_byte(at));
    }
    // The names of the places in the dump, under it.
    int row = 17;
    for (int i = 0; i < HEX_DUMP_BYTES && row < 25; ++i) {
        uint16_t at = static_cast<uint16_t>(address + i);
        const char *name = symbol_at(at);
        if (!name) name = check_for_hwaddr(at);
        if (name) panel_printf(0, CELL * row++, DUMP_COLOUR, "%4x  %.34s", at, name);
    }
    panel_text(0, 200, STATUS_COLOUR, "PRESS ANY KEY TO CONTINUE...");
    panel_show(AREA_X, LISTING_Y);
}

void player_missile_view() {
    panel_clear();
    uint32_t base = image_byte(PMBASE) * 256u;
    for (int y = 0; y < PM_ROWS && y < monitor_host.panel->h; ++y) {
        for (uint32_t offset : PM_SINGLE_LINE_AREAS) plot_bits(static_cast<int>(offset / 8), y, image_byte(base + offset + y));
    }
    for (int i = 0; i < 4; ++i) panel_printf(128 + 32 * i, 232, PIXEL_COLOUR, "%d", image_byte(HPOSP0 + i));
    panel_show(AREA_X, LISTING_Y);
}

void display_charset() {
    panel_clear();
    uint32_t base = image_byte(0xD409) * 256u;
    for (int glyph = 0; glyph < 128; ++glyph) {
        for (int line = 0; line < 8; ++line) {
            plot_bits(8 * (glyph % 16), 8 * (glyph / 16) + line, image_byte(base + glyph * 8 + line));
        }
    }
    blit(monitor_host.panel, monitor_host.canvas(), 0, 0, 0, 0, PANEL_WIDTH, PANEL_HEIGHT);
    monitor_host.save_pcx("5200chrs.pcx", monitor_host.panel);  // a failed write is not reported
}

void monitor_frame_presented(const Picture *presented) {
    if (!monitor_running || !last_frame) return;
    monitor_host.copy_picture(presented, PICTURE_WIDTH, SCREEN_ROWS, last_frame);
    have_last_frame = true;
}

int monitor() {
    number = 0;
    command_word[0] = '\0';
    message[0] = '\0';
    clear_monitor_text();
    if (!last_frame) last_frame = create_bitmap_ex(8, PICTURE_WIDTH, SCREEN_ROWS);
    if (last_frame) clear_to_color(last_frame, 0);
    have_last_frame = false;
    monitor_running = true;
    char pending_label[40] = "monitor start";
    while (std::strcmp(command_word, "quit") != 0) {
        show_picture();
        draw_status_panel();
        disassemble(cpu.pc, static_cast<uint16_t>(cpu.pc + 20));
        if (pending_label[0]) log_screen_text(pending_label);
        pending_label[0] = '\0';

        uint8_t key = static_cast<uint8_t>(monitor_host.read_key() & 0xFF);
        screen_printf(KEY_ECHO_X, PROMPT_Y, STATUS_COLOUR, "%c", key);

        const MonitorCommand *command = key ? find_command(key) : nullptr;
        message[0] = '\0';
        line_abandoned = false;
        if (command) command->run();
        char label[40];
        command_label(label, sizeof label, key);
        if (command && command->kind == Kind::view && !line_abandoned) {
            screen_printf(AREA_X, ANY_KEY_Y, STATUS_COLOUR, "%-40s", "VIEW: ANY KEY RETURNS");
            log_screen_text(label);
            for (;;) {
                wait_for_key();
                uint8_t answer = static_cast<uint8_t>(monitor_host.read_key() & 0xFF);
                // The trace view pages back through the ring with Space.
                if (command->run != trace_command || answer != ' ') break;
                if ((trace_page + 1) * TRACE_PAGE >= trace_entry_count()) break;
                ++trace_page;
                draw_trace_page();
                log_screen_text("trace view, older");
            }
        } else if (std::strcmp(command_word, "quit") == 0) {
            log_screen_text(label);
        } else {
            std::strcpy(pending_label, label);  // its result shows at the next prompt
        }
        line_abandoned = false;
        if (command && command->kind == Kind::runs) monitor_host.clear_keys();
    }
    monitor_running = false;
    return 0;
}
