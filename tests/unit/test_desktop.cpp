// The desktop front end's pieces without a window: the settings file's reading (a table of
// damaged files), writing and reading back, the key map's bindings and refusals, the pots
// and triggers through a rebound map and a second joystick, the dead zone, and the picture
// enlargement against Allegro's own stretch_blit.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "host/host.h"
#include "host/input.h"
#include "host/joystick.h"
#include "host/keymap.h"
#include "host/present.h"
#include "host/settings.h"

namespace {
void release_everything() {
    for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
    key_shifts = 0;
    mouse_b = 0;
    for (int j = 0; j < 2; ++j) {
        joy[j].stick[0].axis[0].pos = joy[j].stick[0].axis[1].pos = 0;
        joy[j].button[0].b = joy[j].button[1].b = 0;
    }
}

class DesktopTest : public testing::Test {
protected:
    void SetUp() override {
        keymap_reset_to_defaults();
        release_everything();
        whichcon = 0;
        joystick_dead_zone = 0;
        controller2_joystick = false;
        num_joysticks = 0;
    }
    void TearDown() override { SetUp(); }
};

struct DamagedFile {
    const char *text;
    int bad_line;
    const char *why;
};

TEST_F(DesktopTest, DamagedSettingsNameTheirFirstBadLineAndKeepTheDefaultsForIt) {
    const DamagedFile cases[] = {
        {"volume = 20\nscale = 9\nsound = off\n", 2, "scale is \"9\", expected auto or 1 to 6"},
        {"# comment\n\ncontroller = paddle\n", 3, "controller is \"paddle\", expected keyboard, joystick or mouse"},
        {"fullscreen\n", 1, "expected name = value"},
        {"colour = blue\nvolume = 99\n", 1, "unknown setting \"colour\""},
        {"volume = -3\n", 1, "volume is \"-3\", expected 0 to 63"},
        {"dead_zone = 12x\n", 1, "dead_zone is \"12x\", expected 0 to 127"},
        {"sound_quality = hq\n", 1, "sound_quality is \"hq\", expected high or classic"},
        {"c1.up = NOSUCHKEY\n", 1, "unknown key name NOSUCHKEY"},
        {"c1.up = F8\n", 1, "F8 is the hot key for switching the controller, so it cannot be bound to c1.up"},
        {"key.1 = ESC\n", 1, "ESC is the hot key for ending the run, so it cannot be bound to key.1"},
        {"key.start = 5\n", 1, "5 is already bound to key.5, so it cannot be bound to key.start"},
        {"c1.fire = A B C D E\n", 1, "more than 4 keys for c1.fire"},
        {"\x01\x02\xff\n", 1, "expected name = value"},
        {"fast_forward = 3\n", 1, "fast_forward is \"3\", expected 2, 4, 8 or unlimited"},
        {"fast_forward_key = press\n", 1, "fast_forward_key is \"press\", expected toggle or hold"},
    };
    for (const DamagedFile &c : cases) {
        keymap_reset_to_defaults();
        Settings s;
        std::string why;
        EXPECT_EQ(parse_settings(c.text, s, why), c.bad_line) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        // What was bad keeps its default; the good lines around it still count.
        EXPECT_EQ(s.scale, 0) << c.text;
        EXPECT_EQ(s.controller, 0) << c.text;
        EXPECT_EQ(s.dead_zone, DEFAULT_DEAD_ZONE) << c.text;
        EXPECT_TRUE(s.sound_high_quality) << c.text;
        EXPECT_EQ(keymap_keys_text(ConsoleInput::c1_up), "UP") << c.text;
        EXPECT_EQ(keymap_keys_text(ConsoleInput::key_start), "ENTER F1") << c.text;
        EXPECT_EQ(keymap_keys_text(ConsoleInput::c1_fire), "SPACE") << c.text;
    }
    Settings s;
    std::string why;
    parse_settings("volume = 20\nscale = 9\nsound = off\n", s, why);
    EXPECT_EQ(s.volume, 20);
    EXPECT_FALSE(s.sound);
}

TEST_F(DesktopTest, WrittenSettingsReadBackTheSame) {
    Settings chosen;
    chosen.controller = 2;
    chosen.debug = true;
    chosen.sound = false;
    chosen.sound_high_quality = false;
    chosen.volume = 7;
    chosen.scale = 3;
    chosen.fullscreen = true;
    chosen.overscan = true;
    chosen.profile = MachineProfile::accurate;
    chosen.folder = "/home/player/roms with blanks/";
    chosen.controller2_joystick = true;
    chosen.dead_zone = 20;
    chosen.fast_forward = 0;
    chosen.fast_forward_held = true;
    chosen.all_files = true;
    for (int i = 0; i < RECENT_FILES + 2; ++i) remember_recent_file(chosen, "/games/" + std::to_string(i % 11) + ".a52");
    std::string why;
    ASSERT_TRUE(keymap_bind(ConsoleInput::c1_up, "W", why));
    ASSERT_TRUE(keymap_bind(ConsoleInput::key_hash, "INSERT 3", why) == false);  // 3 presses key.3
    ASSERT_TRUE(keymap_bind(ConsoleInput::key_hash, "INSERT HOME", why));
    std::string text = format_settings(chosen);

    keymap_reset_to_defaults();
    Settings back;
    EXPECT_EQ(parse_settings(text, back, why), 0) << why;
    EXPECT_EQ(format_settings(back), text);
    EXPECT_EQ(back.folder, chosen.folder);
    EXPECT_EQ(back.profile, MachineProfile::accurate);
    EXPECT_FALSE(back.sound_high_quality);
    // The newest first, each once, ten at most: 11.a52 came again as the newest.
    ASSERT_EQ(back.recent.size(), size_t{RECENT_FILES});
    EXPECT_EQ(back.recent.front(), "/games/0.a52");
    EXPECT_EQ(back.recent[1], "/games/10.a52");
    EXPECT_EQ(back.recent.back(), "/games/2.a52");
    EXPECT_EQ(keymap_keys_text(ConsoleInput::c1_up), "W");
    EXPECT_EQ(keymap_keypad_code(KEY_HOME), 1);
    EXPECT_EQ(keymap_keypad_code(KEY_F5), 0);
}

TEST_F(DesktopTest, AFileMaySwapKeysBetweenConsoleKeysInAnyOrder) {
    Settings s;
    std::string why;
    EXPECT_EQ(parse_settings("key.1 = 2\nkey.2 = 1\n", s, why), 0) << why;
    EXPECT_EQ(keymap_keypad_code(KEY_2), 15);
    EXPECT_EQ(keymap_keypad_code(KEY_1), 14);
}

TEST_F(DesktopTest, DefaultKeypadTableIsTheConsolesCodes) {
    const std::pair<int, int> table[] = {
        {KEY_1, 15}, {KEY_2, 14}, {KEY_3, 13}, {KEY_4, 11}, {KEY_5, 10}, {KEY_6, 9}, {KEY_7, 7},
        {KEY_8, 6},  {KEY_9, 5},  {KEY_0, 2},  {KEY_ENTER, 12}, {KEY_ASTERISK, 3}, {KEY_F1, 12},
        {KEY_F2, 8}, {KEY_F3, 4}, {KEY_F5, 1}, {KEY_F6, 3}, {KEY_PAUSE, 8}, {KEY_A, 0}, {KEY_F8, 0},
        // the numeric keypad: its digits, / for # and * for *
        {KEY_1_PAD, 15}, {KEY_5_PAD, 10}, {KEY_9_PAD, 5}, {KEY_0_PAD, 2}, {KEY_SLASH_PAD, 1},
        {KEY_DEL_PAD, 0}, {KEY_ENTER_PAD, 0},
    };
    for (auto [scancode, code] : table) EXPECT_EQ(keymap_keypad_code(scancode), code) << scancode;
}

TEST_F(DesktopTest, ReboundSticksAndFireButtonsDriveThePotsAndTriggers) {
    std::string why;
    ASSERT_TRUE(keymap_bind(ConsoleInput::c1_left, "J", why));
    ASSERT_TRUE(keymap_bind(ConsoleInput::c1_fire, "LSHIFT", why));
    ASSERT_TRUE(keymap_bind(ConsoleInput::c2_up, "PAD8", why));
    ASSERT_TRUE(keymap_bind(ConsoleInput::c2_fire, "TAB", why));
    key[KEY_LEFT] = 1;
    EXPECT_EQ(host_pot_position(0), 120);  // the old key no longer moves the stick
    key[KEY_J] = 1;
    EXPECT_EQ(host_pot_position(0), 20);
    key[KEY_8_PAD] = 1;
    EXPECT_EQ(host_pot_position(3), 20);
    key[KEY_SPACE] = 1;
    EXPECT_FALSE(host_trigger_held(0));
    key_shifts = KB_SHIFT_FLAG;  // a driver may report a modifier by its flag alone
    EXPECT_TRUE(host_trigger_held(0));
    key_shifts = KB_CTRL_FLAG;
    EXPECT_FALSE(host_trigger_held(1));
    key[KEY_TAB] = 1;
    EXPECT_TRUE(host_trigger_held(1));
    ASSERT_TRUE(keymap_bind(ConsoleInput::c2_lower, "Q", why));
    key[KEY_A] = 1;
    EXPECT_FALSE(host_lower_button_held(1));
    key[KEY_Q] = 1;
    EXPECT_TRUE(host_lower_button_held(1));
}

TEST_F(DesktopTest, SecondJoystickDrivesController2BesideItsKeys) {
    num_joysticks = 2;
    joy[1].stick[0].axis[0].pos = 100;
    joy[1].stick[0].axis[1].pos = -128;
    joy[1].button[0].b = 1;
    joy[1].button[1].b = 1;
    EXPECT_EQ(host_pot_position(2), 120);  // not chosen: the keys only
    EXPECT_FALSE(host_trigger_held(1));
    EXPECT_FALSE(host_lower_button_held(1));
    controller2_joystick = true;
    EXPECT_EQ(host_pot_position(2), 220);
    EXPECT_EQ(host_pot_position(3), 1);
    EXPECT_TRUE(host_trigger_held(1));
    EXPECT_TRUE(host_lower_button_held(1));
    EXPECT_FALSE(host_lower_button_held(0));
    key[KEY_S] = 1;  // a held key wins over the stick
    EXPECT_EQ(host_pot_position(2), 20);
    num_joysticks = 1;  // chosen, but no second joystick
    EXPECT_EQ(host_pot_position(3), 120);
    EXPECT_FALSE(host_trigger_held(1));
}

TEST_F(DesktopTest, DeadZoneCentresSmallDeflectionsAndLeavesTheRestToThePotFormula) {
    whichcon = 1;
    joystick_dead_zone = 8;
    const std::pair<int, int> table[] = {{0, 120}, {8, 120}, {-8, 120}, {9, 129}, {-9, 111},
                                         {100, 220}, {128, 227}, {-128, 1}};
    for (auto [pos, pot] : table) {
        joy[0].stick[0].axis[0].pos = pos;
        EXPECT_EQ(host_pot_position(0), pot) << pos;
    }
    joystick_dead_zone = 0;
    joy[0].stick[0].axis[0].pos = 5;
    EXPECT_EQ(host_pot_position(0), 125);
}

TEST_F(DesktopTest, ScaleFitsTheDesktopWithRoomForTheFrame) {
    requested_scale = 0;
    EXPECT_EQ(window_scale(800, 600, NARROW_COLUMNS), 2);
    EXPECT_EQ(window_scale(1920, 1080, NARROW_COLUMNS), 4);
    EXPECT_EQ(window_scale(1920, 1080, OVERSCAN_COLUMNS), 4);
    EXPECT_EQ(window_scale(1366, 768, NARROW_COLUMNS), 2);
    EXPECT_EQ(window_scale(3840, 2160, NARROW_COLUMNS), 6);
    EXPECT_EQ(window_scale(320, 240, NARROW_COLUMNS), 1);
    EXPECT_EQ(fitting_scale(800, 600, NARROW_COLUMNS), 2);  // full screen: no frame
    EXPECT_EQ(fitting_scale(1280, 960, NARROW_COLUMNS), 4);
    requested_scale = 5;
    EXPECT_EQ(window_scale(800, 600, NARROW_COLUMNS), 5);
    requested_scale = 0;
}

// The fast enlargement against Allegro's plain nearest-neighbour stretch, at every scale,
// on a picture of every colour (318 columns: a row that ends within four pixels).
TEST(PictureScale, MatchesStretchBlitAtEveryScale) {
    BITMAP *picture = create_bitmap_ex(8, 384, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 384; ++x) putpixel(picture, x, y, (x * 7 + y * 13 + (x * y >> 3)) & 0xFF);
    uint32_t colours[256];
    for (uint32_t i = 0; i < 256; ++i) colours[i] = 0x01000000u * (i ^ 0x5A) + i * 0x010203u;
    for (int columns : {NARROW_COLUMNS, OVERSCAN_COLUMNS, 318}) {
        for (int scale = 1; scale <= MAX_SCALE; ++scale) {
            const int rows = 16, first_row = 200;
            BITMAP *fast = create_bitmap_ex(8, columns * scale, rows * scale);
            BITMAP *plain = create_bitmap_ex(8, columns * scale, rows * scale);
            BITMAP *coloured = create_bitmap_ex(32, columns * scale, rows * scale);
            scale_picture(picture, first_row, columns, rows, scale, fast);
            scale_and_colour_picture(picture, first_row, columns, rows, scale, colours, coloured);
            stretch_blit(picture, plain, 0, first_row, columns, rows, 0, 0, columns * scale, rows * scale);
            int wrong = 0;
            for (int y = 0; y < rows * scale; ++y) {
                for (int x = 0; x < columns * scale; ++x) {
                    int c = getpixel(plain, x, y);
                    wrong += getpixel(fast, x, y) != c;
                    wrong += reinterpret_cast<uint32_t *>(coloured->line[y])[x] != colours[c];
                }
            }
            EXPECT_EQ(wrong, 0) << "scale " << scale << ", " << columns << " columns";
            destroy_bitmap(fast);
            destroy_bitmap(plain);
            destroy_bitmap(coloured);
        }
    }
    destroy_bitmap(picture);
}
}  // namespace

