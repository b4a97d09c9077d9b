// The monitor: its panels read back from the text mirror, the views' pixels, and the
// command loop driven by scripted keys (a run ends when the keys do, with Esc).
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cpu/cpu6502.h"
#include "core/machine.h"
#include "harness.h"
#include "host/input.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "debug/debugger.h"
#include "debug/monitor.h"
#include "debug/symbols.h"
#include "core/chips/beam.h"
#include "core/chips/pokey.h"
#include "host/script.h"

namespace {

std::string status_row(int row) { return monitor_text_row(MonitorArea::status, row); }
std::string listing_row(int row) { return monitor_text_row(MonitorArea::listing, row); }

// Queues keys for the monitor as a script's "monitor" line would; a blank is typed as one.
void type_keys(const std::string &keys) {
    std::string path = testing::TempDir() + "kiv_monitor_keys_" + std::to_string(getpid()) + ".txt";
    std::string typed;
    for (char c : keys) typed += c == ' ' ? std::string("{SPACE}") : std::string(1, c);
    std::ofstream(path) << "monitor " << typed << "\n";
    std::string error;
    const bool loaded = load_input_script(path.c_str(), error);
    std::remove(path.c_str());
    ASSERT_TRUE(loaded) << error;
}

class Monitor : public testing::Test {
protected:
    void SetUp() override {
        harness::fresh_machine(0x2000);
        for (int a = 0x2000; a < 0x2100; ++a) gameImage[a] = 0xEA;  // NOP, 2 cycles each
        clear_monitor_text();
        monitor_log_path = nullptr;
        clear_symbols();
        clear_breakpoints();
        clear_watchpoints();
    }
    void TearDown() override {
        frame_presented_hook = nullptr;
        monitor_host.between_frames = nullptr;
    }

