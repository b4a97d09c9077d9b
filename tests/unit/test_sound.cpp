// The stream feeder in headless mode: run start and end messages, the WAV file with its
// samples in step with emulated time, and the oscilloscope strip.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <allegro.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "core/machine.h"
#include "core/bus/memory.h"
#include "core/chips/pokey.h"
#include "core/chips/beam.h"
#include "core/chips/pokeysnd.h"
#include "core/cpu/cpu6502.h"
#include "core/registers.h"
#include "host/sound.h"

namespace {
class SoundTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(headless);
        wav_path = testing::TempDir() + "kiv_sound_test_" + std::to_string(getpid()) + ".wav";
    }
    void TearDown() override {
        testing::internal::CaptureStderr();
        kill5200sound();
        testing::internal::GetCapturedStderr();
        sound_on = 0;
        visualise_sound = 0;
        std::remove(wav_path.c_str());
    }
    // A run start with sound on, its lines swallowed.
    void start_run() {
        sound_on = 1;
        testing::internal::CaptureStderr();
        initPOKEY();
        start_run_sound();
        testing::internal::GetCapturedStderr();
    }
    std::string wav_path;
};

// The beam's side of one frame: its cycles pass, then the vertical blank streams.
void next_frame() {
    beam.line_cycles += CYCLES_PER_FRAME;
    stream_pokey();
}

// Samples due by `cycles` after the stream opened.
uint32_t samples_at(uint64_t cycles) { return static_cast<uint32_t>(cycles * 21280 / 1789773); }

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(SoundTest, RunsWithSoundOnThenOff) {
    pokey.irqst = 0x3F;
    pokey.irqen = 0xC0;
    sound_on = 1;
    testing::internal::CaptureStderr();
    initPOKEY();
    start_run_sound();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Initialising POKEY emulation...\nInitialising audio stream...\nAudio stream created and started.\n");
    EXPECT_EQ(pokey.irqst, 0xFF);
    EXPECT_EQ(pokey.irqen, 0);
    testing::internal::CaptureStderr();
    kill5200sound();
    kill5200sound();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio stream stopped and destroyed.\n");

    pokey.irqst = 0xBF;
    pokey.irqen = 0x40;
    sound_on = 0;
    testing::internal::CaptureStderr();
    initPOKEY();
    start_run_sound();
    kill5200sound();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sound disabled - POKEY emulation not started.\n");
    EXPECT_EQ(pokey.irqst, 0xFF);
    EXPECT_EQ(pokey.irqen, 0);
}

TEST_F(SoundTest, WavFollowsEmulatedTime) {
    ASSERT_TRUE(open_wav_output(wav_path.c_str()));
    start_run();
    // A store (STA abs, 4 cycles) to AUDC1 in the middle of the first frame, volume only: a
    // constant 158 from the sample of the cycle it completes on.
    const uint64_t write_at = 12345;
    beam.line_cycles += write_at - 4;
    opcode = 0x8D;
    put6502memory(0xE801, 0x1F);
    const int frames = 600;  // 600 frames of 29,868 cycles at 1,789,773 Hz: 10.01 s
    for (int f = 0; f < frames; ++f) next_frame();
    beam.line_cycles += 1000;  // the run ends between two vertical blanks: its last samples too
    testing::internal::CaptureStderr();
    kill5200sound();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(close_wav_output());

    std::vector<uint8_t> wav = read_file(wav_path);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(le32(wav, 20), 0x00010001u);  // PCM, mono
    EXPECT_EQ(le32(wav, 24), 21280u);
    EXPECT_EQ(le32(wav, 32), 0x00080001u);  // one byte a sample, 8 bits
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    const uint32_t samples = le32(wav, 40);
    EXPECT_EQ(samples, samples_at(write_at - 4 + uint64_t{frames} * CYCLES_PER_FRAME + 1000));
    ASSERT_EQ(wav.size(), 44 + samples + (samples & 1));
    const uint32_t first_loud = samples_at(write_at);  // 146
    for (uint32_t i = 0; i < samples; ++i) ASSERT_EQ(wav[44 + i], i < first_loud ? 128 : 158) << i;
}

// A write that fails, here at a file size limit as on a full disk, is reported at the close
// and leaves the WAV that was there; a device is never opened in a WAV's place.
TEST_F(SoundTest, WavWriteFailuresAreReportedAndKeepTheOldFile) {
    EXPECT_FALSE(open_wav_output("/nonexistent-dir/x.wav"));
    EXPECT_FALSE(open_wav_output("/dev/full"));
    std::ofstream(wav_path, std::ios::binary) << "the good one";
    ASSERT_TRUE(open_wav_output(wav_path.c_str()));
    rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 1000;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    start_run();
    for (int f = 0; f < 12; ++f) next_frame();
    const bool closed = close_wav_output();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(closed);
    std::ifstream in(wav_path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the good one");
}

// The strip as drawn on the screen: the row of the single pixel in each column.
std::vector<int> strip_rows() {
    std::vector<int> rows;
    for (int x = 0; x < 256; ++x) {
        int found = -1, count = 0;
        for (int y = 0; y < 64; ++y) {
            int c = getpixel(screen, x, 416 + y);
            if (c != 0) found = y, ++count;
            if (c != 0 && c != 15) return {};
        }
        rows.push_back(count == 1 ? found : -1);
    }
    return rows;
}

TEST_F(SoundTest, StripRowsForSilenceLoudestAndQuietest) {
    struct Case {
        uint8_t level;
        int row;
    };
    std::vector<uint8_t> block(2048);
    for (Case c : {Case{128, 32}, {248, 62}, {8, 2}, {255, 63}, {0, 0}}) {
        clear_to_color(screen, 0);
        std::fill(block.begin(), block.end(), c.level);
        draw_sound_strip(block.data());
        EXPECT_EQ(strip_rows(), std::vector<int>(256, c.row)) << int(c.level);
    }
    // Every eighth sample, one per column.
    for (int i = 0; i < 2048; ++i) block[i] = (i % 8 == 0) ? static_cast<uint8_t>(i / 8) : 128;
    draw_sound_strip(block.data());
    std::vector<int> rows = strip_rows();
    ASSERT_EQ(rows.size(), 256u);
    for (int x = 0; x < 256; ++x) EXPECT_EQ(rows[x], x / 4) << x;
}

TEST_F(SoundTest, FeederDrawsTheStripOnlyWhenVisualising) {
    start_run();
    for (int ch = 0; ch < 4; ++ch) put6502memory(0xE801 + 2 * ch, 0x1F);
    clear_to_color(screen, 0);
    next_frame();
    EXPECT_EQ(strip_rows(), std::vector<int>(256, -1));
    visualise_sound = 1;
    next_frame();  // 710 of the last 2048 samples played are loud, the older ones silent
    std::vector<int> rows = strip_rows();
    ASSERT_EQ(rows.size(), 256u);
    EXPECT_EQ(rows.front(), 32);
    EXPECT_EQ(rows.back(), 62);
    for (int f = 0; f < 4; ++f) next_frame();  // 2130 samples: all of the strip
    EXPECT_EQ(strip_rows(), std::vector<int>(256, 62));
    visualise_sound = 0;
    put6502memory(0xE801, 0x00);
    for (int f = 0; f < 12; ++f) next_frame();
    EXPECT_EQ(strip_rows(), std::vector<int>(256, 62));  // left as it was
}
}  // namespace
