"""The high-quality output through --wav-hq, from the tone-scan cartridge (its list of
sounds is read from tests/carts/tonescan.s): the file's format and length in step with
emulated time; each steady sound's energy outside its own harmonics below 20 kHz at least
60 dB under its strongest harmonic (or, for a tone above hearing, under a full-volume
tone's), with the classic stream's figure printed beside it; and no click: a channel
switched on and off at full volume moves no further from one sample to the next than the
band-limited step of volume-only does."""
import math
import os
import re
import subprocess
import sys
import unittest
import wave

from kivrun import KIV_BIN, KIV_SOURCE, TEST_BIOS, cart
from scratch import scratch_dir

SPECTRUM = os.environ["KIV_SPECTRUM"]
SOURCE = os.path.join(KIV_SOURCE, "tests", "carts", "tonescan.s")
CPU_CLOCK = 1789773
CLASSIC_CLOCK = 1787520  # the classic model's ticks a second of emulated time
FRAME_CYCLES = 29868
FIRST_VBLANK = 115 + 249 * 114
HOLD = 32
SETTLE = 8  # frames of each sound left out: the change and the DC blocker's settling
HQ = {"rate": 48000, "clock": CPU_CLOCK, "count": 16384}
CLASSIC = {"rate": 21280, "clock": CLASSIC_CLOCK, "count": 8192}
STEADY_LIMIT_DB = -60.0


def tone_list():
    """(AUDCTL, AUDF1, AUDC1, AUDF2, AUDC2) for each `tone` line of the cartridge."""
    number = r"\s*(\$[0-9A-Fa-f]+|\d+)\s*"
    pattern = re.compile(r"^\s+tone" + ",".join([number] * 5))
    value = lambda t: int(t[1:], 16) if t.startswith("$") else int(t)
    with open(SOURCE) as f:
        return [tuple(value(g) for g in m.groups()) for m in map(pattern.match, f) if m]