    // Runs the monitor on the keys; it quits with the Esc that follows them.
    void run_monitor(const std::string &keys) {
        type_keys(keys);
        ticks_before = cpu.total_ticks;
        EXPECT_EQ(monitor(), 0);
    }
    int32_t ran() const { return cpu.total_ticks - ticks_before; }
    // Runs the monitor with its log on; returns the log's lines.
    std::vector<std::string> run_logged(const std::string &keys) {
        std::string path = testing::TempDir() + "kiv_monitor_run_" + std::to_string(getpid()) + ".txt";
        std::remove(path.c_str());
        monitor_log_path = path.c_str();
        run_monitor(keys);
        monitor_log_path = nullptr;
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::remove(path.c_str());
        return lines;
    }
    // The listing rows of the first log block with this label.
    static std::vector<std::string> listing_of(const std::vector<std::string> &log, const std::string &label) {
        for (size_t i = 0; i + 63 <= log.size(); i += 63) {
            if (log[i] == "=== " + label + " ===") return {log.begin() + i + 33, log.begin() + i + 63};
        }
        return {};
    }
    static std::vector<std::string> status_of(const std::vector<std::string> &log, const std::string &label) {
        for (size_t i = 0; i + 63 <= log.size(); i += 63) {
            if (log[i] == "=== " + label + " ===") return {log.begin() + i + 2, log.begin() + i + 32};
        }
        return {};
    }
    int32_t ticks_before = 0;
};

TEST(MonitorText, SprintbinWritesBit7First) {
    struct Case {
        uint8_t value;
        const char *bits;
    };
    const Case cases[] = {{0x24, "00100100"}, {0x00, "00000000"}, {0xFF, "11111111"}, {0x80, "10000000"}};
    for (const Case &c : cases) {
        char text[9];
        sprintbin(text, c.value);
        EXPECT_STREQ(text, c.bits);
    }
}

TEST_F(Monitor, GetaddrReadsTheImageLowByteFirstAndWraps) {
    harness::poke(0xD402, {0x34, 0x12});
    EXPECT_EQ(getaddr(0xD402), 0x1234);
    gameImage[0xFFFF] = 0xCD;
    gameImage[0x0000] = 0xAB;
    EXPECT_EQ(getaddr(0xFFFF), 0xABCD);
}

TEST_F(Monitor, StatusPanelShowsRegistersFlagsAndChipBytes) {
    cpu.p = 0x24;
    cpu.a = 0x1A;
    harness::poke(0x0001, {0x12, 0x34});  // RTC high, low
    harness::poke(0xD402, {0x00, 0x30});
    gameImage[0xD409] = 0xF8;
    gameImage[0xD407] = 0x20;
    gameImage[0xC016] = 0x0E;
    gameImage[0xD400] = 0x22;
    run_monitor("");
    EXPECT_EQ(status_row(0), "A 1A  X  0  Y  0  S FF  PC 2000 NVGBDIZC");
    EXPECT_EQ(status_row(1), "                                00100100");
    EXPECT_NE(status_row(2).find("RTC 1234"), std::string::npos) << status_row(2);
    EXPECT_EQ(status_row(6), "DLIST 3000   CHBASE F800   PMBASE 2000");
    EXPECT_EQ(status_row(7), "PFCOL's:  E   0   0   0");
    EXPECT_EQ(status_row(11), "DMACTL 00100010     CHACTL 00000000");
    EXPECT_EQ(status_row(3), "NMIEN 00000000      IRQEN 00000000");
    EXPECT_EQ(status_row(27), " 2000>");  // the Esc that quit echoes as a blank cell
    EXPECT_EQ(listing_row(0), "2000: NOP");
}

// Every command key is named at the start of a help line, and the help fits its panel:
// 30 rows, none longer than the 40 cells of the text mirror (help_fits holds the lengths).
TEST_F(Monitor, HelpNamesEveryCommandKey) {
    printhelp();
    std::string keys_named;
    for (int row = 1; row < 29; ++row) {
        std::string line = listing_row(row);
        ASSERT_FALSE(line.empty()) << row;
        keys_named += line.substr(0, line.find("  ")) + " ";
    }
    for (const char *key : {"s", "S", "o", "u", "r", "R", "f", "T", "b", "e", "d", "w", "W", "L", "m", "M", "=",
                            "y", "Z", "z", "D", "v", "V", "l", "c", "p", "P", "t", "K", "B", "h", "q", "Esc"}) {
        EXPECT_NE((" " + keys_named).find(std::string(" ") + key + " "), std::string::npos) << key;
    }
    EXPECT_EQ(listing_row(29), "lines: Bksp Esc Up Down  views: any key");
}

TEST_F(Monitor, HexviewDumpsRowsOfEightAndWrapsAtTheTop) {
    harness::poke(0xF800, {0xA9, 0x05});
    hexview(0xF800);
    EXPECT_EQ(listing_row(0), "f800: A9  05  00  00  00  00  00  00");
    EXPECT_EQ(listing_row(15).substr(0, 6), "f878: ");
    EXPECT_EQ(listing_row(16), "");
    EXPECT_EQ(listing_row(25), "PRESS ANY KEY TO CONTINUE...");
    gameImage[0x0000] = 0x77;
    hexview(0xFFF8);
    EXPECT_EQ(listing_row(1), "   0: 77  00  00  00  00  00  00  00");
}

TEST_F(Monitor, PlayerMissileViewDrawsTheFiveAreasAtPmbase) {
    gameImage[0xD407] = 0x20;
    harness::poke(0x22FF, {0xFF, 0x80});             // before the missiles; missiles row 0
    gameImage[0x2405] = 0x01;                        // player 0, row 5, rightmost pixel
    gameImage[0x27E7] = 0x80;                        // player 3, row 231, above the HPOSP text
    harness::poke(0xC000, {10, 20, 30, 40});
    player_missile_view();
    auto lit = [](int x, int y) { return getpixel(buffer, x, y) == 15; };
    EXPECT_TRUE(lit(96, 0));
    EXPECT_FALSE(lit(97, 0));
    EXPECT_TRUE(lit(135, 5));
    EXPECT_TRUE(lit(224, 231));
    int lit_count = 0;
    for (int y = 0; y < 232; ++y) {
        for (int x = 0; x < 320; ++x) lit_count += lit(x, y);
    }
    EXPECT_EQ(lit_count, 3);
    EXPECT_EQ(listing_row(29), "                10  20  30  40");
}

TEST_F(Monitor, PlayerMissileAreasWrapPastTheTopOfMemory) {
    gameImage[0xD407] = 0xFC;            // player 3 at $FC00 + $700 = $0300 after the wrap
    gameImage[0x0300] = 0x80;
    player_missile_view();
    EXPECT_EQ(getpixel(buffer, 224, 0), 15);
}

// The view writes 5200chrs.pcx into the current folder: a folder of this run's own, since
// the shuffled runs of the tests go on side by side.
TEST_F(Monitor, CharsetViewPlotsGlyphsAndWritesThePcx) {
    char saved_dir[4096];
    ASSERT_NE(getcwd(saved_dir, sizeof saved_dir), nullptr);
    std::string folder = testing::TempDir() + "kiv_charset_XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    gameImage[0xD409] = 0x30;
    gameImage[0x3000] = 0x80;             // glyph 0, line 0, leftmost
    gameImage[0x3000 + 17 * 8 + 7] = 0x01;  // glyph 17: column 1, row 1, line 7, rightmost
    display_charset();
    EXPECT_EQ(getpixel(buffer, 0, 0), 15);
    EXPECT_EQ(getpixel(buffer, 15, 15), 15);
    EXPECT_EQ(getpixel(screen, 15, 15), 15);  // shown over the picture at x 0, y 0
    PALETTE pal;
    BITMAP *saved = load_pcx("5200chrs.pcx", pal);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->w, 320);
    EXPECT_EQ(saved->h, 240);
    EXPECT_EQ(getpixel(saved, 15, 15), 15);
    EXPECT_EQ(pal[0].r, desktop_palette[0].r);  // white paper, black glyphs
    EXPECT_EQ(pal[15].r, desktop_palette[15].r);
    destroy_bitmap(saved);
    std::remove("5200chrs.pcx");
    ASSERT_EQ(chdir(saved_dir), 0);
    rmdir(folder.c_str());
}