namespace {
// present_picture redraws only the changed chunks of the changed bands: after each of a run
// of frames that change small areas, the screen must equal the whole frame stretched (on a
// 32-bit screen, which the enlargement writes straight into, in the screen's colours).
TEST(PictureScale, PresentingChangedChunksKeepsTheScreenEqualToTheWholeFrameStretched) {
    struct Case { int scale, columns, depth; };
    for (Case c : {Case{2, NARROW_COLUMNS, 8}, Case{3, OVERSCAN_COLUMNS, 8}, Case{4, NARROW_COLUMNS, 32},
                   Case{3, OVERSCAN_COLUMNS, 32}}) {
        const int scale = c.scale, columns = c.columns;
        BITMAP *host_screen = screen;
        screen = create_bitmap_ex(c.depth, columns * scale, SHOWN_ROWS * scale);
        BITMAP *expected = create_bitmap_ex(8, columns * scale, SHOWN_ROWS * scale);
        prepare_scaled_picture(columns, scale, c.depth);
        // The frames are drawn in a bitmap of the test's and copied into the picture.
        BITMAP *drawn = create_bitmap_ex(8, PICTURE_WIDTH, PICTURE_HEIGHT);
        clear_to_color(drawn, 0x34);
        std::srand(7);
        for (int frame = 0; frame < 40; ++frame) {
            // A few small rectangles (players), now and then a whole row, now and then nothing.
            int changes = frame % 5 == 4 ? 0 : 1 + std::rand() % 3;
            for (int i = 0; i < changes; ++i) {
                int x = std::rand() % columns, y = std::rand() % SHOWN_ROWS;
                rectfill(drawn, x, y, x + std::rand() % 9, y + std::rand() % 12, std::rand() & 0xFF);
            }
            if (frame % 7 == 3) hline(drawn, 0, std::rand() % SHOWN_ROWS, columns - 1, frame);
            for (int y = 0; y < PICTURE_HEIGHT; ++y) std::memcpy(gfxdest->line[y], drawn->line[y], PICTURE_WIDTH);
            if (frame == 20) {
                rectfill(screen, 0, 0, 40, 10, 15);  // a message drawn over the picture
                repaint_whole_picture();
            }
            present_picture(gfxdest);
            stretch_blit(drawn, expected, 0, 0, columns, SHOWN_ROWS, 0, 0, expected->w, expected->h);
            int wrong = 0;
            for (int y = 0; y < expected->h; ++y) {
                if (c.depth == 8) {
                    wrong += std::memcmp(screen->line[y], expected->line[y], expected->w) != 0;
                    continue;
                }
                const auto *shown = reinterpret_cast<const uint32_t *>(screen->line[y]);
                for (int x = 0; x < expected->w; ++x)
                    wrong += shown[x] != static_cast<uint32_t>(screen_colour(expected->line[y][x]));
            }
            ASSERT_EQ(wrong, 0) << "scale " << scale << ", depth " << c.depth << ", frame " << frame;
        }
        prepare_scaled_picture(PICTURE_WIDTH, 1, 8);
        destroy_bitmap(drawn);
        destroy_bitmap(screen);
        destroy_bitmap(expected);
        screen = host_screen;
    }
}
}  // namespace

