"""C programs of our own (tests/cc65), built with cl65 -t atari5200, running on the
project's BIOS under --headless. joytext.c: cc65's start-up, conio and joystick driver rely
on the BIOS's conventions; its text must stand in conio's screen memory and show in the
picture (golden bios_cc65.png), and its marker and stick report must follow the scripted
stick and fire button; cc65's default 16 KiB build of it runs too (an 8 KiB one when cc65
links it). dlibars.c with its DLI routine in dlibars_dli.s: twelve DLIs a frame
for 600 frames, counted exactly, and its colour bands in the picture (golden
bios_cc65_dli.png). Skipped when cl65 is not installed. KIV_UPDATE_GOLDEN=1 rewrites the
goldens."""
import os
import shutil
import subprocess
import unittest

import kivrun
import png8
from scratch import scratch_dir

BIOS = os.path.join(kivrun.KIV_BUILD, "rom", "kivbios.bin")
CC65_SOURCES = os.path.join(kivrun.KIV_SOURCE, "tests", "cc65")
SOURCE = os.path.join(CC65_SOURCES, "joytext.c")
GOLDEN_DIR = os.path.join(kivrun.KIV_SOURCE, "tests", "golden")
GOLDEN = os.path.join(GOLDEN_DIR, "bios_cc65.png")
COLUMNS = 20
SAVMSC = 0x1B  # conio's screen pointer in page zero


def build_cart(workdir, *sources, labels=None):
    """A 32 KiB cartridge (cc65's default 16 KiB build is tested below). Compiled from
    copies: cl65 leaves its object files beside the sources."""
    cart = os.path.join(workdir, os.path.splitext(sources[0])[0] + ".bin")
    copies = [shutil.copy(os.path.join(CC65_SOURCES, name), workdir) for name in sources]
    extra = ["-Ln", labels] if labels else []
    subprocess.run(["cl65", "-t", "atari5200", "-O", "-Wl", "-D,__CARTSIZE__=0x8000", *extra,
                    "-o", cart, *copies], check=True, cwd=workdir, timeout=120)
    return cart


def read_labels(path):
    """ld65's label file: lines 'al 000249 ._dli_count'."""
    labels = {}
    with open(path) as f:
        for line in f:
            _, address, name = line.split()
            labels[name.lstrip(".")] = int(address, 16)
    return labels


def screen_codes(text):
    """ANTIC internal codes of upper-case text, as conio stores it in colour 0."""
    return bytes(ord(c) - 0x20 for c in text)