TEST_F(Monitor, GetstringEditsTheLineAndEchoesIt) {
    type_keys("f8{BACKSPACE}00{ENTER}");
    EXPECT_EQ(getstring(), 4);
    EXPECT_STREQ(string, "f00\r");
    EXPECT_EQ(status_row(27).substr(9), "f00");
    type_keys("12{ESC}");  // abandoned: nothing stored, nothing left in the echo
    EXPECT_EQ(getstring(), 0);
    EXPECT_STREQ(string, "");
    EXPECT_EQ(status_row(27), "");
}

TEST_F(Monitor, TypedLinesEditRecallAndAbandon) {
    auto log = run_logged("Vf8{BACKSPACE}{BACKSPACE}f900{ENTER}x");
    ASSERT_FALSE(listing_of(log, "after command 'V'").empty());
    EXPECT_EQ(listing_of(log, "after command 'V'")[0].substr(0, 6), "f900: ");
    run_monitor("R10{ENTER}R20{ENTER}R{UP}{UP}{DOWN}{ENTER}");  // the third recalls "20"
    EXPECT_EQ(ran(), 0x10 + 0x20 + 0x20);
    run_monitor("R8{ENTER}R4{ESC}s");  // Esc drops the line and R runs nothing; s still steps
    EXPECT_EQ(ran(), 8 + 2);
}

TEST_F(Monitor, GetstringStopsStoringAtSeventyEightKeys) {
    type_keys(std::string(100, '1') + "{ENTER}");
    EXPECT_EQ(getstring(), 79);
    EXPECT_EQ(std::string(string), std::string(78, '1') + "\r");
}

