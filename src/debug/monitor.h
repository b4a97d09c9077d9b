// The machine-code monitor: status panel, one-key commands, dumps and views, and the text
// mirror of its two screen areas. Implemented in monitor.cpp.
#pragma once
#include <cstdint>
#include <string>

int monitor();
void printhelp();
void hexview(uint16_t address);
uint16_t getaddr(uint16_t address);
void sprintbin(char *text, uint8_t value);
// Reads a typed line into `string` with its Enter: Backspace deletes, Up and Down recall
// the last 16 lines, Esc abandons the line (then `string` is empty and 0 is returned).
// Returns the characters stored, the Enter included.
int getstring();
void display_charset();
void player_missile_view();  // the `p` command's view of the five areas at PMBASE

extern char string[80];  // the line read by getstring

// Headless runs with --debug --monitor-log FILE append the monitor's text after every command.
extern const char *monitor_log_path;
// Set for good once an append to that file fails (the first failure is also reported).
extern bool monitor_log_failed;

// Drawing for the monitor and the disassembler. `buffer` is the scratch panel; whatever
// text goes into it is kept as characters too, and follows the bitmap into the screen
// area it is copied to, so that the text of both areas can be read back exactly.
inline constexpr int TEXT_COLUMNS = 40;
inline constexpr int TEXT_ROWS = 30;
enum class MonitorArea { status, listing };  // x 320, y 0 and x 320, y 240 of the screen

void panel_clear();                                            // clears `buffer` and its text
void panel_text(int x, int y, int colour, const char *text);   // text into `buffer`
void panel_printf(int x, int y, int colour, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void panel_show(int x, int y);                                 // `buffer` to the screen at x, y
void screen_printf(int x, int y, int colour, const char *format, ...)
    __attribute__((format(printf, 4, 5)));                     // text straight onto the screen

// One row of an area's text, trailing blanks removed; codes below 32 read as blanks.
std::string monitor_text_row(MonitorArea area, int row);
// Blanks both areas' text (the monitor does this on entry).
void clear_monitor_text();
