// The audio stream: one Allegro stream of 2048-sample blocks (8-bit unsigned mono,
// 21,280 Hz) open during each run with sound on, fed by stream_pokey once per frame
// from the sound model whenever the stream has a block free, and the oscilloscope strip
// drawn from each block.
//
// Headless runs open no device. Their stream is simulated in emulated time: block k falls
// free once k blocks' worth of time (2048 / 21,280 s) has passed since the stream opened,
// the first one at once, as a real stream hands out its idle half straight away. A frame
// is 29,868 cycles of a 1,789,773 Hz processor (59.92 frames/s), so a block falls free
// about every 5.8 frames. The blocks go to the WAV file, if one is open, so the file
// depends only on the cartridge, the input and the seed.
#include "host/sound.h"
#include "core/machine.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "core/chips/pokey.h"
#include "core/chips/pokeysnd.h"
#include "core/chips/beam.h"

AUDIOSTREAM *audbuf = nullptr;
int visualise_sound = 0;

namespace {
constexpr int BLOCK_SAMPLES = 2048;
constexpr int SAMPLE_RATE = 21280;
constexpr int STREAM_PAN = 128;

constexpr int STRIP_X = 0;
constexpr int STRIP_Y = 416;
constexpr int STRIP_WIDTH = 256;
constexpr int STRIP_HEIGHT = 64;
constexpr int STRIP_COLOUR = 15;

// Emulated time in units of 1 / (CPU_CLOCK * SAMPLE_RATE) s, so both steps are whole.
constexpr int64_t CPU_CLOCK = CPU_CLOCK_HZ;
constexpr int64_t FRAME_TIME = int64_t{CYCLES_PER_FRAME} * SAMPLE_RATE;
constexpr int64_t BLOCK_TIME = int64_t{BLOCK_SAMPLES} * CPU_CLOCK;

bool simulated_stream_open = false;
int64_t stream_clock = 0;      // emulated time since the stream opened
int64_t next_block_free = 0;   // when the next block falls free
std::array<uint8_t, BLOCK_SAMPLES> headless_block;

FILE *wav_file = nullptr;
uint32_t wav_data_bytes = 0;
bool wav_write_failed = false;

constexpr int WAV_HEADER_BYTES = 44;

void put_le(uint8_t *at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool write_wav_header(uint32_t data_bytes) {
    uint8_t header[WAV_HEADER_BYTES] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
    put_le(header + 4, 36 + data_bytes + (data_bytes & 1), 4);
    put_le(header + 24, SAMPLE_RATE, 4);
    put_le(header + 28, SAMPLE_RATE, 4);  // bytes per second: one byte per sample
    put_le(header + 32, 1, 2);            // block align
    put_le(header + 34, 8, 2);            // bits per sample
    header[36] = 'd', header[37] = 'a', header[38] = 't', header[39] = 'a';
    put_le(header + 40, data_bytes, 4);
    return std::fwrite(header, 1, sizeof header, wav_file) == sizeof header;
}

void write_wav_block(const uint8_t *block) {
    if (!wav_file) return;
    if (std::fwrite(block, 1, BLOCK_SAMPLES, wav_file) != BLOCK_SAMPLES) wav_write_failed = true;
    wav_data_bytes += BLOCK_SAMPLES;
}

// Headless: the block that has fallen free by now, if any.
uint8_t *simulated_stream_buffer() {
    if (!simulated_stream_open) return nullptr;
    stream_clock += FRAME_TIME;
    if (stream_clock < next_block_free) return nullptr;
    next_block_free += BLOCK_TIME;
    return headless_block.data();
}
}  // namespace

void start_run_sound() {
    if (sound_on) {
        if (init5200sound() != 0) {
            std::fprintf(stderr, "initPOKEY() failed. Exiting...\n");
            std::exit(1);
        }
    } else {
        std::fprintf(stderr, "Sound disabled - POKEY emulation not started.\n");
    }
}

int init5200sound() {
    std::fprintf(stderr, "Initialising POKEY emulation...\n");
    Pokey_sound_init(POKEY_CLOCK_HZ, SAMPLE_RATE, 1);
    std::fprintf(stderr, "Initialising audio stream...\n");
    return start5200sound();
}

int start5200sound() {
    if (headless) {
        simulated_stream_open = true;
        stream_clock = 0;
        next_block_free = 0;
    } else {
        audbuf = play_audio_stream(BLOCK_SAMPLES, 8, FALSE, SAMPLE_RATE, sound_vol, STREAM_PAN);
        if (!audbuf) {
            std::fprintf(stderr, "ERROR: audio stream open failed!\n");
            return 1;
        }
    }
    std::fprintf(stderr, "Audio stream created and started.\n");
    return 0;
}

void stream_pokey() {
    uint8_t *block;
    if (headless) {
        block = simulated_stream_buffer();
        if (!block) return;
        Pokey_process(block, BLOCK_SAMPLES);
        write_wav_block(block);
    } else {
        if (!audbuf) return;
        block = static_cast<uint8_t *>(get_audio_stream_buffer(audbuf));
        if (!block) return;
        Pokey_process(block, BLOCK_SAMPLES);
        free_audio_stream_buffer(audbuf);
    }
    // Allegro only reads a block after it is handed back, and never writes it.
    if (visualise_sound) draw_sound_strip(block);
}

void kill5200sound() {
    if (audbuf) {
        stop_audio_stream(audbuf);
        audbuf = nullptr;
    } else if (simulated_stream_open) {
        simulated_stream_open = false;
    } else {
        return;
    }
    std::fprintf(stderr, "Audio stream stopped and destroyed.\n");
}

void draw_sound_strip(const uint8_t *block) {
    clear_to_color(sndgfx, 0);
    // Row = sample / 4 (0..63) from the top: silence lies on row 32, louder lower.
    for (int i = 0; i < BLOCK_SAMPLES; i += BLOCK_SAMPLES / STRIP_WIDTH)
        sndgfx->line[block[i] / 4][i / 8] = STRIP_COLOUR;
    blit(sndgfx, screen, 0, 0, STRIP_X, STRIP_Y, STRIP_WIDTH, STRIP_HEIGHT);
}

bool open_wav_output(const char *path) {
    if (wav_file) close_wav_output();
    wav_file = std::fopen(path, "wb");
    if (!wav_file) return false;
    wav_data_bytes = 0;
    wav_write_failed = !write_wav_header(0);
    return true;
}

bool close_wav_output() {
    if (!wav_file) return false;
    bool ok = !wav_write_failed;
    if (wav_data_bytes & 1) ok = std::fputc(0, wav_file) != EOF && ok;  // RIFF pads to even
    ok = std::fseek(wav_file, 0, SEEK_SET) == 0 && ok;
    ok = write_wav_header(wav_data_bytes) && ok;
    ok = std::fclose(wav_file) == 0 && ok;
    wav_file = nullptr;
    return ok;
}