TEST_F(Monitor, ViewLeavesItsKeyWhichThenActsAsNoCommand) {
    run_monitor("vs");
    EXPECT_EQ(cpu.pc, 0x2000);
    EXPECT_EQ(ran(), 0);
}

TEST_F(Monitor, StepCommands) {
    run_monitor("s");
    EXPECT_EQ(cpu.pc, 0x2001);
    run_monitor("S");
    EXPECT_EQ(ran(), 100);
    EXPECT_EQ(cpu.pc, 0x2001 + 50);
}

TEST_F(Monitor, RunForANumberOfCyclesTypedInHex) {
    run_monitor("R10{ENTER}");
    EXPECT_EQ(ran(), 16);
    run_monitor("R0{ENTER}");
    EXPECT_EQ(ran(), 0);
    run_monitor("R8{ENTER}Rzz{ENTER}");  // a line without a number keeps the last one
    EXPECT_EQ(ran(), 16);
    run_monitor("R{ESC}9{ENTER}");        // no editing: Esc is stored, and "\x1b9" holds no number
    EXPECT_EQ(ran(), 0);
}

TEST_F(Monitor, TraceRunsToTheAddressAndNotAtAll) {
    run_monitor("T2005{ENTER}");
    EXPECT_EQ(cpu.pc, 0x2005);
    run_monitor("T2005{ENTER}");
    EXPECT_EQ(ran(), 0);
}

TEST_F(Monitor, TraceToAnAddressNeverReachedEndsOnTheEscHotKey) {
    harness::poke(0x2000, {0x4C, 0x00, 0x20});  // JMP $2000
    static int frames;
    frames = 0;
    frame_presented_hook = [] {
        if (++frames == 2) end_run_requested = true;  // what do_keys does on Esc or F4
    };
    run_monitor("T3000{ENTER}");
    EXPECT_EQ(frames, 2);
    EXPECT_FALSE(end_run_requested);
    end_run_requested = true;  // stale, from an earlier run: must not stop the next T
    frame_presented_hook = nullptr;
    run_monitor("T2000{ENTER}s");
    EXPECT_EQ(cpu.pc, 0x2000);
}

// A run goes a frame at a time: its caller's work between frames (the window's pacing and
// key poll) comes once each frame has ended, outside the machine's frame, and the Esc key's
// request made there stops the run at the very instruction that the same request made
// inside the vertical blank (where a headless run's script acts) stops it.
TEST_F(Monitor, RunsHandTheirFramesToTheCallerBetweenFrames) {
    struct Stop {
        int32_t ran;
        uint16_t pc;
        std::string message;
    };
    static int frames;
    auto run_to_second_frame = [this](bool between) {
        harness::fresh_machine(0x2000);
        for (int a = 0x2000; a < 0x2100; ++a) gameImage[a] = 0xEA;
        harness::poke(0x2080, {0x4C, 0x00, 0x20});  // JMP $2000: NOPs for ever
        frames = 0;
        if (between) {
            monitor_host.between_frames = [] {
                EXPECT_EQ(beam.vcount, 248);
                EXPECT_GT(cpu.timer_ticks, 0);  // the run's budget, kept for its next frame
                if (++frames == 2) request_end_of_run(20);  // what do_keys does on Esc or F4
            };
        } else {
            frame_presented_hook = [] {
                if (++frames == 2) request_end_of_run(20);
            };
        }
        auto log = run_logged("r");
        monitor_host.between_frames = nullptr;
        frame_presented_hook = nullptr;
        return Stop{ran(), cpu.pc, status_of(log, "after command 'r'")[22]};
    };
    const Stop inside = run_to_second_frame(false);
    const Stop outside = run_to_second_frame(true);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(outside.message, "STOPPED BY KEY");
    EXPECT_EQ(outside.message, inside.message);
    EXPECT_EQ(outside.pc, inside.pc);
    EXPECT_EQ(outside.ran, inside.ran);
    EXPECT_GT(outside.ran, 250 * 114);
}

