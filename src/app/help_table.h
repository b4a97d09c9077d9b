// The command line's options and the keys of a game, as one table that both --help and the
// manual page (kiv5200.6, made at build time by tools/mkmanpage) are written from, so that
// the two never tell different stories. Header only: the tool has no other part of the
// program.
#pragma once
#include <string>
#include <string_view>

// One row of the tables below, and both pointers must be non-null: the writers build a std::string
// from name and read the first character of text. An empty text is allowed and means different
// things to the two writers: --help prints the name alone, the manual page puts in a fixed
// sentence.
struct HelpEntry {
    const char *name;  // "--bios FILE", "F9"
    const char *text;  // '\n' where --help breaks the line
};

// Rows come out in this order in --help and in the manual page. Nothing here drives the parsing:
// parse_options compares against its own literals, so a new option needs a branch there and a row
// here. Names of up to 20 characters keep the text column of --help straight; "--sound-quality
// NAME" is exactly 20.
inline constexpr HelpEntry help_options[] = {
    {"--bios FILE", "the 2 KiB BIOS image (default: 5200.bin in the current folder,\nelse the built-in BIOS)"},
    {"--cart-type NAME", "the board of the cartridge given here: 4k, 8k, 16k-two-chip,\n16k-one-chip, 32k or 40k"},
    {"--debug", "start in debug mode (the monitor)"},
    {"--nosound", "start with sound off"},
    {"--sound-quality NAME", "high (band-limited, 48 kHz 16-bit; the default) or classic\n(the 21,280 Hz 8-bit stream)"},
    {"--controller NAME", "keyboard, joystick or mouse"},
    {"--turbo", "start fast-forwarding, as fast as the host allows (F9)"},
    {"--accurate", "the accurate machine: the real NMOS 6502 and address decoding"},
    {"--scale N", "the picture N times its size, 1 to 6 (default: the largest that fits)"},
    {"--fullscreen", "play in full screen (Alt+Enter switches); --windowed in a window"},
    {"--overscan", "show all 384 columns of the picture instead of the left 320"},
    {"--plain-cpu", "every instruction through the opcode tables (same results, slower)"},
    {"--headless", "no window and no sound device; needs a cartridge or --load-state"},
    {"--cycles N", "headless: run N processor cycles"},
    {"--frames N", "headless: run N frames"},
    {"--dump FILE", "headless: write the 64 KiB memory image after the run"},
    {"--screenshot FILE", "headless: write the last picture as a paletted PNG"},
    {"--wav FILE", "headless: write the sound as a 21,280 Hz 8-bit mono WAV"},
    {"--wav-hq FILE", "headless: write the high-quality sound as a 48 kHz 16-bit mono WAV"},
    {"--input FILE", "headless: scripted keys, mouse and joystick (see README)"},
    {"--seed N", "seed the random generator (RANDOM and the noise table)"},
    {"--monitor-log FILE", "headless with --debug: append the monitor's text after each command"},
    {"--symbols FILE", "ld65 label file (-Ln) or debug-info file (--dbgfile) for names"},
    {"--until ADDR", "headless: stop when PC reaches ADDR (hex, $hex, 0xhex or a symbol)"},
    {"--exit-on-write ADDR",
     "headless: the program's write to ADDR ends the run; the value is the\nexit code (writes before the cartridge, or main, begins do not count)"},
    {"--break ADDR", "headless with --debug: run, and enter the monitor at ADDR (repeatable)"},
    {"--trace FILE", "headless: one line per instruction executed"},
    {"--trace-from ADDR", "headless: start the trace when PC first reaches ADDR"},
    {"--trace-to ADDR", "headless: end the trace after the instruction at ADDR"},
    {"--trace-frames N:M", "headless: trace only frames N to M (either may be left out)"},
    {"--load-state FILE", "start from a saved state (the cartridge may then be left out)"},
    {"--save-state FILE", "headless: write the state at the end of the run"},
    {"--rewind", "headless: keep the rewind ring, so that a held Backspace rewinds"},
    {"--verbose", "every progress line on standard error (the default: only the BIOS,\nthe cartridge's board, warnings and errors)"},
    {"--help, --version", ""},
};

// The default key map (src/host/keymap.cpp) and the hot keys, which no map changes.
inline constexpr HelpEntry help_keys[] = {
    {"0-9, keypad 0-9", "the console's keypad digits"},
    {"Enter, F1", "Start"},
    {"F2, Pause", "Pause"},
    {"F3", "Reset"},
    {"F5, keypad /", "#"},
    {"F6, keypad *", "*"},
    {"arrows, Space, Alt", "controller 1: stick, fire, lower fire (or joystick, or mouse)"},
    {"S D E X, Ctrl, A", "controller 2: stick, fire, lower fire"},
};

// A table apart from help_keys because both writers print it under a heading of its own. A further
// table would have to be added to help_text and to help_man_page.
inline constexpr HelpEntry help_hot_keys[] = {
    {"Esc, F4", "back to the menu (OK resumes)"},
    {"F7", "the sound oscilloscope on or off"},
    {"F8", "next controller: keyboard, joystick, mouse"},
    {"F9", "fast-forward (2x, 4x, 8x or unlimited, as the menu says)"},
    {"F10, Shift+F10", "save the state to its slot; next slot"},
    {"F11", "load the state from its slot"},
    {"F12", "screenshot, in the pictures folder (the picture says where)"},
    {"Backspace (held)", "rewind"},
    {"Alt+Enter", "full screen or window"},
};

// Printed by help_text only. The manual page's SYNOPSIS spells the same line out by hand with font
// changes, so a change here has to be repeated there.
inline constexpr std::string_view help_usage_line = "usage: kiv5200 [OPTIONS] [CARTRIDGE]";
inline constexpr std::string_view help_summary =
    "With no cartridge the menu opens; with one, it is loaded and started at once.";

