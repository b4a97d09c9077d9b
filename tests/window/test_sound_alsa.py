"""The real program in a window with its real Allegro audio stream, captured through ALSA's
file plugin: the tone cartridge's 665 Hz tone and then its 440 Hz joined tone arrive in the
captured audio, and a run with sound off carries no tone. The test writes its own
~/.asoundrc into a temporary HOME; nothing of the user's sound set-up is touched."""
import os
import shutil
import struct
import time
import unittest

from xharness import KIV_BUILD, Session
from scratch import scratch_dir

CART = os.path.join(KIV_BUILD, "carts", "tone.bin")
TONE1 = 1787520 / (2 * 48 * 28)       # 665.0 Hz
TONE2 = 1787520 / (2 * (0x07E8 + 7))  # 440.06 Hz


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


class SoundAlsaTest(unittest.TestCase):
    def setUp(self):
        self.home = scratch_dir("kivhome-")
        self.capture = os.path.join(self.home, "capture.wav")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.!default { type file; slave.pcm "null"; file "%s"; format "wav" }\n' % self.capture)
        self.s = Session()

    def tearDown(self):
        self.s.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def play(self, *args, seconds, until=None):
        """Runs the cartridge for the given seconds, or until the capture satisfies until
        (checked each second, for at most that long)."""
        self.s.start(*args, CART, env={"HOME": self.home})
        self.s.wait_stderr("Audio stream created and started." if "--nosound" not in args
                           else "Sound disabled - POKEY emulation not started.")
        deadline = time.time() + seconds
        while time.time() < deadline:
            time.sleep(1)
            if until and os.path.exists(self.capture) and until(*read_capture(self.capture)):
                break
        self.assertTrue(self.s.running(), self.s.stderr_lines())
        self.s.kill()
        self.assertTrue(os.path.exists(self.capture), "ALSA wrote no capture")
        return read_capture(self.capture)

    def test_tones_arrive_in_order(self):
        def windows_near(rate, samples, f):
            found = pitches(samples, rate, rate // 10)
            return [i for i, p in enumerate(found) if p is not None and abs(p - f) < f * 0.01]

        second_tone_heard = lambda rate, samples: len(windows_near(rate, samples, TONE2)) >= 3
        rate, samples = self.play(seconds=30, until=second_tone_heard)
        first = windows_near(rate, samples, TONE1)
        second = windows_near(rate, samples, TONE2)
        self.assertGreaterEqual(len(first), 3, pitches(samples, rate, rate // 10))
        self.assertGreaterEqual(len(second), 3, pitches(samples, rate, rate // 10))
        self.assertLess(first[0], second[0])

    def test_sound_off_carries_no_tone(self):
        rate, samples = self.play("--nosound", seconds=2)
        self.assertEqual([p for p in pitches(samples, rate, rate // 10) if p is not None], [])


if __name__ == "__main__":
    unittest.main()
