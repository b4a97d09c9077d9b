// The machine-code monitor: a one-key command loop on the 640 x 480 debug screen. It owns
// the status panel (x 320, y 0, with the prompt at y 220), the listing area (x 320, y 240)
// where the disassembler, the help, the hex dumps and the player/missile view appear, and
// the character-set view over the picture. It runs the processor only inside its step and
// run commands; everything it shows is read from the image, never through the bus.
//
// Every text it draws into `buffer` is also kept as characters in a 40 x 30 grid that
// follows the bitmap to its screen area. With monitor_log_path set, both areas' grids are
// appended to that file as text once each command's result is on the screen.
#include "debug/monitor.h"
#include "core/machine.h"
#include "core/registers.h"

#include <allegro.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/chips/antic.h"
#include "core/cpu/cpu6502.h"
#include "debug/disasm.h"
#include "host/script.h"
#include "host/input.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "core/chips/pokey.h"
#include "core/video/pmg.h"
#include "core/chips/beam.h"

char string[80];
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
constexpr int LONGEST_LINE = 78;      // keys stored before Enter; Enter and the end still fit
constexpr int32_t RUN_FOREVER = 1000000000;
constexpr int32_t STEP_CYCLES = 100;
constexpr int32_t FRAME_CYCLES = 29835;
constexpr int32_t FRAME_MODULUS = 29829;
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
    if (y < 0 || y >= buffer->h) return;
    uint8_t *row = buffer->line[y];
    for (int bit = 0; bit < 8; ++bit) {
        int px = x + bit;
        if ((bits & (0x80 >> bit)) && px >= 0 && px < buffer->w) row[px] = PIXEL_COLOUR;
    }
}

// ---- the command loop's state ----------------------------------------------------------

char command_word[9];  // sprintbin's bit strings while the panel is drawn, then "quit"
int number = 0;        // the last number typed, shared by V, R, T and D

void wait_for_key() {
    while (!monitor_keypressed()) rest(10);
}

// Reads a line and takes its hexadecimal number, keeping the last one when it has none.
bool read_number() {
    getstring();
    unsigned int typed;
    if (std::sscanf(string, "%x", &typed) == 1) number = static_cast<int>(typed);
    return true;
}

void run_cycles(int32_t cycles) {
    end_run_requested = false;
    if (cycles > 0) exec6502(cycles);
    end_run_requested = false;
}

void draw_status_panel() {
    panel_clear();
    panel_printf(0, 0, STATUS_COLOUR, "A %2X  X %2X  Y %2X  S %2X  PC %4X NVGBDIZC\n", a_reg, x_reg,
                 y_reg, s_reg, pc_reg);
    sprintbin(command_word, flag_reg);
    panel_printf(0, 8, STATUS_COLOUR, "                                %s", command_word);
    panel_printf(0, 16, STATUS_COLOUR, "\nVBI %d \t\tRTC %4X\t\tTOTAL %d\n", tickstoVBI,
                 (image_byte(0x0001) << 8) | image_byte(0x0002), totalticks);
    sprintbin(command_word, antic[0]);
    panel_printf(0, 24, STATUS_COLOUR, "NMIEN %s", command_word);
    sprintbin(command_word, antic[1]);
    panel_printf(0, 32, STATUS_COLOUR, "NMIST %s", command_word);
    sprintbin(command_word, irqen);
    panel_printf(160, 24, STATUS_COLOUR, "IRQEN %s", command_word);
    sprintbin(command_word, irqst);
    panel_printf(160, 32, STATUS_COLOUR, "IRQST %s", command_word);
    panel_printf(0, 48, STATUS_COLOUR, "DLIST %X   CHBASE %X   PMBASE %X", getaddr(0xD402),
                 image_byte(0xD409) * 256, image_byte(0xD407) * 256);
    panel_printf(0, 56, STATUS_COLOUR, "PFCOL's: %2X  %2X  %2X  %2X", image_byte(0xC016),
                 image_byte(0xC017), image_byte(0xC018), image_byte(0xC019));
    panel_printf(0, 64, STATUS_COLOUR, "PMCOL's: %2X  %2X  %2X  %2X", image_byte(0xC012),
                 image_byte(0xC013), image_byte(0xC014), image_byte(0xC015));
    panel_printf(0, 72, STATUS_COLOUR, "COLBK:   %2X  VCOUNT %X", image_byte(0xC01A),
                 static_cast<unsigned>(vcount / 2));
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
    panel_printf(0, 112, STATUS_COLOUR, "P2PL  %d  %d  %d  %d", P2PL[0], P2PL[1], P2PL[2], P2PL[3]);
    panel_printf(0, 120, STATUS_COLOUR, "VCOUNT %d", vcount);
    panel_printf(0, 128, STATUS_COLOUR, "HSYNC  %d", tickstoHSYNC);
    panel_printf(160, 120, STATUS_COLOUR, "SCANLINE  %d", scanline);
    panel_printf(160, 128, STATUS_COLOUR, "NEXT DLI  %d", next_dli);
    panel_printf(0, 136, STATUS_COLOUR, "dladdr %4X", dladdr);
    panel_printf(0, 160, STATUS_COLOUR, "NMI: %d   IRQ: %d  IRQ_PENDING %d", nmi_busy, irq_busy,
                 irq_pending);
    panel_printf(0, PROMPT_Y, STATUS_COLOUR, "\n%4X> ", pc_reg);
    panel_show(AREA_X, 0);
}