// --help's lines: two blanks, the name in a column of 20, a blank, the text; its further
// lines under the text.
inline void help_append_entries(std::string &out, const HelpEntry *entries, size_t count) {
    // Text starts after 2 blanks, 20 columns of name and 1 blank, which is the NAME_COLUMN + 3 =
    // 23 blanks put before a continued line.
    constexpr size_t NAME_COLUMN = 20;
    for (size_t i = 0; i < count; ++i) {
        std::string name = entries[i].name;
        std::string_view text = entries[i].text;
        out += "  " + name;
        // "--bios FILE" has 11 characters, so it gets 9 blanks of padding and the separating one.
        // The comparison comes before the subtraction because size_t is unsigned: a name of 21
        // characters would otherwise wrap to a huge count. Such a name just pushes its first text
        // line to the right. A row without text gets no trailing blanks.
        if (!text.empty()) out += std::string(name.size() < NAME_COLUMN ? NAME_COLUMN - name.size() : 0, ' ') + " ";
        for (char c : text) {
            out += c;
            // The newline itself has been copied already; the indent follows it, so the next
            // character lands under the start of the text.
            if (c == '\n') out += std::string(NAME_COLUMN + 3, ' ');
        }
        out += '\n';
    }
}

// Built afresh at each call and ending in a newline. --help sends it to standard output, while
// usage_error puts it after its message on standard error.
inline std::string help_text() {
    std::string out = std::string(help_usage_line) + "\n\n" + std::string(help_summary) + "\n\n";
    help_append_entries(out, help_options, std::size(help_options));
    out += "\nKeys during a game (the settings file can bind others):\n";
    help_append_entries(out, help_keys, std::size(help_keys));
    out += "\nHot keys:\n";
    help_append_entries(out, help_hot_keys, std::size(help_hot_keys));
    return out;
}

// Text for roff: a line that starts with a dot or a quote is escaped, and so is every '-'
// and backslash, as man pages write them.
inline std::string help_roff(std::string_view text) {
    std::string out;
    // Characters are replaced one at a time into a new string, so the backslashes put in here are
    // not escaped again: "-Ln" becomes "\-Ln". A newline turns into a blank, since the breaks in
    // the tables suit --help's columns and roff fills its lines itself. The result is therefore a
    // single line.
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    // roff reads a dot or a single quote at the start of a line as a request and would swallow the
    // text; "\&" prints nothing but moves it off the first position. One test is enough because no
    // newline is left in the result. It has to come after the loop, which would escape this
    // backslash too.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Writes three lines for a row: .TP, the name in bold as the tag, and the text as the indented
// paragraph. .TP takes exactly the next line as its tag, so the name must stay on one line, which
// help_roff sees to.
inline void help_append_roff_entries(std::string &out, const HelpEntry *entries, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out += ".TP\n.B " + help_roff(entries[i].name) + "\n";
        // The substitute sentence fits the "--help, --version" row, the one row with an empty
        // text. Another row left empty would get the same words.
        out += (entries[i].text[0] ? help_roff(entries[i].text) : std::string("show this help, or the version")) + "\n";
    }
}

// The manual page, section 6 (games).
inline std::string help_man_page(std::string_view version) {
    // The version is a parameter because this header includes nothing that declares emu_version.
    // Table texts, the summary and the version pass through help_roff; the literals below are roff
    // already, with "\-" and "\fI" written out, and passing them through it would print their
    // backslashes.
    std::string out;
    out += ".TH KIV5200 6 \"\" \"" + help_roff(version) + "\" \"Games\"\n";
    out += ".SH NAME\nkiv5200 \\- an emulator of the Atari 5200 games console\n";
    out += ".SH SYNOPSIS\n.B kiv5200\n[\\fIOPTIONS\\fR] [\\fICARTRIDGE\\fR]\n";
    out += ".SH DESCRIPTION\n" + help_roff(help_summary) + "\n";
    out += "A cartridge is a raw image (.bin, .a52, .rom) or a .car file. The program carries its own BIOS; "
           "5200.bin in the current folder, or \\fB\\-\\-bios\\fR, is used in its place.\n";
    out += ".SH OPTIONS\n";
    // The same three tables in the same order as in help_text.
    help_append_roff_entries(out, help_options, std::size(help_options));
    out += ".SH KEYS\n";
    help_append_roff_entries(out, help_keys, std::size(help_keys));
    out += ".SH HOT KEYS\n";
    help_append_roff_entries(out, help_hot_keys, std::size(help_hot_keys));
    // FILES and ENVIRONMENT have no table behind them and do not appear in --help. A path or
    // variable renamed in the program, such as the KIV_ALSA_DEVICE that start_up reads, has to be
    // changed here by hand.
    out += ".SH FILES\n";
    out += ".TP\n.I $XDG_CONFIG_HOME/kiv5200/kiv5200.cfg\nthe settings, written when the menu closes; "
           "joy.ini beside it holds the joystick calibration\n";
    out += ".TP\n.I $XDG_DATA_HOME/kiv5200/\nthe saved states (NAME\\-N.kivstate)\n";
    out += ".TP\n.I $XDG_PICTURES_DIR/kiv5200/\nthe screenshots (NAME\\-NNNN.png), else the data folder\n";
    out += ".SH ENVIRONMENT\n";
    out += ".TP\n.B KIV_ALSA_DEVICE\nthe ALSA device to play the sound on\n";
    out += ".TP\n.B KIV_JOYSTICK_DRIVER\n\\fBnone\\fR: no joystick driver\n";
    return out;
}
