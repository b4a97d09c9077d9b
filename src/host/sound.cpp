// The audio stream: samples made in step with emulated time, taken from their queue at
// every vertical blank. There are two kinds: the high-quality output (pokey_hq.h: signed
// 16-bit mono at the mixer's rate in a window, 48,000 Hz in a WAV), the window's default,
// and the classic sound model's (the timeline in pokeysnd.h: 21,280 Hz, 8-bit unsigned
// mono). In a window the chosen one goes to one Allegro stream; headless, each to its WAV
// file if one is open, so a file holds exactly the run's emulated time and depends only on
// the cartridge, the input and the seed. The oscilloscope strip shows the last 2048
// samples taken.
//
// The window's stream plays at the mixer's own rate, so that Allegro's mixer steps through
// it one to one: its fixed-point step for 21,280 Hz at 44,100 Hz is 0.43 % short and would
// play every note that much flat. The high-quality output is made at that rate; the
// classic samples are resampled here, by linear interpolation with a whole-number phase,
// which keeps the ratio exact.
//
// Allegro hands out a block whenever the mixer has moved past one, and mixes in bursts of
// its own; the emulation makes samples a frame at a time. The queue absorbs the difference:
// playing starts (or starts again, after the emulation fell behind and the queue ran dry)
// once it holds two blocks and a cushion of two frames, and until then the device holds the
// level it was left at. A newly opened device first fills its own buffer as fast as it can,
// so the first start waits a quarter of a second for that, and skips the oldest samples
// beyond the cushion. A queue that grows well past the cushion later (full speed, or the
// device's clock running slow) skips its oldest samples too. While the emulation stands still (a prompt, a
// message) the voice is paused, so that the stream does not replay its last blocks; between
// runs it is closed.
#include "host/sound.h"
#include "core/machine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/safe_write.h"
#include "host/present.h"
#include "core/chips/pokey.h"
#include "core/chips/pokey_hq.h"
#include "core/chips/pokeysnd.h"
#include "core/chips/beam.h"
#include "core/registers.h"

AUDIOSTREAM *audbuf = nullptr;
int visualise_sound = 0;
SoundQuality sound_quality = SoundQuality::high;

namespace {
constexpr int SAMPLE_RATE = 21280;
constexpr int STREAM_PAN = 128;
constexpr uint8_t SILENCE = 128;

constexpr int STREAM_BLOCK = 2048;         // output samples per stream block
constexpr int FALLBACK_STREAM_RATE = 44100;
constexpr int LOWEST_STREAM_RATE = 8000;
// A frame's samples at a rate, rounded up: 356 of the classic stream.
constexpr size_t frame_samples(uint32_t rate) { return size_t{CYCLES_PER_FRAME} * rate / CPU_CLOCK_HZ + 1; }
constexpr int SETTLING_FRAMES = 15;        // the device's opening fill: 0.25 s
// The most source samples one block can take, at the lowest stream rate.
constexpr size_t MOST_PER_BLOCK = size_t{STREAM_BLOCK} * SAMPLE_RATE / LOWEST_STREAM_RATE + 1;

constexpr int STRIP_SAMPLES = 2048;
constexpr int STRIP_X = 0;
constexpr int STRIP_Y = 416;
constexpr int STRIP_WIDTH = 256;
constexpr int STRIP_HEIGHT = 64;
constexpr int STRIP_COLOUR = 15;

bool timeline_owned = false;   // a run's stream (real or headless) is open

bool sound_model_started = false;  // since the last reset's start_run_sound

void start_sound_model() {
    Pokey_sound_init(POKEY_CLOCK_HZ, SAMPLE_RATE, 1);
    sound_model_started = true;
}

// The window's stream.
int stream_rate = FALLBACK_STREAM_RATE;
bool stream_hq = false;        // the high-quality output, at stream_rate, one to one
bool voice_paused = false;
bool priming = true;           // the queue builds up its cushion; the device holds
int settling_frames = 0;       // frames the device still takes its opening fill in
uint32_t phase = 0;            // between `current` and `upcoming`, in 1 / stream_rate
uint8_t current = SILENCE;     // of a source sample
uint8_t upcoming = SILENCE;
std::array<uint8_t, MOST_PER_BLOCK> block_source;

// The last STRIP_SAMPLES samples taken, oldest at played_at.
std::array<uint8_t, STRIP_SAMPLES> played;
size_t played_at = 0;
std::array<uint8_t, STRIP_SAMPLES> strip_samples;

void record_played(const uint8_t *samples, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        played[played_at] = samples[i];
        played_at = (played_at + 1) % STRIP_SAMPLES;
    }
}

