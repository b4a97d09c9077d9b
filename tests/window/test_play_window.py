"""Playing in a real window: a run goes on until the player leaves it, well past the fixed
budget of a headless run, and F12 saves the screen as the player sees it, in play and at
the monitor's prompt, and says so on the screen."""
import os
import re
import subprocess
import time
import unittest

from xharness import KIV_BUILD, Session

INPUTLOG = os.path.join(KIV_BUILD, "carts", "inputlog.bin")
OLD_BUDGET_FRAMES = 200000000 // 29868  # 6696: where a windowed run used to end by itself
TOP = (100, 50)
BOTTOM = (100, 180)
WHITE = (255, 255, 255)
KBCODE_14 = tuple(((rgb >> 2) * 255 // 63) for rgb in (0xC8, 0x5F, 0x24))  # colour $14, 6 bits a channel


def read_pcx(path):
    """(width, height, rows of colour indexes) of an 8-bit, one-plane PCX file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[0] == 0x0A and data[3] == 8 and data[65] == 1, "not an 8-bit PCX"
    x0, y0, x1, y1 = (data[i] | data[i + 1] << 8 for i in (4, 6, 8, 10))
    width, height, stride = x1 - x0 + 1, y1 - y0 + 1, data[66] | data[67] << 8
    out, i = bytearray(), 128
    while len(out) < stride * height:
        c = data[i]
        i += 1
        if c & 0xC0 == 0xC0:
            out += bytes([data[i]]) * (c & 0x3F)
            i += 1
        else:
            out.append(c)
    return width, height, [out[y * stride:y * stride + width] for y in range(height)]


class PlayWindowTest(unittest.TestCase):
    def setUp(self):
        self.s = Session()

    def tearDown(self):
        self.s.close()

    def run_ended_lines(self):
        return [l for l in self.s.stderr_lines() if l.startswith("Run ended")]

    def test_a_run_goes_on_past_the_old_budget_until_esc(self):
        # Full speed reaches the old budget's frame count in a second or two here; the run
        # must still be under way long after that.
        self.s.start(INPUTLOG, "--nosound", "--turbo")
        time.sleep(12)
        self.assertEqual(self.run_ended_lines(), [])
        shot = self.s.screenshot("still-playing.png")
        self.assertNotEqual(self.s.pixel(shot, 20, 40), WHITE)  # no menu
        self.s.key("Escape")
        self.s.wait_colour(20, 40, WHITE)
        lines = self.run_ended_lines()
        self.assertEqual(len(lines), 1, lines)
        frames = int(re.match(r"Run ended: (\d+) frames", lines[0]).group(1))
        self.assertGreater(frames, OLD_BUDGET_FRAMES, "the machine ran too slowly to tell")

    def test_f12_in_play_saves_the_game_picture(self):
        self.s.start(INPUTLOG, "--nosound")
        self.s.key("5")  # the top half turns to KBCODE $14; the bottom shows POT0, $78
        self.s.wait_colour(*TOP, KBCODE_14)
        self.s.key("F12")
        path = self.s.wait_file("5200dump.pcx")
        shot = self.s.screenshot("told.png")
        width, height, rows = read_pcx(path)
        self.assertEqual((width, height), (320, 240))
        self.assertEqual((rows[TOP[1]][TOP[0]], rows[BOTTOM[1]][BOTTOM[0]]), (0x14, 0x78))
        # "Screen dump saved as 5200dump.pcx" and the folder under it, on the picture.
        self.assertIn(WHITE, [self.s.pixel(shot, x, y) for y in range(4, 12) for x in range(4, 200, 3)])
        self.assertIn(WHITE, [self.s.pixel(shot, x, y) for y in range(12, 20) for x in range(4, 200, 3)])
        self.assertFalse(os.path.exists(path + ".tmp"))

    def test_f12_at_the_monitor_prompt_saves_the_debug_screen(self):
        self.s.start(INPUTLOG, "--nosound", "--debug")
        time.sleep(1.0)
        self.assertEqual(self.s.window_size(), (640, 480))
        before = self.s.screenshot("prompt.png")
        self.s.key("F12")
        path = self.s.wait_file("5200dump.pcx")
        width, height, rows = read_pcx(path)
        self.assertEqual((width, height), (640, 480))
        # The dump is the screen the player saw: the same picture as the screenshot.
        as_png = os.path.join(self.s.workdir, "dump.png")
        subprocess.run(["convert", path, as_png], check=True)
        r = subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", as_png,
                            before + "[640x480+0+0]", "null:"], capture_output=True, text=True)
        self.assertEqual(r.stderr.strip(), "0", "pixels that differ from the screen")
        self.assertGreater(sum(1 for row in rows for p in row[320:] if p), 1000)  # the panels' text
        shot = self.s.screenshot("told.png")
        self.assertIn(WHITE, [self.s.pixel(shot, x, y) for y in range(4, 12) for x in range(4, 200, 3)])
        self.assertTrue(self.s.running())


if __name__ == "__main__":
    unittest.main()