// ---- the commands ----------------------------------------------------------------------

void quit_command() { std::strcpy(command_word, "quit"); }
void step_command() { run_cycles(1); }
void step_100_command() { run_cycles(STEP_CYCLES); }
void run_command() { run_cycles(RUN_FOREVER); }

void run_number_command() {
    if (read_number()) run_cycles(number);
}

void frame_command() { run_cycles(FRAME_CYCLES - totalticks % FRAME_MODULUS); }

// Steps until the program counter reaches the number. Esc or F4 during the run ends it,
// since an address the program never reaches would otherwise never return.
void trace_to_command() {
    if (!read_number()) return;
    end_run_requested = false;
    while (pc_reg != number && !end_run_requested) exec6502(1);
    end_run_requested = false;
}

void disassemble_command() {
    if (!read_number()) return;
    uint16_t start = static_cast<uint16_t>(number);
    disassemble(start, static_cast<uint16_t>(start + 20));
}

void help_command() { printhelp(); }
void hexview_pc_command() { hexview(pc_reg); }

void hexview_number_command() {
    if (read_number()) hexview(static_cast<uint16_t>(number));
}

void display_list_command() { hexview(getaddr(0xD402)); }
void charset_command() { display_charset(); }
void player_missile_command() { player_missile_view(); }

void keyboard_interrupt_command() {
    irqst &= static_cast<uint8_t>(~0x40);
    image()[0xE809] = 0x18;  // where the KBCODE read finds the key
    if (irqen & 0x40) irq6502();
}

void break_interrupt_command() { break_key_press(); }

struct MonitorCommand {
    uint8_t key;
    void (*run)();
    bool view;  // shows a panel and waits for a key, which then acts as no command
};

constexpr MonitorCommand commands[] = {
    {ESC_CHAR, quit_command, false},
    {'q', quit_command, false},
    {'s', step_command, false},
    {'S', step_100_command, false},
    {'r', run_command, false},
    {'R', run_number_command, false},
    {'f', frame_command, false},
    {'T', trace_to_command, false},
    {'D', disassemble_command, true},
    {'h', help_command, true},
    {'v', hexview_pc_command, true},
    {'V', hexview_number_command, true},
    {'l', display_list_command, true},
    {'c', charset_command, true},
    {'p', player_missile_command, true},
    {'K', keyboard_interrupt_command, false},
    {'B', break_interrupt_command, false},
};

const MonitorCommand *find_command(uint8_t key) {
    for (const MonitorCommand &command : commands) {
        if (command.key == key) return &command;
    }
    return nullptr;
}

