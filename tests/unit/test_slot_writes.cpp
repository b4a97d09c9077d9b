// The slots' files written off the emulation thread (host/states.h): the message comes
// once the file is in place or could not be put there, and never says saved for a file that
// was not written; a load of the slot and the program's exit wait for the write. F12's
// picture in play goes by the same writer.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "core/machine.h"
#include "core/state.h"
#include "harness.h"
#include "host/input.h"
#include "host/picture_png.h"
#include "host/present.h"
#include "host/screenshots.h"
#include "host/states.h"

namespace {
// A data folder of the test's own, its slots named after slottest.bin, saves in the
// background as the window makes them.
class SlotWrites : public testing::Test {
protected:
    void SetUp() override {
        folder = testing::TempDir() + "kiv_slots_XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        if (const char *old = std::getenv("XDG_DATA_HOME")) saved_data_home = old, had_data_home = true;
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        harness::fresh_machine(0x2000);
        states_cartridge_loaded("slottest.bin");
        states_run_start(false);
        state_slot = 1;
        state_saves_in_background = true;
    }
    void TearDown() override {
        states_finish_writes();
        state_saves_in_background = false;
        // The messages' two seconds pass, so that no later test's picture shows them.
        BITMAP *scratch = create_bitmap_ex(8, 320, 240);
        while (state_message_due()) draw_state_message(scratch);
        destroy_bitmap(scratch);
        if (had_data_home) setenv("XDG_DATA_HOME", saved_data_home.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        std::string remove = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(remove.c_str()), 0);
    }
    // The frames go on until the writer's message has been told.
    static void frames_until_told() {
        for (int frames = 0; states_write_pending() && frames < 10000; ++frames) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            states_vertical_blank();
        }
        EXPECT_FALSE(states_write_pending());
    }
    std::string slot_file() const { return folder + "/kiv5200/slottest-1.kivstate"; }

    // A hot key as a frame's key poll takes it, and the states' turn after that frame.
    static void press_between_frames(int scancode) {
        state_hot_key(scancode);
        states_vertical_blank();
        ASSERT_TRUE(states_perform());
    }

    std::string folder, saved_data_home;
    bool had_data_home = false;
};

TEST_F(SlotWrites, TheMessageComesAtAFrameOnceTheFileIsInPlaceOrCannotBe) {
    struct Case {
        const char *what;
        std::function<void(const std::string &)> prepare;
        const char *told;
    };
    const Case cases[] = {
        {"a data folder to write in", [](const std::string &) {}, "State 1 saved\n"},
        {"a file where the data folder would be",
         [](const std::string &f) { std::ofstream(f + "/kiv5200") << "in the way"; }, "State 1 cannot be written\n"},
        {"a folder where the slot's file would be",
         [](const std::string &f) {
             mkdir((f + "/kiv5200").c_str(), 0755);
             mkdir((f + "/kiv5200/slottest-1.kivstate").c_str(), 0755);
         },
         "State 1 cannot be written (not a regular file)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + folder + "/kiv5200'").c_str());
        c.prepare(folder);
        testing::internal::CaptureStderr();
        press_between_frames(KEY_F10);
        frames_until_told();  // one of the frames tells the message once the writer is done
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
    }
    // The last case's folder stays a folder; the first case's file is a whole state.
    struct stat st {};
    EXPECT_EQ(stat(slot_file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SlotWrites, ALoadOfTheSlotWaitsForItsWrite) {
    testing::internal::CaptureStderr();
    press_between_frames(KEY_F10);
    press_between_frames(KEY_F11);  // at once, the write most likely still on its way
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "State 1 saved\nState 1 loaded\n");
    std::ifstream file(slot_file(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(state_file_decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) << state_error();
}

std::string file_bytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// F12 in play: the picture of its vertical blank is copied there and written by the writer,
// so the next frame may draw over it at once; the message waits for a frame after the file.
TEST_F(SlotWrites, AScreenshotIsThePictureOfItsFrameToldOnceWrittenOrNot) {
    const std::string pictures_folder = folder + "/pictures";
    setenv("XDG_PICTURES_DIR", pictures_folder.c_str(), 1);
    static uint8_t rows[SHOWN_ROWS][PICTURE_WIDTH];
    Picture picture{};
    for (int y = 0; y < SHOWN_ROWS; ++y) {
        for (int x = 0; x < PICTURE_WIDTH; ++x) rows[y][x] = static_cast<uint8_t>(x ^ y * 3);
        picture.line[y] = rows[y];
    }
    const std::string expected = folder + "/expected.png";
    ASSERT_TRUE(save_picture_png(expected.c_str(), picture.line, 320, SHOWN_ROWS));
    const std::string shot = pictures_folder + "/kiv5200/" + cartridge_file_stem() + "-0001.png";

    testing::internal::CaptureStderr();
    save_screen_dump();
    take_requested_screenshot(&picture, 320);
    for (auto &row : rows) std::fill(std::begin(row), std::end(row), uint8_t{0x46});  // the next frame
    const std::string before_a_frame = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    frames_until_told();
    EXPECT_EQ(before_a_frame, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Screenshot saved as " + shot + "\n");
    EXPECT_TRUE(file_bytes(shot) == file_bytes(expected)) << "the file is not the picture copied";

    // A file where the pictures' folder would be: nothing written, and said so.
    std::system(("rm -rf '" + pictures_folder + "'").c_str());
    std::ofstream(pictures_folder) << "in the way";
    testing::internal::CaptureStderr();
    save_screen_dump();
    take_requested_screenshot(&picture, 320);
    frames_until_told();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: could not write a screenshot in " + pictures_folder + "/kiv5200/\n");
    unsetenv("XDG_PICTURES_DIR");
}

// In a process of its own (the death test's, the program run again for this test alone),
// which makes the writer thread itself.
TEST_F(SlotWrites, TheProgramsExitWaitsForTheWriteAndTellsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // That process's SetUp made a folder of its own; the file goes to this one's.
            rmdir(folder.c_str());
            setenv("XDG_DATA_HOME", saved_data_home.c_str(), 1);
            press_between_frames(KEY_F10);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "State 1 saved");
    std::ifstream file(slot_file(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(state_file_decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())) << state_error();
}
}  // namespace
