"""Cartridges rendered headless to WAV, whose samples follow emulated time exactly: the
file's format and length, each sound of the tone cartridge in the frames it was written
for, the pitch of each tone measured from its rising zero crossings, the same file again
for the same seed, and the short blips and the one-frame steps of a sweep."""
import os
import subprocess
import tempfile
import unittest
import wave

KIV_BIN = os.environ["KIV_BIN"]
KIV_BUILD = os.environ["KIV_BUILD"]
BIOS = os.path.join(KIV_BUILD, "carts", "testbios.bin")
CART = os.path.join(KIV_BUILD, "carts", "tone.bin")
BLIPS = os.path.join(KIV_BUILD, "carts", "blips.bin")

RATE = 21280
CPU_CLOCK = 1789773
FRAME_CYCLES = 29868
FIRST_VBLANK = 115 + 249 * 114  # cycles from reset to the first vertical blank (line 248)
FRAME = FRAME_CYCLES * RATE / CPU_CLOCK  # 355.1 samples
FRAMES = 180  # tone, tone, noise, silence: see tests/carts/tone.s
FIRST_AUDF = 20  # the sweep's first step: see tests/carts/blips.s


def vblank_sample(k):
    """The first sample after the k-th vertical blank of the run (0 for k = 0)."""
    return 0 if k == 0 else (FIRST_VBLANK + (k - 1) * FRAME_CYCLES) * RATE // CPU_CLOCK