// f stops at the first instruction after the vertical blank, wherever the cycle count
// stands: ten presses stay on line 248, one frame apart.
TEST_F(Monitor, FrameRunStopsAtEachVerticalBlank) {
    harness::poke(0x2080, {0x4C, 0x00, 0x20});  // JMP $2000: NOPs for ever
    initANTIC();
    run_monitor("f");
    EXPECT_EQ(beam.vcount, 248);
    EXPECT_GE(ran(), 250 * 114);  // from line -2 after the reset
    EXPECT_LT(ran(), 250 * 114 + 3);
    for (int press = 0; press < 10; ++press) {
        run_monitor("f");
        EXPECT_EQ(beam.vcount, 248) << press;
        EXPECT_GT(ran(), 29868 - 3) << press;
        EXPECT_LT(ran(), 29868 + 3) << press;
    }
}

TEST_F(Monitor, KeyboardAndBreakInterruptsFollowIrqen) {
    harness::poke(0xFFFE, {0x00, 0x30});
    run_monitor("K");
    EXPECT_EQ(pokey.irqst, 0xBF);
    EXPECT_EQ(gameImage[0xE809], 0x18);
    EXPECT_EQ(cpu.pc, 0x2000);
    EXPECT_EQ(cpu.irq_busy, 0);
    pokey.irqst = 0xFF;
    pokey.irqen = 0x40;
    run_monitor("K");
    EXPECT_EQ(cpu.pc, 0x3000);
    EXPECT_EQ(cpu.irq_busy, 1);

    harness::fresh_machine(0x2000);
    harness::poke(0xFFFE, {0x00, 0x30});
    pokey.irqst = 0xFF;
    pokey.irqen = 0x40;
    run_monitor("B");
    EXPECT_EQ(pokey.irqst, 0x7F);
    EXPECT_EQ(cpu.pc, 0x2000);
    pokey.irqen = 0x80;
    run_monitor("B");
    EXPECT_EQ(cpu.pc, 0x3000);
}

TEST_F(Monitor, QuitKeysAndUnknownKeys) {
    run_monitor("q");
    run_monitor("xQgJ{ENTER}");  // no commands: they only redraw the panels
    EXPECT_EQ(ran(), 0);
    EXPECT_EQ(cpu.pc, 0x2000);
}

// The log: one block per command, each with the 30 rows of both areas.
TEST_F(Monitor, LogAppendsBothAreasOnceEachResultIsShown) {
    std::string path = testing::TempDir() + "kiv_monitor_log_" + std::to_string(getpid()) + ".txt";
    std::remove(path.c_str());
    monitor_log_path = path.c_str();
    run_monitor("sVf800{ENTER}{SPACE}");
    monitor_log_path = nullptr;
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u * 63);  // four blocks: label, two captions, 2 x 30 rows
    EXPECT_EQ(lines[0], "=== monitor start ===");
    EXPECT_EQ(lines[1], "--- status ---");
    EXPECT_EQ(lines[2].substr(0, 26), "A  0  X  0  Y  0  S FF  PC");
    EXPECT_EQ(lines[32], "--- listing ---");
    EXPECT_EQ(lines[33], "2000: NOP");
    EXPECT_EQ(lines[63], "=== after command 's' ===");   // shown at the next prompt
    EXPECT_EQ(lines[65].substr(27), "2001 NVGBDIZC");
    EXPECT_EQ(lines[96], "2001: NOP");
    EXPECT_EQ(lines[126], "=== after command 'V' ===");  // shown while the view waits
    EXPECT_EQ(lines[128 + 27], " 2001> V f800");
    EXPECT_EQ(lines[159], "f800: 00  00  00  00  00  00  00  00");
    EXPECT_EQ(lines[189], "=== after command Esc ===");
    std::remove(path.c_str());
}