@unittest.skipUnless(shutil.which("cl65"), "cl65 not installed")
class Cc65OnBios(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = scratch_dir("kivcc65-")
        cart = build_cart(cls.workdir, "joytext.c")
        script = os.path.join(cls.workdir, "input.txt")
        with open(script, "w") as f:
            # the program starts about frame 140, after the BIOS title
            f.write("200 down RIGHT\n205 up RIGHT\n206 down DOWN\n200 down SPACE\n")
        cls.shot = os.path.join(cls.workdir, "shot.png")
        cls.result, cls.image = kivrun.dump(cart, "--frames", "212", "--input", script,
                                            "--screenshot", cls.shot, bios=BIOS, cwd=cls.workdir)

    def screen_line(self, row):
        base = self.image[SAVMSC] | self.image[SAVMSC + 1] << 8
        return self.image[base + row * COLUMNS:base + (row + 1) * COLUMNS]

    def test_runs(self):
        self.assertEqual(self.result.code, 0, self.result.stderr)

    def test_text_in_screen_memory(self):
        self.assertTrue(self.screen_line(0).startswith(screen_codes("HELLO FROM CC65")))
        self.assertTrue(self.screen_line(1).startswith(screen_codes("PORTS 4")), "four ports from $FD32")

    def test_reacts_to_stick_and_fire(self):
        self.assertTrue(self.screen_line(2).startswith(screen_codes("DN --")), "down held, right released")
        self.assertTrue(self.screen_line(3).startswith(screen_codes("FIRE")))
        star = screen_codes("*")[0]
        found = [(x, y) for y in range(5, 23) for x in range(COLUMNS) if self.screen_line(y)[x] == star]
        # from 10, 12: five frames right, then down for the last frames of the run
        self.assertEqual(len(found), 1, found)
        x, y = found[0]
        self.assertEqual(x, 15)
        self.assertGreater(y, 12)

    def test_picture_matches_golden(self):
        got, want = png8.against_golden(self.shot, GOLDEN)
        self.assertEqual(got.rows, want.rows, f"{self.shot} differs from {GOLDEN}")


@unittest.skipUnless(shutil.which("cl65"), "cl65 not installed")
class Cc65DliOnBios(unittest.TestCase):
    BANDS = 12
    FRAMES = 600
    PROFILE = ()

    @classmethod
    def setUpClass(cls):
        cls.workdir = scratch_dir("kivcc65-")
        labels = os.path.join(cls.workdir, "dlibars.lbl")
        cart = build_cart(cls.workdir, "dlibars.c", "dlibars_dli.s", labels=labels)
        cls.labels = read_labels(labels)
        cls.shot = os.path.join(cls.workdir, "shot.png")
        # the program starts about frame 140, after the BIOS title
        cls.result, cls.image = kivrun.dump(cart, *cls.PROFILE, "--frames", "800", "--screenshot", cls.shot,
                                            bios=BIOS, cwd=cls.workdir)

    def word(self, name):
        address = self.labels[name]
        return self.image[address] | self.image[address + 1] << 8

    def test_runs(self):
        self.assertEqual(self.result.code, 0, self.result.stderr)

    def test_dli_count_is_exact(self):
        self.assertEqual(self.word("_dli_count_after_600"), self.BANDS * self.FRAMES)
        # still running at the end: the last frame's DLIs came before its vertical blank
        frames = self.word("_frames")
        self.assertGreater(frames, self.FRAMES)
        self.assertEqual(self.word("_dli_count"), self.BANDS * (frames + 1))

    def test_picture_matches_golden(self):
        golden = os.path.join(GOLDEN_DIR, "bios_cc65_dli.png")
        got, want = png8.against_golden(self.shot, golden)
        self.assertEqual(got.rows, want.rows, f"{self.shot} differs from {golden}")


class Cc65DliOnBiosAccurate(Cc65DliOnBios):
    """The same program in the accurate profile, where ANTIC's DMA takes its cycles and
    each DLI comes at cycle 8 of its line: still twelve a frame, counted exactly. The bands
    fall where that beam puts them, so the golden picture is the standard profile's only."""
    PROFILE = ("--accurate",)
    test_picture_matches_golden = None


@unittest.skipUnless(shutil.which("cl65"), "cl65 not installed")
class Cc65DefaultCartridge(unittest.TestCase):
    """cl65 -t atari5200 with no size given links a 16 KiB cartridge for $8000-$BFFF: the
    one-chip board, which the loader picks from the image alone."""

    def build(self, *size_args):
        workdir = scratch_dir("kivcc65-")
        source = shutil.copy(SOURCE, workdir)
        out = os.path.join(workdir, "joytext.bin")
        r = subprocess.run(["cl65", "-t", "atari5200", "-O", *size_args, "-o", out, source],
                           cwd=workdir, timeout=120, capture_output=True, text=True)
        return out, r, workdir

    def run_text(self, cart, workdir):
        result, image = kivrun.dump(cart, "--frames", "200", bios=BIOS, cwd=workdir)
        self.assertEqual(result.code, 0, result.stderr)
        base = image[SAVMSC] | image[SAVMSC + 1] << 8
        return result, image[base:base + COLUMNS]

    def test_default_16k_build_runs(self):
        cart, r, workdir = self.build()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.path.getsize(cart), 16384)
        result, line = self.run_text(cart, workdir)
        self.assertIn("16k one-chip cart.", result.stderr)
        self.assertTrue(line.startswith(screen_codes("HELLO FROM CC65")), line)

    def test_8k_build_runs_if_cc65_links_it(self):
        cart, r, workdir = self.build("-Wl", "-D,__CARTSIZE__=0x2000")
        if r.returncode != 0:
            # cc65 2.19's cartentry.s accepts only $4000 and $8000.
            self.skipTest("cc65 does not link an 8 KiB atari5200 cartridge: " + r.stderr.strip())
        result, line = self.run_text(cart, workdir)
        self.assertIn("8k cart.", result.stderr)
        self.assertTrue(line.startswith(screen_codes("HELLO FROM CC65")), line)


if __name__ == "__main__":
    unittest.main()
