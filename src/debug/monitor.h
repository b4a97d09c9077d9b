// The machine-code monitor: status panel, one-key commands, dumps and views, and the text
// mirror of its two screen areas. Implemented in monitor.cpp.
#pragma once
#include <cstdint>
#include <string>

// What the monitor needs of its caller, which fills it in before the monitor first runs
// (the program's host does, in install_host): the keys, typed or scripted; the screen it
// draws on and the 320 x 240 scratch panel; the copy of a picture into a bitmap; the files
// it writes and reads (state files, the character set's picture, symbol files), each whole
// or not at all, false on failure (state_error says why for a state); and what the caller
// does between two frames of a run, as between two frames of play (the window paces itself
// and reads its controllers there: nothing waits inside the machine's frame).
struct BITMAP;
struct Picture;
struct MonitorHost {
    bool (*key_waiting)();   // a key is waiting (it is not taken)
    int (*read_key)();       // waits for and takes a key: (KEY_ scancode << 8) | character
    void (*clear_keys)();    // drops any waiting key
    BITMAP *(*canvas)();     // the 640 x 480 debug screen
    BITMAP *panel;           // the scratch panel, `buffer` below
    // the left `columns` of a picture's top `rows` rows into a bitmap at its top-left corner
    void (*copy_picture)(const Picture *picture, int columns, int rows, BITMAP *target);
    bool (*write_state)(const char *path);
    bool (*read_state)(const char *path);
    bool (*save_pcx)(const char *path, BITMAP *bitmap);  // with the desktop palette
    bool (*load_symbols)(const char *path, std::string &error);  // a label or debug-info file
    void (*between_frames)();  // null: nothing (a headless run reads its script in the frame)
};
extern MonitorHost monitor_host;

// The command loop, until its quit command.
int monitor();
// Told of every frame presented (the picture as shown, messages and all): while the
// monitor runs it keeps a copy, to show at its prompt under the frame in progress.
void monitor_frame_presented(const Picture *presented);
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