void draw_played_strip() {
    for (int i = 0; i < STRIP_SAMPLES; ++i) strip_samples[i] = played[(played_at + i) % STRIP_SAMPLES];
    draw_sound_strip(strip_samples.data());
}

// A WAV file being written: its header is made again, with the length, when it closes. It
// lies under a temporary name until then, and takes its path's place only when the run
// has ended well (host/safe_write.h).
struct WavOutput {
    FILE *file = nullptr;  // out's stream while it is open
    uint32_t data_bytes = 0;
    bool write_failed = false;
    uint32_t rate;
    uint16_t bits;
    SafeWrite out{};
};
WavOutput wav_classic{nullptr, 0, false, SAMPLE_RATE, 8};
WavOutput wav_hq{nullptr, 0, false, POKEY_HQ_RATE, 16};

constexpr int WAV_HEADER_BYTES = 44;

void put_le(uint8_t *at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool write_wav_header(WavOutput &wav, uint32_t data_bytes) {
    uint8_t header[WAV_HEADER_BYTES] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
                                        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0};
    const uint32_t block_align = wav.bits / 8u;
    put_le(header + 4, 36 + data_bytes + (data_bytes & 1), 4);
    put_le(header + 24, wav.rate, 4);
    put_le(header + 28, wav.rate * block_align, 4);  // bytes per second
    put_le(header + 32, block_align, 2);
    put_le(header + 34, wav.bits, 2);
    header[36] = 'd', header[37] = 'a', header[38] = 't', header[39] = 'a';
    put_le(header + 40, data_bytes, 4);
    return std::fwrite(header, 1, sizeof header, wav.file) == sizeof header;
}

void write_wav_bytes(WavOutput &wav, const uint8_t *bytes, size_t n) {
    if (!wav.file) return;
    if (std::fwrite(bytes, 1, n, wav.file) != n) wav.write_failed = true;
    wav.data_bytes += static_cast<uint32_t>(n);
}

bool close_wav(WavOutput &wav);

bool open_wav(WavOutput &wav, const char *path) {
    if (wav.file) close_wav(wav);
    if (!safe_write_begin(wav.out, path)) return false;
    wav.file = wav.out.stream;
    wav.data_bytes = 0;
    wav.write_failed = !write_wav_header(wav, 0);
    return true;
}

bool close_wav(WavOutput &wav) {
    if (!wav.file) return false;
    bool ok = !wav.write_failed;
    if (wav.data_bytes & 1) ok = std::fputc(0, wav.file) != EOF && ok;  // RIFF pads to even
    ok = std::fseek(wav.file, 0, SEEK_SET) == 0 && ok;
    ok = write_wav_header(wav, wav.data_bytes) && ok;
    wav.file = nullptr;
    if (!ok) {
        safe_write_abandon(wav.out);
        return false;
    }
    return safe_write_commit(wav.out);
}

void abandon_wav(WavOutput &wav) {
    safe_write_abandon(wav.out);
    wav.file = nullptr;
}

// The strip's view of a high-quality sample.
uint8_t as_unsigned_byte(int16_t sample) { return static_cast<uint8_t>((sample + 32768) >> 8); }

// Source samples one block takes: the classic stream's from the current phase.
size_t source_for_block() {
    if (stream_hq) return STREAM_BLOCK;
    return static_cast<size_t>((uint64_t{phase} + uint64_t{STREAM_BLOCK} * SAMPLE_RATE) / stream_rate);
}

size_t stream_queued() { return stream_hq ? pokey_hq_queued() : pokey_sound_queued(); }
size_t stream_drop(size_t n) { return stream_hq ? pokey_hq_drop(n) : pokey_sound_drop(n); }
size_t stream_frame_samples() { return frame_samples(stream_hq ? static_cast<uint32_t>(stream_rate) : SAMPLE_RATE); }

// Whether a block of `need` source samples plays now: priming ends once the queue holds two
// blocks and the cushion of two frames, and the device's opening fill is over.
bool block_plays(size_t need) {
    const size_t cushion = 2 * stream_frame_samples();
    if (priming && settling_frames == 0 && stream_queued() >= 2 * need + cushion) {
        priming = false;
        if (stream_queued() > 2 * need + cushion) stream_drop(stream_queued() - (2 * need + cushion));
    }
    return !priming;
}