def repeat_ticks(entry):
    """The ticks after which the sounding channel's output repeats: a multiple of its
    period for the repeating distortions (pure tone, the 4-bit poly, the 5-bit gate)."""
    ctl, f1, c1, f2, c2 = entry
    mult = 114 if ctl & 0x01 else 28
    if c2:  # channel 2, joined to channel 1
        n = f2 * 256 + f1
        period = n + 7 if ctl & 0x40 else (n + 1) * mult
        control = c2
    else:
        period = f1 + 4 if ctl & 0x40 else (f1 + 1) * mult
        control = c1
    poly4 = 15 // math.gcd(period, 15)
    poly5 = 31 // math.gcd(period, 31)
    kind = control & 0xE0
    events = {0xA0: 2, 0xC0: poly4, 0x20: 2 * poly5, 0x40: poly5 * poly4 // math.gcd(poly5, poly4)}[kind]
    return period * events


def entry_cycle(i):
    """The cycle at which entry i is written: after the (i * HOLD)-th vertical blank."""
    return 0 if i == 0 else FIRST_VBLANK + (i * HOLD - 1) * FRAME_CYCLES


def read_wav(path):
    with wave.open(path) as w:
        params = (w.getnchannels(), w.getsampwidth(), w.getframerate())
        raw = w.readframes(w.getnframes())
    if params[1] == 1:
        return params, [b - 128 for b in raw]
    return params, [int.from_bytes(raw[i:i + 2], "little", signed=True) for i in range(0, len(raw), 2)]


def spectra(path, kind, windows):
    """(strongest harmonic, everything else) for each (first, count, fundamental)."""
    text = "".join(f"{first} {count} {hz!r}\n" for first, count, hz in windows)
    out = subprocess.run([SPECTRUM, path], input=text, capture_output=True, text=True, check=True).stdout
    return [tuple(float(v) for v in line.split()) for line in out.splitlines()]


class WavHqTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tones = tone_list()
        cls.dir = scratch_dir("kivhq-")
        cls.hq_path = os.path.join(cls.dir, "hq.wav")
        cls.classic_path = os.path.join(cls.dir, "classic.wav")
        cls.frames = len(cls.tones) * HOLD + 8
        subprocess.run([KIV_BIN, "--headless", "--bios", TEST_BIOS, "--frames", str(cls.frames), "--seed", "3",
                        "--wav", cls.classic_path, "--wav-hq", cls.hq_path, cart("tonescan.bin")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        cls.hq_params, cls.hq = read_wav(cls.hq_path)
        cls.classic_params, cls.classic = read_wav(cls.classic_path)

    def test_format_and_length_follow_emulated_time(self):
        self.assertEqual(self.hq_params, (1, 2, 48000))
        cycles = FIRST_VBLANK + (self.frames - 1) * FRAME_CYCLES
        self.assertAlmostEqual(len(self.hq), cycles * 48000 // CPU_CLOCK, delta=300)
        # The classic stream is the same run's, as --wav alone makes it.
        self.assertEqual(self.classic_params, (1, 1, 21280))

    def figures(self, samples, path, stream, entries):
        rate, clock, count = stream["rate"], stream["clock"], stream["count"]
        windows = []
        for i in entries:
            first = (entry_cycle(i) + SETTLE * FRAME_CYCLES) * rate // CPU_CLOCK
            windows.append((first, count, clock / repeat_ticks(self.tones[i])))
        found = spectra(path, stream, windows)
        reference = found[0][0]  # the first tone's fundamental: 64 kHz, AUDF 255, volume 15
        out = []
        for (first, _, hz), (strongest, other) in zip(windows, found):
            # A tone with no harmonic in the band (above hearing, or above the classic
            # stream's half rate) against a full-volume tone.
            heard = strongest if strongest > 0 else reference
            out.append((hz, 10 * math.log10(max(other, 1e-30) / heard)))
        return out

    def test_steady_sounds_have_no_energy_outside_their_harmonics(self):
        steady = [i for i, t in enumerate(self.tones) if (t[4] or t[2]) & 0x0F and (t[4] or t[2]) & 0xF0 != 0x10][:-2]
        hq = self.figures(self.hq, self.hq_path, HQ, steady)
        classic = self.figures(self.classic, self.classic_path, CLASSIC, steady)
        print("\n AUDCTL AUDF1 AUDC1 AUDF2 AUDC2  repeats at Hz   high quality dB   classic dB", file=sys.stderr)
        for i, (hz, db), (_, classic_db) in zip(steady, hq, classic):
            print("   $%02X   %3d   $%02X   %3d   $%02X  %12.2f %14.1f %14.1f" % (*self.tones[i], hz, db, classic_db),
                  file=sys.stderr)
        worst = max(db for _, db in hq)
        print(f"worst: high quality {worst:.1f} dB, classic {max(db for _, db in classic):.1f} dB", file=sys.stderr)
        for i, (hz, db) in zip(steady, hq):
            self.assertLessEqual(db, STEADY_LIMIT_DB, (self.tones[i], hz))

    def largest_step(self, samples, rate, first_entry, last_entry):
        start = entry_cycle(first_entry) * rate // CPU_CLOCK - rate // 100
        end = (entry_cycle(last_entry) + HOLD * FRAME_CYCLES) * rate // CPU_CLOCK
        seg = samples[start:end]
        return max(abs(b - a) for a, b in zip(seg, seg[1:]))

    def test_a_channel_switched_on_and_off_does_not_click(self):
        volume_only = next(i for i, t in enumerate(self.tones) if t[2] == 0x1F)
        own = self.largest_step(self.hq, 48000, volume_only, volume_only + 1)
        switched = self.largest_step(self.hq, 48000, volume_only + 2, len(self.tones) - 1)
        classic = self.largest_step(self.classic, 21280, volume_only + 2, len(self.tones) - 1)
        print(f"\nlargest sample-to-sample step of a 15-volume switch: high quality {switched} "
              f"({switched / (15 * 480):.0%} of the level's step), its band-limited step's own {own}; "
              f"classic {classic} ({classic / 60:.0%})", file=sys.stderr)
        # Fifteen volume steps are 7,200 in the output: a step is spread over several samples.
        self.assertLess(own, 15 * 480 * 0.8)
        self.assertLessEqual(switched, own * 1.02 + 2)


if __name__ == "__main__":
    unittest.main()