// ---- stops, edits, symbols and traces ----------------------------------------------------

TEST_F(Monitor, BreakpointsStopRunsAndAreListedDisabledAndRemoved) {
    harness::poke(0x2020, {0x4C, 0x00, 0x20});  // JMP $2000 after 32 NOPs
    auto log = run_logged("b2010{ENTER}rrL{SPACE}");
    EXPECT_EQ(cpu.pc, 0x2010);
    EXPECT_GT(ran(), 64);  // the second r ran on from the breakpoint, round the loop
    EXPECT_EQ(listing_of(log, "after command 'L'")[1], " 2010 ON");
    EXPECT_EQ(status_of(log, "after command 'r'")[22], "STOP BREAK 2010");
    run_monitor("e2010{ENTER}T2015{ENTER}");  // disabled: the run passes it
    EXPECT_EQ(cpu.pc, 0x2015);
    run_monitor("e2010{ENTER}d2010{ENTER}T2012{ENTER}");
    EXPECT_EQ(cpu.pc, 0x2012);
    EXPECT_TRUE(breakpoint_list().empty());
    add_breakpoint(0x2003);
    add_breakpoint(0x2004);
    run_monitor("d{ENTER}");  // an empty line removes them all
    EXPECT_TRUE(breakpoint_list().empty());
}

TEST_F(Monitor, WatchpointsStopAfterTheAccessAndNameTheInstruction) {
    harness::poke(0x2000, {0xA9, 0x05,          // LDA #5
                           0x8D, 0x00, 0x30,    // STA $3000
                           0xAD, 0x00, 0x30,    // LDA $3000
                           0xA9, 0x07,          // LDA #7
                           0x8D, 0x00, 0x30,    // STA $3000
                           0xEE, 0x01, 0x30,    // INC $3001: straight into the image
                           0x4C, 0x10, 0x20});  // JMP $2010
    auto log = run_logged("w3000 w{ENTER}r");
    EXPECT_EQ(cpu.pc, 0x2005);
    EXPECT_EQ(status_of(log, "after command 'r'")[22], "STOP WATCH W 3000=05 AT 2002 STA  $3000");
    run_monitor("W3000{ENTER}w3000 r{ENTER}r");
    EXPECT_EQ(cpu.pc, 0x2008);
    run_monitor("W{ENTER}w3000-3001 w =7{ENTER}r");  // only the value 7 counts
    EXPECT_EQ(cpu.pc, 0x200D);
    run_monitor("W{ENTER}w3001{ENTER}r");
    EXPECT_EQ(cpu.pc, 0x2010);
    EXPECT_EQ(gameImage[0x3001], 1);
    run_monitor("W{ENTER}");
    EXPECT_TRUE(watchpoint_list().empty());
}

TEST_F(Monitor, StepOverRunsAWholeSubroutineAndStepOutLeavesIt) {
    harness::poke(0x2000, {0x20, 0x10, 0x20,  // JSR $2010
                           0xEA});
    harness::poke(0x2010, {0x20, 0x20, 0x20,  // JSR $2020: a level deeper
                           0xEA, 0x60});      // NOP, RTS
    harness::poke(0x2020, {0xEA, 0x60});
    run_monitor("o");
    EXPECT_EQ(cpu.pc, 0x2003);
    EXPECT_EQ(cpu.s, 0xFF);
    harness::fresh_machine(0x2000);
    harness::poke(0x2000, {0x20, 0x10, 0x20, 0xEA});
    harness::poke(0x2010, {0x20, 0x20, 0x20, 0xEA, 0x60});
    harness::poke(0x2020, {0xEA, 0x60});
    run_monitor("su");  // into the subroutine, then out past the inner one's RTS
    EXPECT_EQ(cpu.pc, 0x2003);
    run_monitor("o");  // not a JSR: one step
    EXPECT_EQ(cpu.pc, 0x2004);
}

