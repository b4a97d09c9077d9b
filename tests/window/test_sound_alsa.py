"""The real program in a window with its real Allegro audio stream, captured through ALSA's
file plugin: the tone cartridge's 665 Hz tone and then its 440 Hz joined tone arrive in the
captured audio at their exact pitch in both sound qualities, the high-quality sound played
is the --wav-hq file of the same run sample for sample (at the mixer's volume, once the
start is aligned), a hot key's message cuts nothing while F9's fast-forward mutes the
stream, and a run with sound off carries no tone. The test writes its own
~/.asoundrc into a temporary HOME; nothing of the user's sound set-up is touched. The file
plugin pipes the audio to alsa_paced_sink.py, which takes it as fast as a sound card would."""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
import unittest

from xharness import KIV_BIN, KIV_BUILD, Session
from scratch import scratch_dir

CART = os.path.join(KIV_BUILD, "carts", "tone.bin")
PACED_SINK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "alsa_paced_sink.py")
STEADY = os.path.join(KIV_BUILD, "carts", "steadytone.bin")
OK = (158, 142)
SOUND_ON = (156, 98)
# The high-quality output (the default) runs on the processor's clock; the classic stream
# on its model's 1,787,520 Hz.
CLOCKS = {"high": 1789773, "classic": 1787520}
TONE1 = CLOCKS["high"] / (2 * 48 * 28)       # 665.84 Hz
TONE2 = CLOCKS["high"] / (2 * (0x07E8 + 7))  # 440.61 Hz


