// The beam clock: line and frame timing, the draw point, the DLI and VBI entries and what
// the vertical blank presents.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/chips/antic.h"
#include "core/machine.h"
#include "core/cpu/cpu6502.h"
#include "harness.h"
#include "host/host.h"
#include "host/states.h"
#include "host/present.h"
#include "core/bus/memory.h"
#include "core/chips/beam.h"

namespace {
constexpr uint16_t ORIGIN = 0x2000;
constexpr uint16_t NMI_HANDLER = 0x3000;

int presented_frames;
uint8_t nmist_when_presented;

void count_presented() {
    ++presented_frames;
    nmist_when_presented = antic.nmi[1];
}

// Moves the beam a cycle at a time until it has just reached `line`.
void advance_to_line(int32_t line) {
    while (beam.vcount != line) updateANTIC(1);
}

void advance_frames(int frames) {
    for (int f = 0; f < frames; ++f) {
        advance_to_line(247);
        advance_to_line(248);
    }
}

int nmi_entries() { return (0xFF - cpu.s) / 3; }

uint16_t pushed_return(int entry) {  // entry 0 is the first one taken
    uint16_t hi = 0x01FF - 3 * entry;
    return static_cast<uint16_t>(gameImage[hi] << 8 | gameImage[hi - 1]);
}

class BeamTest : public testing::Test {
protected:
    void SetUp() override {
        harness::fresh_machine(ORIGIN);
        gameImage[0xFFFA] = NMI_HANDLER & 0xFF;
        gameImage[0xFFFB] = NMI_HANDLER >> 8;
        antic.nmi[0] = antic.nmi[1] = 0;
        frame = 0;
        fps = 0;
        presented_frames = 0;
        frame_presented_hook = count_presented;
        initANTIC();
        beam.scanline = 300;  // keeps the display list out of these tests until the wrap
    }
    void TearDown() override { frame_presented_hook = nullptr; }
};

TEST_F(BeamTest, FrameIs262LinesOf114Cycles) {
    advance_to_line(-1);  // leave the first line, one cycle longer after a reset, behind
    int32_t cycles = 0;
    while (beam.vcount != -2) {
        updateANTIC(1);
        ++cycles;
    }
    EXPECT_EQ(cycles, 261 * 114);  // lines -1 .. 259
    while (beam.vcount == -2) {
        updateANTIC(1);
        ++cycles;
    }
    EXPECT_EQ(cycles, 262 * 114);
    EXPECT_EQ(presented_frames, 1);
}

TEST_F(BeamTest, OvershootIsChargedToTheNextLine) {
    beam.tickstoHSYNC = 2;
    updateANTIC(7);
    EXPECT_EQ(beam.vcount, -1);
    EXPECT_EQ(beam.tickstoHSYNC, 114 - 5);
}

TEST_F(BeamTest, ModeLineIsDrawnJustOver40CyclesIntoItsLine) {
    advance_to_line(-1);
    beam.scanline = 0;
    beam.tickstoHSYNC = 0;
    updateANTIC(1);  // the beam reaches scanline 0
    ASSERT_EQ(beam.vcount, 0);
    EXPECT_EQ(beam.tickstilldraw, 40);
    updateANTIC(40);
    EXPECT_EQ(beam.tickstilldraw, 0);  // not yet
    updateANTIC(1);
    EXPECT_EQ(beam.tickstilldraw, 999999);
}

TEST_F(BeamTest, WrapRestartsTheDisplayListFromDlist) {
    gameImage[0xD402] = 0x34;
    gameImage[0xD403] = 0x12;
    advance_to_line(259);
    beam.scanline = 77;
    beam.next_dli = 100;
    advance_to_line(-2);
    EXPECT_EQ(beam.scanline, 0);
    EXPECT_EQ(beam.next_dli, 300);
    EXPECT_EQ(beam.dladdr, 0x1234);
}

TEST_F(BeamTest, ResetKeepsDisplayListNmiAndFrameCounter) {
    advance_to_line(100);
    beam.dladdr = 0x4321;
    antic.nmi[0] = 0xC0;
    antic.nmi[1] = 0x40;
    frame = 9;
    beam.vscroll = beam.scrolltrig = 1;
    initANTIC();
    EXPECT_EQ(beam.vcount, -2);
    EXPECT_EQ(beam.tickstoHSYNC, 114);
    EXPECT_EQ(beam.tickstilldraw, 9999999);
    EXPECT_EQ(beam.tickstoVBI, 29829);
    EXPECT_EQ(beam.scanline, 0);
    EXPECT_EQ(beam.next_dli, 300);
    EXPECT_EQ(beam.vscroll, 0);
    EXPECT_EQ(beam.scrolltrig, 0);
    EXPECT_EQ(beam.dladdr, 0x4321);
    EXPECT_EQ(antic.nmi[0], 0xC0);
    EXPECT_EQ(antic.nmi[1], 0x40);
    EXPECT_EQ(frame, 9);
}

// The DLI is tested first on its line; lines past the vertical blank raise none, and a DLI
// left pending on line -1 (a JVB with its DLI bit) is cancelled by the wrap.
TEST_F(BeamTest, DliFiresOnlyOnLinesUpTo248) {
    struct Case { int32_t due; int32_t watch_until; bool fires; };
    for (Case c : {Case{100, 101, true}, {1, 2, true}, {249, 259, false}, {255, 259, false}}) {
        SCOPED_TRACE(c.due);
        SetUp();
        antic.nmi[0] = 0x80;
        beam.next_dli = c.due;
        advance_to_line(c.due - 1);
        gameImage[0xD40F] = antic.nmi[1] = 0;
        advance_to_line(c.watch_until);
        EXPECT_EQ(antic.nmi[1] & 0x80, c.fires ? 0x80 : 0);
        EXPECT_EQ(gameImage[0xD40F], antic.nmi[1]);
        EXPECT_EQ(nmi_entries(), c.fires ? 1 : 0);
    }
    SetUp();
    advance_to_line(200);
    beam.next_dli = -1;
    advance_to_line(0);
    EXPECT_EQ(antic.nmi[1] & 0x80, 0);
}

TEST_F(BeamTest, DliSetsItsBitOverAnEarlierVbi) {
    advance_frames(1);
    advance_to_line(-2);
    beam.scanline = 300;
    beam.next_dli = 10;
    advance_to_line(10);
    EXPECT_EQ(antic.nmi[1], 0xC0);
    EXPECT_EQ(nmi_entries(), 0);  // NMIEN 0: status only
}

// A DLI due on line 248 is raised, then the vertical blank sets NMIST to $40 and takes its
// own NMI before the first handler has run an instruction.
TEST_F(BeamTest, DliAndVbiOnLine248) {
    struct Case { uint8_t nmien; int entries; };
    for (Case c : {Case{0x00, 0}, {0x80, 1}, {0x40, 1}, {0xC0, 2}}) {
        SCOPED_TRACE(c.nmien);
        SetUp();
        antic.nmi[0] = c.nmien;
        advance_to_line(247);
        beam.next_dli = 248;
        uint16_t interrupted = cpu.pc;
        advance_to_line(248);
        EXPECT_EQ(nmi_entries(), c.entries);
        EXPECT_EQ(antic.nmi[1], 0x40);
        EXPECT_EQ(gameImage[0xD40F], 0x40);
        EXPECT_EQ(nmist_when_presented, 0x40);
        if (c.entries >= 1) {
            EXPECT_EQ(pushed_return(0), interrupted);
            EXPECT_EQ(cpu.pc, NMI_HANDLER);
        }
        if (c.entries == 2) {
            EXPECT_EQ(pushed_return(1), NMI_HANDLER);
        }
    }
}

TEST_F(BeamTest, VerticalBlankCountsAndPresentsEveryFrame) {
    advance_frames(3);
    EXPECT_EQ(frame, 3);
    EXPECT_EQ(presented_frames, 3);
    advance_to_line(259);
    EXPECT_EQ(presented_frames, 3);
}

// The picture's top-left 384 x 240 reaches the screen with the frame rate at x 300; then the
// picture is cleared for the next frame.
TEST_F(BeamTest, VerticalBlankPresentsThenClearsThePicture) {
    clear_bitmap(screen);
    clear_picture();
    fps = 88;
    advance_to_line(200);
    gfxdest->line[239][383] = 0x46;
    gfxdest->line[240][10] = 0x46;
    gfxdest->line[0][384 - 1] = 0x22;
    advance_to_line(248);
    bring_screen_up_to_date();  // a headless screen takes the picture when it is looked at
    EXPECT_EQ(getpixel(screen, 383, 239), 0x46);
    EXPECT_EQ(getpixel(screen, 10, 240), 0);
    EXPECT_EQ(getpixel(screen, 383, 0), 0x22);
    // A headless picture is the console's alone: no frame-rate figure in its corner.
    for (int y = 0; y < 8; ++y)
        for (int x = 280; x < 320; ++x) ASSERT_EQ(getpixel(screen, x, y), 0) << x << "," << y;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 384; ++x) ASSERT_EQ(gfxdest->line[y][x], 0) << x << "," << y;
}

