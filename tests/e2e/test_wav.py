"""The tone cartridge rendered headless to WAV: the file's format, the pitch of each tone
measured from its rising zero crossings, the order of tone, tone, noise and silence, and
the same file again for the same seed."""
import os
import subprocess
import tempfile
import unittest
import wave

KIV_BIN = os.environ["KIV_BIN"]
KIV_BUILD = os.environ["KIV_BUILD"]
BIOS = os.path.join(KIV_BUILD, "carts", "testbios.bin")
CART = os.path.join(KIV_BUILD, "carts", "tone.bin")

RATE = 21280
BLOCK = 2048
FRAMES = 180  # tone, tone, noise, silence: see tests/carts/tone.s


def render(seed, frames=FRAMES):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out.wav")
        subprocess.run([KIV_BIN, "--headless", "--bios", BIOS, "--frames", str(frames),
                        "--seed", str(seed), "--wav", path, CART],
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
        seconds = FRAMES * 29868 / 1789773
        self.assertEqual(len(self.samples) % BLOCK, 0)
        self.assertLessEqual(abs(len(self.samples) - seconds * RATE), BLOCK)

    def test_tones_noise_and_silence_in_order(self):
        blocks = [self.samples[i:i + BLOCK] for i in range(0, len(self.samples), BLOCK)]
        sequence = runs(classify(b) for b in blocks)
        kinds = [k if isinstance(k, str) else k[0] for k, _ in sequence]
        self.assertEqual(kinds, ["tone", "tone", "noise", "silence"], sequence)
        # 60 frames are 1.0 s: about ten blocks each; 30 frames of noise about five.
        counts = [n for _, n in sequence]
        self.assertTrue(9 <= counts[0] <= 12 and 9 <= counts[1] <= 12 and 4 <= counts[2] <= 7, sequence)

        # Pitch over each whole tone, across block boundaries: the channels run on.
        first = b"".join(blocks[:counts[0]])
        second = b"".join(blocks[counts[0]:counts[0] + counts[1]])
        self.assertAlmostEqual(pitch(first), 1787520 / (2 * 48 * 28), delta=0.5)       # 665.0 Hz
        self.assertAlmostEqual(pitch(second), 1787520 / (2 * (0x07E8 + 7)), delta=0.5)  # 440.06 Hz
        self.assertEqual(set(first) | set(second), {128 - 30, 128 + 30})

    def test_same_seed_same_file(self):
        again, _, _ = render(seed=7)
        self.assertEqual(again, self.raw)
        other, _, other_samples = render(seed=8)
        self.assertNotEqual(other_samples, self.samples)  # the noise table comes from the seed


if __name__ == "__main__":
    unittest.main()