namespace {
// At scale 1 onto a memory screen (a headless run's) the picture is copied row by row, and
// only when the screen is looked at or the picture bitmap is to be drawn again: the screen
// then is as blit leaves it, for screens narrower, as wide and wider than the picture's
// shown part, and for one whose clipping rectangle is cut (the library's way).
TEST(PictureScale, PresentingOntoAMemoryScreenLeavesItAsBlitDoes) {
    struct Case { int w, h; bool cut, next_frame; };
    for (Case c : {Case{320, 240, false, false}, {640, 480, false, true}, {200, 100, false, false},
                   {320, 240, true, true}, {320, 240, false, true}}) {
        BITMAP *host_screen = screen;
        screen = create_bitmap_ex(8, c.w, c.h);
        BITMAP *expected = create_bitmap_ex(8, c.w, c.h);
        std::srand(c.w + c.h);
        BITMAP *source = create_bitmap_ex(8, PICTURE_WIDTH, PICTURE_HEIGHT);  // the picture as a bitmap
        for (int y = 0; y < PICTURE_HEIGHT; ++y)
            for (int x = 0; x < PICTURE_WIDTH; ++x)
                gfxdest->line[y][x] = source->line[y][x] = static_cast<uint8_t>(std::rand());
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) screen->line[y][x] = expected->line[y][x] = static_cast<uint8_t>(std::rand());
        if (c.cut) set_clip_rect(screen, 5, 7, 100, 90), set_clip_rect(expected, 5, 7, 100, 90);
        present_picture(gfxdest);
        blit(source, expected, 0, 0, 0, 0, PICTURE_WIDTH, SHOWN_ROWS);
        destroy_bitmap(source);
        if (c.next_frame) {
            picture_next_frame();  // the presented bitmap is cleared next time round, not now
            picture_next_frame();
        } else {
            bring_screen_up_to_date();
        }
        for (int y = 0; y < c.h; ++y) ASSERT_EQ(std::memcmp(screen->line[y], expected->line[y], c.w), 0) << c.w << "x" << c.h << " row " << y;
        destroy_bitmap(screen);
        destroy_bitmap(expected);
        screen = host_screen;
    }
    picture_fill(0);
}
}  // namespace