// The help panel's lines at y = 8 x row; row 14 stays empty. They name some keys
// differently from the command table, and the longest lose their ends at the panel's edge.
// The last line is this emulator's own: how to stop a T that never arrives.
constexpr const char *help_lines[] = {
    "AVAILABLE COMMANDS:",
    "h           This help",
    "D <addr>    disassemble address <addr>",
    "v           View hexdump at current address",
    "V <addr>    View hexdump at address <addr>",
    "l           View display list data",
    "r <cycles>  Run <cycles>, default 100000000",
    "f           run till next frame / VBI",
    "t <addr>    run to <addr>",
    "K           trigger Keyboard interrupt",
    "B           trigger Break interrupt",
    "c           View character set",
    "p           View player/missile data",
    "Q or quit   Quit / Exit",
    nullptr,
    "<Enter>     Disassemble at current address.",
    nullptr,
    "Esc or F4   stops a run (r R f T)",
};
}  // namespace

// ---- drawing ---------------------------------------------------------------------------

void panel_clear() {
    clear_to_color(buffer, 0);
    blank(panel_grid);
}

void panel_text(int x, int y, int colour, const char *text) {
    textout_ex(buffer, font, text, x, y, colour, 0);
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
    blit(buffer, screen, 0, 0, x, y, PANEL_WIDTH, PANEL_HEIGHT);
    show_panel_text(x, y);
}

void screen_printf(int x, int y, int colour, const char *format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    textout_ex(screen, font, text, x, y, colour, 0);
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
    int length = 0;
    for (;;) {
        wait_for_key();
        char c = static_cast<char>(monitor_readkey() & 0xFF);
        bool ends_line = c == ENTER_CHAR;
        if (length >= LONGEST_LINE && !ends_line) continue;  // the line is full
        string[length] = c;
        screen_printf(LINE_ECHO_X + CELL * length, PROMPT_Y, STATUS_COLOUR, "%c", c);
        ++length;
        if (ends_line) break;
    }
    string[length] = '\0';
    return length;
}

void printhelp() {
    panel_clear();
    int y = 0;
    for (const char *line : help_lines) {
        if (line) panel_text(0, y, HELP_COLOUR, line);
        y += CELL;
    }
    panel_text(0, 200, STATUS_COLOUR, "Press any key to continue...");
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
    panel_text(0, 200, STATUS_COLOUR, "PRESS ANY KEY TO CONTINUE...");
    panel_show(AREA_X, LISTING_Y);
}

void player_missile_view() {
    panel_clear();
    uint32_t base = image_byte(PMBASE) * 256u;
    for (int y = 0; y < PM_ROWS && y < buffer->h; ++y) {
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
    blit(buffer, screen, 0, 0, 0, 0, PANEL_WIDTH, PANEL_HEIGHT);
    save_pcx("5200chrs.pcx", buffer, desktop_palette);  // a failed write is not reported
}

int monitor() {
    number = 0;
    command_word[0] = '\0';
    clear_monitor_text();
    char pending_label[40] = "monitor start";
    while (std::strcmp(command_word, "quit") != 0) {
        draw_status_panel();
        disassemble(pc_reg, static_cast<uint16_t>(pc_reg + 20));
        if (pending_label[0]) log_screen_text(pending_label);
        pending_label[0] = '\0';

        monitor_clear_keybuf();
        uint8_t key = static_cast<uint8_t>(monitor_readkey() & 0xFF);
        screen_printf(KEY_ECHO_X, PROMPT_Y, STATUS_COLOUR, "%c", key);

        const MonitorCommand *command = find_command(key);
        if (command) command->run();
        char label[40];
        command_label(label, sizeof label, key);
        if (command && command->view) {
            log_screen_text(label);
            wait_for_key();  // the key stays queued; the next prompt drops it
        } else if (std::strcmp(command_word, "quit") == 0) {
            log_screen_text(label);
        } else {
            std::strcpy(pending_label, label);  // its result shows at the next prompt
        }
        blit(gfxdest, screen, 0, 0, 0, 0, 384, 240);
    }
    return 0;
}