// A message of several lines (a screenshot's path) is drawn over the presented picture
// down to its last line, and nothing of it into the machine's picture.
TEST_F(BeamTest, MessageOfSeveralLinesIsDrawnOverThePresentedPictureOnly) {
    clear_picture();
    show_host_message("first line\nsecond line\nthird line");
    advance_to_line(248);
    const Picture *shown = presented_picture();
    const Picture *machine = picture_finished();
    int third_line_lit = 0, machine_lit = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < PICTURE_WIDTH; ++x) {
            machine_lit += machine->line[y][x] != 0;
            if (y >= 20 && y < 28) third_line_lit += shown->line[y][x] != 0;
        }
    }
    EXPECT_GT(third_line_lit, 20);
    EXPECT_EQ(machine_lit, 0);
    // The message's remaining frames, spent so that no other test sees it.
    BITMAP *scratch = create_bitmap_ex(8, PICTURE_WIDTH, 40);
    while (state_message_due()) draw_state_message(scratch);
    destroy_bitmap(scratch);
}

// The window's frame-rate figure: two digits where they always were, and a turbo figure
// moved left so that its every digit stays inside the 320 columns on the screen.
TEST_F(BeamTest, FrameRateFigureKeepsEveryDigitOnTheScreen) {
    struct Case { int rate; int first_column; int digits; };
    BITMAP *canvas = create_bitmap_ex(8, PICTURE_WIDTH, 8);
    for (Case c : {Case{59, 300, 2}, Case{1234, 288, 4}, Case{98765, 280, 5}}) {
        clear_to_color(canvas, 0);
        fps = c.rate;
        draw_frame_rate(canvas);
        for (int digit = 0; digit < c.digits; ++digit) {
            int lit = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) lit += canvas->line[y][c.first_column + 8 * digit + x] == 15;
            EXPECT_GT(lit, 4) << c.rate << " digit " << digit;
        }
        for (int y = 0; y < 8; ++y)
            for (int x = 320; x < 384; ++x) ASSERT_EQ(canvas->line[y][x], 0) << c.rate;
    }
    destroy_bitmap(canvas);
    fps = 0;
}
// Runs a display list from $3000 in the next frame, noting where the beam was at each DLI.
struct DliMoment { int32_t line; int32_t cycles_left; };
std::vector<DliMoment> run_display_list(std::initializer_list<uint8_t> display_list, int32_t until_line) {
    harness::poke(0x3000, display_list);
    gameImage[0xD402] = 0x00;
    gameImage[0xD403] = 0x30;
    advance_to_line(259);
    advance_to_line(-2);
    std::vector<DliMoment> moments;
    while (beam.vcount != until_line) {
        updateANTIC(1);
        if (antic.nmi[1] & 0x80) {
            moments.push_back({beam.vcount, beam.tickstoHSYNC});
            antic.nmi[1] = 0;
        }
    }
    return moments;
}

