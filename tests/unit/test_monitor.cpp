// The monitor: its panels read back from the text mirror, the views' pixels, and the
// command loop driven by scripted keys (a run ends when the keys do, with Esc).
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/cpu/cpu6502.h"
#include "core/machine.h"
#include "harness.h"
#include "host/input.h"
#include "host/host.h"
#include "core/bus/memory.h"
#include "debug/monitor.h"
#include "core/chips/pokey.h"
#include "host/script.h"

namespace {

std::string status_row(int row) { return monitor_text_row(MonitorArea::status, row); }
std::string listing_row(int row) { return monitor_text_row(MonitorArea::listing, row); }

// Queues keys for the monitor as a script's "monitor" line would.
void type_keys(const std::string &keys) {
    std::string path = testing::TempDir() + "kiv_monitor_keys_" + std::to_string(getpid()) + ".txt";
    std::ofstream(path) << "monitor " << keys << "\n";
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
        end_run_requested = false;
        irqen = 0;
        irqst = 0xFF;
    }
    void TearDown() override { frame_presented_hook = nullptr; }

    // Runs the monitor on the keys; it quits with the Esc that follows them.
    void run_monitor(const std::string &keys) {
        type_keys(keys);
        ticks_before = totalticks;
        EXPECT_EQ(monitor(), 0);
    }
    int32_t ran() const { return totalticks - ticks_before; }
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
    flag_reg = 0x24;
    a_reg = 0x1A;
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

TEST_F(Monitor, HelpPanelLinesAtTheirRows) {
    printhelp();
    EXPECT_EQ(listing_row(0), "AVAILABLE COMMANDS:");
    EXPECT_EQ(listing_row(6), "r <cycles>  Run <cycles>, default 100000");
    EXPECT_EQ(listing_row(13), "Q or quit   Quit / Exit");
    EXPECT_EQ(listing_row(14), "");
    // The panel is 40 cells wide: the longest help lines lose their last characters.
    EXPECT_EQ(listing_row(15), "<Enter>     Disassemble at current addre");
    EXPECT_EQ(listing_row(17), "Esc or F4   stops a run (r R f T)");
    EXPECT_EQ(listing_row(25), "Press any key to continue...");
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

TEST_F(Monitor, CharsetViewPlotsGlyphsAndWritesThePcx) {
    char saved_dir[4096];
    ASSERT_NE(getcwd(saved_dir, sizeof saved_dir), nullptr);
    ASSERT_EQ(chdir(testing::TempDir().c_str()), 0);
    std::remove("5200chrs.pcx");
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
}

TEST_F(Monitor, GetstringStoresEveryKeyUpToEnterAndEchoesIt) {
    type_keys("f8{BACKSPACE}00{ENTER}");
    EXPECT_EQ(getstring(), 6);
    EXPECT_STREQ(string, "f8\b00\r");
    EXPECT_EQ(status_row(27).substr(9), "f8 00");
}

TEST_F(Monitor, GetstringStopsStoringAtSeventyEightKeys) {
    type_keys(std::string(100, '1') + "{ENTER}");
    EXPECT_EQ(getstring(), 79);
    EXPECT_EQ(std::string(string), std::string(78, '1') + "\r");
}

TEST_F(Monitor, ViewLeavesItsKeyWhichThenActsAsNoCommand) {
    run_monitor("vs");
    EXPECT_EQ(pc_reg, 0x2000);
    EXPECT_EQ(ran(), 0);
}

TEST_F(Monitor, StepCommands) {
    run_monitor("s");
    EXPECT_EQ(pc_reg, 0x2001);
    run_monitor("S");
    EXPECT_EQ(ran(), 100);
    EXPECT_EQ(pc_reg, 0x2001 + 50);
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
    EXPECT_EQ(pc_reg, 0x2005);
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
    EXPECT_EQ(pc_reg, 0x2000);
}

TEST_F(Monitor, FrameRunUsesTheFrameLengthAndItsModulus) {
    run_monitor("f");
    EXPECT_GE(ran(), 29835);
    EXPECT_LT(ran(), 29835 + 2);
    totalticks = 29829 + 100;
    run_monitor("f");
    EXPECT_GE(ran(), 29835 - 100);
    EXPECT_LT(ran(), 29835 - 100 + 2);
}

TEST_F(Monitor, KeyboardAndBreakInterruptsFollowIrqen) {
    harness::poke(0xFFFE, {0x00, 0x30});
    run_monitor("K");
    EXPECT_EQ(irqst, 0xBF);
    EXPECT_EQ(gameImage[0xE809], 0x18);
    EXPECT_EQ(pc_reg, 0x2000);
    EXPECT_EQ(irq_busy, 0);
    irqst = 0xFF;
    irqen = 0x40;
    run_monitor("K");
    EXPECT_EQ(pc_reg, 0x3000);
    EXPECT_EQ(irq_busy, 1);

    harness::fresh_machine(0x2000);
    harness::poke(0xFFFE, {0x00, 0x30});
    irqst = 0xFF;
    irqen = 0x40;
    run_monitor("B");
    EXPECT_EQ(irqst, 0x7F);
    EXPECT_EQ(pc_reg, 0x2000);
    irqen = 0x80;
    run_monitor("B");
    EXPECT_EQ(pc_reg, 0x3000);
}

TEST_F(Monitor, QuitKeysAndUnknownKeys) {
    run_monitor("q");
    run_monitor("xZt{ENTER}Q");  // t and Q are named by the help but are no commands
    EXPECT_EQ(ran(), 0);
    EXPECT_EQ(pc_reg, 0x2000);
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
}  // namespace