TEST_F(Monitor, MemoryEditsGoThroughTheBusOrIntoTheImage) {
    auto log = run_logged("m3000 01 2{ENTER}m4000 EA{ENTER}M4001 ea{ENTER}=a 42{ENTER}=PC 2005{ENTER}=x 100{ENTER}");
    EXPECT_EQ(gameImage[0x3000], 0x01);
    EXPECT_EQ(gameImage[0x3001], 0x02);
    EXPECT_EQ(gameImage[0x4000], 0x00);  // the cartridge is read-only on the bus
    EXPECT_EQ(gameImage[0x4001], 0xEA);
    EXPECT_EQ(status_of(log, "after command 'm'")[22], "2 BYTES AT 3000 THROUGH THE BUS");
    EXPECT_EQ(status_of(log, "after command 'M'")[22], "1 BYTES AT 4001 INTO THE IMAGE");
    EXPECT_EQ(cpu.a, 0x42);
    EXPECT_EQ(cpu.pc, 0x2005);
    EXPECT_EQ(cpu.x, 0);  // a value too big for the register is refused
}

TEST(Symbols, LabelAndDebugInfoFilesAndTypedAddresses) {
    clear_symbols();
    std::string labels = testing::TempDir() + "kiv_labels_" + std::to_string(getpid()) + ".lbl";
    std::ofstream(labels) << "al 002010 .loop\nal 00400A .__STARTUP_RUN__\nal 00400A .start\nal C:3000 .counter\n";
    std::string error;
    ASSERT_TRUE(load_symbols(labels.c_str(), error)) << error;
    std::string dbg = testing::TempDir() + "kiv_dbg_" + std::to_string(getpid()) + ".dbg";
    std::ofstream(dbg) << "version\tmajor=2,minor=0\n"
                          "sym\tid=0,name=\"main\",addrsize=absolute,scope=0,def=1,ref=2,val=0x4100,seg=0,type=lab\n"
                          "sym\tid=1,name=\"big\",addrsize=absolute,scope=0,def=3,val=0x12345,type=equ\n";
    ASSERT_TRUE(load_symbols(dbg.c_str(), error)) << error;
    std::string empty = testing::TempDir() + "kiv_empty_" + std::to_string(getpid()) + ".lbl";
    std::ofstream(empty) << "nothing here\n";
    EXPECT_FALSE(load_symbols(empty.c_str(), error));
    EXPECT_FALSE(load_symbols("/nonexistent/file.lbl", error));

    EXPECT_STREQ(symbol_at(0x2010), "loop");
    EXPECT_STREQ(symbol_at(0x400A), "start");  // the linker's own name gives way
    EXPECT_STREQ(symbol_at(0x3000), "counter");
    EXPECT_STREQ(symbol_at(0x4100), "main");
    EXPECT_EQ(symbol_at(0x2345), nullptr);
    char near[48];
    ASSERT_TRUE(symbol_near(0x2013, near, sizeof near));
    EXPECT_STREQ(near, "loop+3");
    struct Typed {
        const char *text;
        bool ok;
        uint16_t address;
    };
    const Typed typed[] = {{"loop", true, 0x2010}, {" main ", true, 0x4100}, {"$c01a", true, 0xC01A},
                           {"0xC01A", true, 0xC01A}, {"C01A", true, 0xC01A}, {"zz", false, 0},
                           {"12345", false, 0}, {"", false, 0}, {"$", false, 0}};
    for (const Typed &t : typed) {
        uint16_t address = 0;
        EXPECT_EQ(parse_address(t.text, address), t.ok) << t.text;
        if (t.ok) {
            EXPECT_EQ(address, t.address) << t.text;
        }
    }
    std::remove(labels.c_str());
    std::remove(dbg.c_str());
    std::remove(empty.c_str());
    clear_symbols();
}