void fill_stream_block(uint8_t *block) {
    const size_t need = source_for_block();
    if (!block_plays(need)) {
        // Nothing is taken: the queue fills up to its cushion meanwhile. The device plays the
        // level it was left at, so a gap never clicks.
        std::memset(block, current, STREAM_BLOCK);
        return;
    }
    const size_t got = pokey_sound_take(block_source.data(), need);
    if (got < need) {
        // The emulation fell behind the device: hold the last level, and build the cushion
        // up again before playing on.
        for (size_t i = got; i < need; ++i) block_source[i] = i ? block_source[i - 1] : upcoming;
        priming = true;
    }
    record_played(block_source.data(), need);

    size_t next = 0;
    const uint32_t rate = static_cast<uint32_t>(stream_rate);
    for (int i = 0; i < STREAM_BLOCK; ++i) {
        block[i] = static_cast<uint8_t>((current * (rate - phase) + upcoming * phase + rate / 2) / rate);
        phase += SAMPLE_RATE;
        while (phase >= rate) {
            phase -= rate;
            current = upcoming;
            upcoming = block_source[next++];
        }
    }
}

// The high-quality stream, one to one; Allegro's 16-bit samples are unsigned.
int16_t hq_held = 0;
std::array<int16_t, STREAM_BLOCK> hq_source;
std::array<uint8_t, STREAM_BLOCK> hq_strip;

void record_played_hq(const int16_t *samples, size_t n) {
    for (size_t i = 0; i < n; ++i) hq_strip[i] = as_unsigned_byte(samples[i]);
    record_played(hq_strip.data(), n);
}

void fill_stream_block_hq(uint16_t *block) {
    if (!block_plays(STREAM_BLOCK)) {
        std::fill(block, block + STREAM_BLOCK, static_cast<uint16_t>(hq_held ^ 0x8000));
        return;
    }
    const size_t got = pokey_hq_take(hq_source.data(), STREAM_BLOCK);
    if (got < STREAM_BLOCK) {
        std::fill(hq_source.begin() + static_cast<std::ptrdiff_t>(got), hq_source.end(), got ? hq_source[got - 1] : hq_held);
        priming = true;
    }
    hq_held = hq_source[STREAM_BLOCK - 1];
    // The strip's samples only while it is drawn: a block is as long as the strip.
    if (visualise_sound) record_played_hq(hq_source.data(), STREAM_BLOCK);
    for (int i = 0; i < STREAM_BLOCK; ++i) block[i] = static_cast<uint16_t>(hq_source[i] ^ 0x8000);
}

void feed_stream() {
    if (settling_frames > 0) --settling_frames;
    if (voice_paused) {
        voice_start(audbuf->voice);
        voice_paused = false;
    }
    while (void *block = get_audio_stream_buffer(audbuf)) {
        if (stream_hq) fill_stream_block_hq(static_cast<uint16_t *>(block));
        else fill_stream_block(static_cast<uint8_t *>(block));
        free_audio_stream_buffer(audbuf);
    }
    const size_t need = source_for_block();
    const size_t cushion = 2 * stream_frame_samples();
    if (!priming && stream_queued() > 2 * need + cushion + 3 * stream_frame_samples())
        stream_drop(stream_queued() - (need + cushion));
}

void drain_to_wav() {
    if (pokey_sound_timeline_running()) {
        std::array<uint8_t, 1024> chunk;
        while (size_t n = pokey_sound_take(chunk.data(), chunk.size())) {
            write_wav_bytes(wav_classic, chunk.data(), n);
            record_played(chunk.data(), n);
        }
    }
    if (pokey_hq_running()) {
        std::array<int16_t, 1024> chunk;
        std::array<uint8_t, 2 * 1024> bytes;
        while (size_t n = pokey_hq_take(chunk.data(), chunk.size())) {
            // WAV samples are little-endian, as the host's own mostly are.
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(bytes.data(), chunk.data(), 2 * n);
            } else {
                for (size_t i = 0; i < n; ++i) {
                    bytes[2 * i] = static_cast<uint8_t>(chunk[i]);
                    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(chunk[i]) >> 8);
                }
            }
            write_wav_bytes(wav_hq, bytes.data(), 2 * n);
            if (visualise_sound && !pokey_sound_timeline_running()) record_played_hq(chunk.data(), n);
        }
    }
}

void catch_up_sound() {
    pokey_sound_catch_up(beam_cycles());
    pokey_hq_catch_up(beam_cycles());
}
}  // namespace