def render(seed, frames=FRAMES, cart=CART, extra=()):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out.wav")
        subprocess.run([KIV_BIN, "--headless", "--bios", BIOS, "--frames", str(frames),
                        "--seed", str(seed), "--wav", path, *extra, cart],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        with open(path, "rb") as f:
            raw = f.read()
        with wave.open(path) as w:
            params = (w.getnchannels(), w.getsampwidth(), w.getframerate())
            samples = w.readframes(w.getnframes())
    return raw, params, samples


def rising_edges(samples):
    return [i for i in range(1, len(samples)) if samples[i - 1] < 128 <= samples[i]]


def classify(block):
    """'silence', ('tone', Hz) for evenly spaced crossings, or 'noise'."""
    if all(s == 128 for s in block):
        return "silence"
    edges = rising_edges(block)
    gaps = [b - a for a, b in zip(edges, edges[1:])]
    if len(gaps) >= 4 and max(gaps) - min(gaps) <= 1:
        return ("tone", round(RATE * len(gaps) / (edges[-1] - edges[0])))
    return "noise"


def runs(kinds):
    """Consecutive equal kinds as [kind, count] pairs; tones count as equal within 2 Hz."""
    out = []
    for k in kinds:
        same = out and (out[-1][0] == k or (isinstance(k, tuple) and isinstance(out[-1][0], tuple)
                                            and abs(out[-1][0][1] - k[1]) <= 2))
        if same:
            out[-1][1] += 1
        else:
            out.append([k, 1])
    return out


def pitch(samples):
    edges = rising_edges(samples)
    return RATE * (len(edges) - 1) / (edges[-1] - edges[0])


class WavTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.raw, cls.params, cls.samples = render(seed=7)

    def test_format_and_length_follow_emulated_time(self):
        self.assertEqual(self.params, (1, 1, RATE))
        # The run ends at its last vertical blank, and the file with it.
        self.assertAlmostEqual(len(self.samples), vblank_sample(FRAMES), delta=1)

    def test_each_sound_in_the_frames_written_for_it(self):
        # The cartridge counts vertical blanks and changes its sound right after one: frame k
        # of the run is the k-th stretch between two of them, a few samples in.
        kinds = [classify(self.samples[vblank_sample(k) + 4:vblank_sample(k + 1)]) for k in range(FRAMES)]
        tone1, tone2 = ("tone", 665), ("tone", 440)
        expected = [tone1] * 60 + [tone2] * 60 + ["noise"] * 30 + ["silence"] * 30
        self.assertEqual(runs(kinds), runs(expected))

        # Pitch over each whole tone: the channels run on from frame to frame.
        first = self.samples[4:vblank_sample(60)]
        second = self.samples[vblank_sample(60) + 4:vblank_sample(120)]
        self.assertAlmostEqual(pitch(first), 1787520 / (2 * 48 * 28), delta=0.5)       # 665.0 Hz
        self.assertAlmostEqual(pitch(second), 1787520 / (2 * (0x07E8 + 7)), delta=0.5)  # 440.06 Hz
        self.assertEqual(set(first) | set(second), {128 - 30, 128 + 30})

    def test_same_seed_same_file(self):
        again, _, _ = render(seed=7)
        self.assertEqual(again, self.raw)
        other, _, other_samples = render(seed=8)
        self.assertNotEqual(other_samples, self.samples)  # the noise table comes from the seed


def sounding_runs(samples):
    """(first sample, length) of each stretch of samples away from silence."""
    out, start = [], None
    for i, v in enumerate(samples):
        if v != 128 and start is None:
            start = i
        elif v == 128 and start is not None:
            out.append((start, i - start))
            start = None
    if start is not None:
        out.append((start, len(samples) - start))
    return out


class ShortSoundsTest(unittest.TestCase):
    """tests/carts/blips.s: six blips of two frames (33 ms) two frames apart, then a sweep
    of 60 steps of one frame each, AUDF1 20 to 79 at 31,920 / (AUDF1 + 1) Hz."""

    @classmethod
    def setUpClass(cls):
        _, _, cls.samples = render(seed=1, frames=120, cart=BLIPS)
        cls.runs = sounding_runs(cls.samples)

    def test_six_blips_each_two_frames_long(self):
        self.assertEqual(len(self.runs), 7, self.runs)  # six blips, then the sweep
        blips = self.runs[:6]
        for start, length in blips:
            self.assertAlmostEqual(length, 2 * FRAME, delta=1, msg=self.runs)
        for (a, _), (b, _) in zip(blips, blips[1:]):
            self.assertAlmostEqual(b - a, 4 * FRAME, delta=1, msg=self.runs)
        for start, length in blips:
            self.assertAlmostEqual(pitch(self.samples[start:start + length]), 665.0, delta=1)

    def test_accurate_machine_places_them_alike(self):
        # Its first vertical blank comes on line 248 of the frame the reset starts, two lines
        # (under three samples) before the standard model's, which counts that frame from -2.
        _, _, samples = render(seed=1, frames=120, cart=BLIPS, extra=("--accurate",))
        runs = sounding_runs(samples)
        self.assertEqual(len(runs), len(self.runs), runs)
        for (start, length), (standard_start, standard_length) in zip(runs, self.runs):
            self.assertLessEqual(abs(start - standard_start), 3, (runs, self.runs))
            self.assertLessEqual(abs(length - standard_length), 1, (runs, self.runs))

    def test_sweep_of_sixty_one_frame_steps(self):
        self.assertGreaterEqual(len(self.runs), 7, self.runs)
        start, length = self.runs[6]
        self.assertAlmostEqual(start - self.runs[5][0], 4 * FRAME, delta=1)
        self.assertAlmostEqual(length, 60 * FRAME, delta=1)
        heard = []
        for step in range(60):
            window = self.samples[round(start + step * FRAME) + 4:round(start + (step + 1) * FRAME) - 4]
            heard.append(round(pitch(window), 1))
        # Neighbouring steps lie 1.3 % or more apart; the 84-tick sample grid blurs a
        # frame's measure by a few tenths of one.
        for step, hz in enumerate(heard):
            expected = 31920 / (FIRST_AUDF + step + 1)
            self.assertLess(abs(hz / expected - 1), 0.006, (step, heard))


if __name__ == "__main__":
    unittest.main()