TEST_F(Monitor, SymbolsLoadByKeyAndShowInTheListingStatusAndDumps) {
    clear_symbols();
    std::string labels = testing::TempDir() + "kiv_mlabels_" + std::to_string(getpid()) + ".lbl";
    std::ofstream(labels) << "al 002004 .loop\nal 003000 .counter\n";
    harness::poke(0x2004, {0x8D, 0x00, 0x30, 0xD0, 0xFB});  // loop: STA counter / BNE loop
    auto log = run_logged("y" + labels + "{ENTER}Tloop{ENTER}sV3000{ENTER}x");
    EXPECT_EQ(cpu.pc, 0x2007);
    auto listing = listing_of(log, "after command 's'");
    EXPECT_EQ(listing[0], "2007: BNE  loop");
    auto at_loop = listing_of(log, "after command 'T'");
    EXPECT_EQ(at_loop[0], "loop:");
    EXPECT_EQ(at_loop[1], "2004: STA  counter");
    EXPECT_EQ(status_of(log, "after command 's'")[18], "PC loop+3");
    EXPECT_EQ(status_of(log, "after command 'y'")[22], "2 SYMBOLS LOADED");
    EXPECT_EQ(listing_of(log, "after command 'V'")[17], "3000  counter");
    clear_symbols();
    std::remove(labels.c_str());
}

TEST_F(Monitor, TraceViewShowsTheLastInstructionsOldestFirst) {
    clear_trace_ring();
    harness::poke(0x2000, {0xA2, 0x03});  // LDX #3
    auto log = run_logged("S{SPACE}t{SPACE}{SPACE}");
    auto page = listing_of(log, "after command 't'");
    EXPECT_EQ(page[28], "2032 NOP                A00 X03 Y00");  // the newest at the bottom
    EXPECT_EQ(page[29], "TRACE 1-29 OF 50  SPACE: OLDER");
    auto older = listing_of(log, "trace view, older");
    EXPECT_EQ(older[0], "2000 LDX  #$3           A00 X00 Y00");
    EXPECT_EQ(older[29], "TRACE 30-50 OF 50  SPACE: OLDER");
    EXPECT_EQ(status_of(log, "after command 't'")[26], "VIEW: ANY KEY RETURNS");
}

TEST_F(Monitor, ChipStatusViewShowsPokeyAndPlayerMissileRegisters) {
    put6502memory(0xE800, 0x3C);  // AUDF1
    put6502memory(0xE807, 0xA8);  // AUDC4
    put6502memory(0xC002, 0x50);  // HPOSP2
    auto log = run_logged("P{SPACE}");
    auto view = listing_of(log, "after command 'P'");
    EXPECT_EQ(view[1].substr(0, 8), "AUDF1 3C");
    EXPECT_EQ(view[2].substr(30), "AUDC4 A8");
    EXPECT_EQ(view[7], "HPOSP               0   0  50   0");
}

// The picture at the prompt is the last frame presented, in the columns left of the status
// panel, even after the beam has cleared its bitmap for the next frame.
TEST_F(Monitor, ThePromptShowsTheLastFrameLeftOfThePanel) {
    initANTIC();
    put6502memory(0xC01A, 0x44);  // COLBK: every blank line is drawn in it
    harness::poke(0x2080, {0x4C, 0x00, 0x20});
    clear_to_color(screen, 0);
    debug_mode = 1;
    static int panel_pixel_at_present;
    panel_pixel_at_present = -1;
    frame_presented_hook = [] { panel_pixel_at_present = getpixel(screen, 330, 100); };
    run_monitor("ff");
    debug_mode = 0;
    EXPECT_EQ(beam.vcount, 248);
    EXPECT_EQ(getpixel(screen, 10, 100), 0x44);
    EXPECT_EQ(getpixel(screen, 319, 100), 0x44);
    EXPECT_NE(getpixel(screen, 330, 100), 0x44);  // the status panel's column
    EXPECT_NE(panel_pixel_at_present, 0x44);      // not covered by the frame during the run either
    EXPECT_NE(panel_pixel_at_present, -1);
}
}  // namespace