void start_run_sound() {
    sound_model_started = false;
    if (sound_on) {
        if (init5200sound() != 0) {
            std::fprintf(stderr, "initPOKEY() failed. Exiting...\n");
            std::exit(1);
        }
    } else {
        host_progress("Sound disabled - POKEY emulation not started.");
        // A window may turn sound on for the resumed game: the model, quietly started, then
        // holds what the game set meanwhile. A headless run leaves it (and the random
        // generator behind its noise table) alone.
        if (!headless) start_sound_model();
    }
}

void resume_run_sound() {
    if (!sound_on) {
        host_progress("Sound disabled - POKEY emulation not started.");
        return;
    }
    int failed = sound_model_started ? start5200sound() : init5200sound();
    if (failed) {
        std::fprintf(stderr, "initPOKEY() failed. Exiting...\n");
        std::exit(1);
    }
}

int init5200sound() {
    host_progress("Initialising POKEY emulation...");
    start_sound_model();
    host_progress("Initialising audio stream...");
    return start5200sound();
}

int start5200sound() {
    // Headless, each output with a WAV file open runs (the classic one when neither is); in a
    // window, the chosen one.
    bool classic = headless ? wav_classic.file != nullptr || !wav_hq.file : sound_quality == SoundQuality::classic;
    bool high = headless ? wav_hq.file != nullptr : sound_quality == SoundQuality::high;
    if (!headless) {
        const int mixer_rate = get_mixer_frequency();
        stream_rate = mixer_rate >= LOWEST_STREAM_RATE ? mixer_rate : FALLBACK_STREAM_RATE;
        stream_hq = high;
        audbuf = play_audio_stream(STREAM_BLOCK, high ? 16 : 8, FALSE, stream_rate, sound_vol, STREAM_PAN);
        if (!audbuf) {
            std::fprintf(stderr, "ERROR: audio stream open failed!\n");
            return 1;
        }
        voice_paused = false;
        priming = true;
        settling_frames = SETTLING_FRAMES;
        phase = 0;
        current = upcoming = SILENCE;
        hq_held = 0;
    }
    played.fill(SILENCE);
    played_at = 0;
    if (classic) pokey_sound_start_timeline(beam_cycles(), CPU_CLOCK_HZ);
    if (high) pokey_hq_start(beam_cycles(), CPU_CLOCK_HZ, headless ? POKEY_HQ_RATE : static_cast<uint32_t>(stream_rate));
    timeline_owned = true;
    host_progress("Audio stream created and started.");
    return 0;
}

void stream_pokey() {
    if (!timeline_owned) return;
    catch_up_sound();
    if (headless) drain_to_wav();
    else feed_stream();
    if (visualise_sound) draw_played_strip();
}

void stream_pokey_muted() {
    if (!timeline_owned) return;
    catch_up_sound();
    pokey_sound_drop(pokey_sound_queued());
    if (pokey_hq_running()) pokey_hq_drop(pokey_hq_queued());
    pause_sound_stream();
    priming = true;
}

void drain_sound_to_wav() {
    if (!timeline_owned || !headless) return;
    catch_up_sound();
    drain_to_wav();
}

void pause_sound_stream() {
    if (!audbuf || voice_paused) return;
    voice_stop(audbuf->voice);
    voice_paused = true;
}

void kill5200sound() {
    if (!timeline_owned) return;
    if (audbuf) {
        stop_audio_stream(audbuf);
        audbuf = nullptr;
    } else {
        // The samples of the run's last moments, up to the cycle it ended on.
        catch_up_sound();
        drain_to_wav();
    }
    pokey_sound_stop_timeline();
    pokey_hq_stop();
    timeline_owned = false;
    host_progress("Audio stream stopped and destroyed.");
}

void draw_sound_strip(const uint8_t *block) {
    bring_screen_up_to_date();
    clear_to_color(sndgfx, 0);
    // Row = sample / 4 (0..63) from the top: silence lies on row 32, louder lower.
    for (int i = 0; i < STRIP_SAMPLES; i += STRIP_SAMPLES / STRIP_WIDTH)
        sndgfx->line[block[i] / 4][i / 8] = STRIP_COLOUR;
    blit(sndgfx, screen, 0, 0, STRIP_X, STRIP_Y, STRIP_WIDTH, STRIP_HEIGHT);
}

bool open_wav_output(const char *path) { return open_wav(wav_classic, path); }
bool close_wav_output() { return close_wav(wav_classic); }
bool open_wav_hq_output(const char *path) { return open_wav(wav_hq, path); }
bool close_wav_hq_output() { return close_wav(wav_hq); }

void abandon_wav_outputs() {
    abandon_wav(wav_classic);
    abandon_wav(wav_hq);
}