// A one-row instruction raises its DLI in the call that drew it, 41 cycles into its line;
// a taller one when the beam reaches its last row.
TEST_F(BeamTest, DliOfOneRowAndOfTallerInstructions) {
    std::vector<DliMoment> moments = run_display_list({0x70, 0x80, 0xF0, 0x41, 0x00, 0x30}, 30);
    ASSERT_EQ(moments.size(), 2u);
    EXPECT_EQ(moments[0].line, 8);
    EXPECT_EQ(moments[0].cycles_left, 113 - 41);
    EXPECT_EQ(moments[1].line, 16);
    EXPECT_EQ(moments[1].cycles_left, 113);
}

// An instruction beginning at row 248 is drawn after that frame's picture was presented and
// cleared; one beginning later is never drawn.
TEST_F(BeamTest, RowsFrom248AreDrawnAfterThePresentation) {
    gameImage[0xC01A] = 0x36;  // COLBK, which blank rows are filled with
    std::initializer_list<uint8_t> rows_0_to_247 = {0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70,
                                                    0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70,
                                                    0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70,
                                                    0x70, 0x70, 0x70, 0x70, 0x70, 0x70, 0x70,
                                                    0x00, 0x00, 0x41, 0x00, 0x30};
    run_display_list(rows_0_to_247, 248);
    EXPECT_EQ(gfxdest->line[247][0], 0);  // presented and cleared
    EXPECT_EQ(gfxdest->line[248][0], 0);
    updateANTIC(41);
    EXPECT_EQ(gfxdest->line[248][0], 0x36);
    advance_to_line(259);
    EXPECT_EQ(gfxdest->line[249][0], 0);
}
// Players are drawn over each instruction's rows once it begins below row 8: the one at row 8
// gets none, so picture row 0 (its data line) stays bare; the 8-row one at 9 gets all 8.
TEST_F(BeamTest, PlayersFollowInstructionsBeginningBelowRow8) {
    gameImage[0xD400] = 0x08;  // player graphics on, taken from GRAFP0 (GRACTL 0)
    gameImage[0xC00D] = 0x80;  // GRAFP0: one pixel pair
    gameImage[0xC000] = 0x80;  // HPOSP0: picture x 160
    gameImage[0xC012] = 0x46;  // COLPM0
    run_display_list({0x70, 0x00, 0x70, 0x41, 0x00, 0x30}, 20);
    for (int row = 0; row <= 9; ++row)
        EXPECT_EQ(gfxdest->line[row][160], row >= 1 && row <= 8 ? 0x46 : 0) << row;
}
}  // namespace