def read_capture(path):
    """(rate, mono samples centred on 0) from the file plugin's WAV capture. Its header
    gives rate, channels and width; Allegro's ALSA driver plays unsigned 16-bit, which the
    header cannot say, so the sign is taken from the stream's opening silence."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "no WAV capture"
    channels, rate = struct.unpack_from("<HI", data, 22)
    bits = struct.unpack_from("<H", data, 34)[0]
    assert bits == 16, f"captured {bits}-bit audio"
    body = data[data.index(b"data") + 8:]
    frames = len(body) // (2 * channels)
    raw = struct.unpack_from(f"<{frames * channels}H", body)
    left = raw[0::channels]
    unsigned = left[0] == 0x8000
    return rate, [(v - 0x8000) if unsigned else (v - 0x10000 if v >= 0x8000 else v) for v in left]


def pitches(samples, rate, window):
    """The pitch of each window of samples from its rising zero crossings, or None where
    the window holds no steady tone. The source's 84-tick sample grid and the mixer's
    resampling make single periods jitter by a few output samples."""
    out = []
    for start in range(0, len(samples) - window, window):
        seg = samples[start:start + window]
        edges = [i for i in range(1, window) if seg[i - 1] < 0 <= seg[i]]
        gaps = [b - a for a, b in zip(edges, edges[1:])]
        if len(gaps) < 8 or max(seg) - min(seg) < 1000 or max(gaps) - min(gaps) > 0.05 * sum(gaps) / len(gaps):
            out.append(None)
        else:
            out.append(rate * len(gaps) / (edges[-1] - edges[0]))
    return out


def loud_windows(samples, rate):
    """For each 50 ms of the capture: does it carry sound?"""
    window = rate // 20
    return [max(samples[i:i + window]) - min(samples[i:i + window]) > 1000
            for i in range(0, len(samples) - window, window)]


class SoundAlsaTest(unittest.TestCase):
    def setUp(self):
        self.home = scratch_dir("kivhome-")
        self.capture = os.path.join(self.home, "capture.wav")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.!default { type file; slave.pcm "null"; file "|%s %s %s"; format "wav" }\n'
                    % (sys.executable, PACED_SINK, self.capture))
        self.s = Session()

    def tearDown(self):
        self.s.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def play(self, *args, seconds, until=None, during=None, cart=CART):
        """Runs the cartridge for the given seconds, or until the capture satisfies until
        (checked each second, for at most that long); during, if given, is called once
        the stream has started."""
        self.s.start(*args, cart, env={"HOME": self.home})
        self.s.wait_stderr("Audio stream created and started." if "--nosound" not in args
                           else "Sound disabled - POKEY emulation not started.")
        if during:
            during()
        deadline = time.time() + seconds
        while time.time() < deadline:
            time.sleep(1)
            if until and os.path.exists(self.capture) and until(*read_capture(self.capture)):
                break
        self.assertTrue(self.s.running(), self.s.stderr_lines())
        self.s.kill()
        self.assertTrue(os.path.exists(self.capture), "ALSA wrote no capture")
        return read_capture(self.capture)

    @staticmethod
    def windows_near(rate, samples, f):
        found = pitches(samples, rate, rate // 10)
        return [(i, p) for i, p in enumerate(found) if p is not None and abs(p - f) < f * 0.01]

    def test_tones_arrive_in_order_at_their_pitch(self):
        for quality, clock in CLOCKS.items():
            with self.subTest(quality):
                if os.path.exists(self.capture):
                    os.remove(self.capture)
                tone1, tone2 = clock / (2 * 48 * 28), clock / (2 * (0x07E8 + 7))
                second_tone_heard = lambda rate, samples: len(self.windows_near(rate, samples, tone2)) >= 3
                rate, samples = self.play("--sound-quality", quality, seconds=30, until=second_tone_heard)
                first = self.windows_near(rate, samples, tone1)
                second = self.windows_near(rate, samples, tone2)
                self.assertGreaterEqual(len(first), 3, pitches(samples, rate, rate // 10))
                self.assertGreaterEqual(len(second), 3, pitches(samples, rate, rate // 10))
                self.assertLess(first[0][0], second[0][0])
                # Each window's measure is good to about 0.03 %; the tones themselves to 0.05 %.
                for tone, found in ((tone1, first), (tone2, second)):
                    heard = statistics.median(p for _, p in found)
                    print(f"{quality}: heard {heard:.2f} Hz for {tone:.2f} Hz ({(heard / tone - 1) * 100:+.3f} %)",
                          file=sys.stderr)
                    self.assertLess(abs(heard / tone - 1), 0.0005, (tone, [round(p, 2) for _, p in found]))

    def test_window_plays_the_wav_hq_of_the_same_run(self):
        # The slider at 63: Allegro's mixer plays the voice at 252 / 256, half on each side.
        self.s.write_settings("scale = 1\nvolume = 63\n")
        rate, played = self.play(seconds=8, until=lambda rate, samples: len(samples) > 6 * rate)
        self.assertEqual(rate, 48000)
        wav = os.path.join(self.home, "hq.wav")
        subprocess.run([KIV_BIN, "--headless", "--bios", os.path.join(KIV_BUILD, "carts", "testbios.bin"),
                        "--frames", "600", "--wav-hq", wav, CART], check=True, capture_output=True, timeout=120)
        with open(wav, "rb") as f:
            body = f.read()[44:]
        made = struct.unpack_from(f"<{len(body) // 2}h", body)
        gain = 252 / 256 / 2
        # The device starts playing a little into the run, where the queue's cushion begins:
        # the offset is found at the switch from the first tone to the second, the one moment
        # of the first seconds that a shift by whole periods cannot match.
        def switch(x):
            edges = [i for i in range(1, len(x)) if x[i - 1] < 0 <= x[i]]
            return next(a for a, b, c in zip(edges, edges[1:], edges[2:]) if 100 < b - a < 120 and 100 < c - b < 120)
        guess = switch(made) - switch(played)
        start = next(i for i, v in enumerate(played) if abs(v) > 300)
        window = played[start:start + 2000]
        offset = min(range(guess - 200, guess + 201), key=lambda d: sum(
            (p - gain * m) ** 2 for p, m in zip(window, made[start + d:start + d + 2000])))
        n = min(len(played) - start, len(made) - start - offset, 5 * rate)
        self.assertGreaterEqual(n, 4 * rate)
        # A loaded machine may let the device run dry once (it holds, then plays on from
        # further in): what counts is the longest stretch played as made.
        longest = run = 0
        for i in range(start, start + n):
            run = run + 1 if abs(played[i] - round(gain * made[i + offset])) <= 1 else 0
            longest = max(longest, run)
        print(f"window against --wav-hq: {n} samples from the device's start compared, "
              f"{longest} in a row within 1", file=sys.stderr)
        self.assertGreaterEqual(longest, 2 * rate)

    def test_a_message_cuts_nothing_and_fast_forward_mutes_the_stream(self):
        # keys pressed once the steady tone plays: (key, seconds to the next), and the
        # quiet stretch (in 50 ms windows) the capture must have, or None for none to speak of
        cases = [((("F8", 1.0),), None),
                 ((("F9", 1.0), ("F9", 0)), (15, 30))]
        for keys, quiet in cases:
            with self.subTest(keys=keys):
                if os.path.exists(self.capture):
                    os.remove(self.capture)

                def press():
                    self.wait_for_tone()
                    for name, then in keys:
                        self.s.key(name, delay=then)
                rate, samples = self.play(seconds=3, during=press, cart=STEADY)
                loud = loud_windows(samples, rate)
                first, last = loud.index(True), len(loud) - 1 - loud[::-1].index(True)
                quiet_stretches, run = [], 0
                for is_loud in loud[first:last + 1]:
                    if is_loud:
                        if run:
                            quiet_stretches.append(run)
                        run = 0
                    else:
                        run += 1
                if quiet is None:
                    # A loaded machine may drop a window's worth; the old hold was twenty.
                    self.assertLessEqual(max(quiet_stretches, default=0), 3, loud)
                else:
                    self.assertTrue(any(quiet[0] <= n <= quiet[1] for n in quiet_stretches), (quiet_stretches, loud))
                self.s.close_outputs()

    def test_stream_is_silent_at_the_monitor_prompt(self):
        # One second of the tone from the monitor's R, then the prompt waits.
        def run_one_second():
            self.s.wait_window()
            time.sleep(1.0)
            self.s.type("R1b4f4d")  # 1,789,773 cycles
            self.s.key("Return")
        rate, samples = self.play("--debug", seconds=5, during=run_one_second)
        loud = loud_windows(samples, rate)
        self.assertIn(True, loud)
        last = len(loud) - 1 - loud[::-1].index(True)
        self.assertLessEqual(loud.count(True), 30, loud)         # the second, not a loop of it
        self.assertGreaterEqual(len(loud) - 1 - last, 40, loud)  # and two quiet seconds after

    def test_stream_is_silent_in_the_menu(self):
        def back_to_the_menu():
            time.sleep(1.3)
            self.s.key("Escape")
            self.s.wait_stderr("Audio stream stopped and destroyed.")
        rate, samples = self.play(seconds=4, during=back_to_the_menu)
        loud = loud_windows(samples, rate)
        self.assertIn(True, loud)
        last = len(loud) - 1 - loud[::-1].index(True)
        self.assertGreaterEqual(len(loud) - 1 - last, 40, loud)  # two quiet seconds at the end

    def tone_windows(self, start=0):
        rate, samples = read_capture(self.capture)
        found = pitches(samples[start:], rate, rate // 10)
        return sum(1 for p in found if p is not None and abs(p - TONE1) < TONE1 * 0.01)

    def wait_for_tone(self, start=0, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.capture) and self.tone_windows(start) >= 5:
                return
            time.sleep(0.5)
        rate, samples = read_capture(self.capture)
        self.fail(f"pitches of the capture's tenths of a second: {pitches(samples[start:], rate, rate // 10)}")

    def resume_from_the_menu(self, *clicks):
        """Esc, a while in the menu, the clicks, then OK: returns how many samples had been
        played before OK."""
        self.s.key("Escape")
        self.s.wait_window()
        self.s.wait_colour(20, 40, (255, 255, 255))
        for where in clicks:
            self.s.click(*where)
        time.sleep(1.5)
        played = len(read_capture(self.capture)[1]) if os.path.exists(self.capture) else 0
        self.s.click(*OK)
        return played

    def test_a_resumed_game_sounds_as_it_left_off(self):
        # The cartridge sets its tone once, then never writes POKEY again.
        self.s.start(STEADY, env={"HOME": self.home})
        self.s.wait_stderr("Audio stream created and started.")
        self.wait_for_tone()
        self.wait_for_tone(self.resume_from_the_menu())
        self.assertTrue(self.s.running())

    def test_sound_turned_on_in_the_menu_plays_what_the_game_set(self):
        self.s.start(STEADY, "--nosound", env={"HOME": self.home})
        self.s.wait_stderr("Sound disabled - POKEY emulation not started.")
        time.sleep(1.0)
        self.wait_for_tone(self.resume_from_the_menu(SOUND_ON))
        self.assertTrue(self.s.running())

    def test_sound_off_carries_no_tone(self):
        rate, samples = self.play("--nosound", seconds=2)
        self.assertEqual([p for p in pitches(samples, rate, rate // 10) if p is not None], [])


if __name__ == "__main__":
    unittest.main()
