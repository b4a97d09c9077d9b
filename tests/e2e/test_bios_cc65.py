"""A C program of our own (tests/cc65/joytext.c), built with cl65 -t atari5200, running on
the project's BIOS under --headless: cc65's start-up, conio and joystick driver rely on the
BIOS's conventions. Its text must stand in conio's screen memory and show in the picture
(golden bios_cc65.png), and its marker and stick report must follow the scripted stick and
fire button. Skipped when cl65 is not installed. KIV_UPDATE_GOLDEN=1 rewrites the golden."""
import os
import shutil
import subprocess
import unittest

import kivrun
import png8
from scratch import scratch_dir

BIOS = os.path.join(kivrun.KIV_BUILD, "rom", "kivbios.bin")
SOURCE = os.path.join(kivrun.KIV_SOURCE, "tests", "cc65", "joytext.c")
GOLDEN = os.path.join(kivrun.KIV_SOURCE, "tests", "golden", "bios_cc65.png")
COLUMNS = 20
SAVMSC = 0x1B  # conio's screen pointer in page zero


def screen_codes(text):
    """ANTIC internal codes of upper-case text, as conio stores it in colour 0."""
    return bytes(ord(c) - 0x20 for c in text)


@unittest.skipUnless(shutil.which("cl65"), "cl65 not installed")
class Cc65OnBios(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = scratch_dir("kivcc65-")
        cart = os.path.join(cls.workdir, "joytext.bin")
        # 32 KiB: the 16 KiB layout would put cc65's $8000 code at $6000
        # Compiled from a copy: cl65 leaves its object file beside the source.
        source = shutil.copy(SOURCE, cls.workdir)
        subprocess.run(["cl65", "-t", "atari5200", "-O", "-Wl", "-D,__CARTSIZE__=0x8000",
                        "-o", cart, source], check=True, cwd=cls.workdir, timeout=120)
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
        got = png8.read(self.shot)
        if os.environ.get("KIV_UPDATE_GOLDEN") == "1":
            png8.write(GOLDEN, got)
            return
        self.assertEqual(got.rows, png8.read(GOLDEN).rows, f"{self.shot} differs from {GOLDEN}")


if __name__ == "__main__":
    unittest.main()
