"""Playing in a real window: a run goes on until the player leaves it, well past the fixed
budget of a headless run, and F12 saves numbered screenshots in the pictures folder (the
console's picture in play, the screen at the monitor's prompt) and says where."""
import os
import re
import subprocess
import time
import unittest

import png8
from xharness import KIV_BUILD, Session

INPUTLOG = os.path.join(KIV_BUILD, "carts", "inputlog.bin")
OLD_BUDGET_FRAMES = 200000000 // 29868  # 6696: where a windowed run used to end by itself
TOP = (100, 50)
BOTTOM = (100, 180)
WHITE = (255, 255, 255)
KBCODE_14 = tuple(((rgb >> 2) * 255 // 63) for rgb in (0xC8, 0x5F, 0x24))  # colour $14, 6 bits a channel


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

    def test_without_a_sound_device_the_game_plays_on_and_the_terminal_says_so_once(self):
        # The test machines have no sound card; ALSA's own complaints stay off the terminal too.
        self.s.start(INPUTLOG, verbose=False)
        self.s.key("5")
        self.s.wait_colour(*TOP, KBCODE_14)
        with open(os.path.join(self.s.workdir, "stderr.txt")) as f:
            printed = f.read().splitlines()
        self.assertEqual(printed, ["BIOS: 5200.bin in the current folder", "no sound device: playing without sound",
                                   "32k cart."])

    def pictures(self):
        """The screenshots' folder this session's program is told of, and its environment."""
        folder = os.path.join(self.s.workdir, "Pictures")
        return os.path.join(folder, "kiv5200"), {"XDG_PICTURES_DIR": folder}

    def wait_screenshot(self, path):
        deadline = time.time() + 10
        while time.time() < deadline:
            if any(f"Screenshot saved as {path}" == l for l in self.s.stderr_lines()):
                return png8.read(path)
            time.sleep(0.1)
        raise AssertionError(f"{path} was never told: {self.s.stderr_lines()}")

    def test_f12_in_play_saves_the_console_picture_numbered_and_says_where(self):
        # At scale 2, the file is still the console's picture, one pixel a console pixel, and
        # a second F12 takes the next number; the full path is on the picture, scaled with it.
        folder, env = self.pictures()
        self.s.write_settings("scale = 2\n")
        self.s.start(INPUTLOG, "--nosound", env=env)
        self.s.key("5")  # the top half turns to KBCODE $14; the bottom shows POT0, $78
        self.s.wait_colour(TOP[0] * 2, TOP[1] * 2, KBCODE_14)
        os.makedirs(folder)
        with open(os.path.join(folder, "inputlog-0007.png"), "wb") as f:
            f.write(b"someone else's")
        self.s.key("F12")
        first = self.wait_screenshot(os.path.join(folder, "inputlog-0008.png"))
        shot = self.s.screenshot("told.png")
        self.assertEqual((first.width, first.height), (320, 240))
        self.assertEqual((first.pixel(*TOP), first.pixel(*BOTTOM)), (0x14, 0x78))
        self.assertEqual(first.pixel(310, 4), 0x14, "the frame counter is no part of the file")
        # "Screenshot saved as" and the path under it, in the picture's pixels doubled.
        for row in (0, 1):
            self.assertIn(WHITE, [self.s.pixel(shot, x, y) for y in range(8 + 16 * row, 24 + 16 * row, 2)
                                  for x in range(8, 300, 3)], row)
        self.s.key("F12")
        second = self.wait_screenshot(os.path.join(folder, "inputlog-0009.png"))
        self.assertEqual(second.rows, first.rows)
        with open(os.path.join(folder, "inputlog-0007.png"), "rb") as f:
            self.assertEqual(f.read(), b"someone else's")
        self.assertEqual(sorted(os.listdir(folder)), ["inputlog-0007.png", "inputlog-0008.png", "inputlog-0009.png"])

    def test_f12_at_the_monitor_prompt_saves_the_debug_screen(self):
        folder, env = self.pictures()
        self.s.start(INPUTLOG, "--nosound", "--debug", env=env)
        time.sleep(1.0)
        self.assertEqual(self.s.window_size(), (640, 480))
        before = self.s.screenshot("prompt.png")
        self.s.key("F12")
        path = os.path.join(folder, "inputlog-0001.png")
        image = self.wait_screenshot(path)
        self.assertEqual((image.width, image.height), (640, 480))
        # The file is the screen the player saw: the same picture as the screenshot.
        r = subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", path,
                            before + "[640x480+0+0]", "null:"], capture_output=True, text=True)
        self.assertEqual(r.stderr.strip(), "0", "pixels that differ from the screen")
        self.assertGreater(sum(1 for row in image.rows for p in row[320:] if p), 1000)  # the panels' text
        shot = self.s.screenshot("told.png")
        self.assertIn(WHITE, [self.s.pixel(shot, x, y) for y in range(4, 12) for x in range(4, 200, 3)])
        self.assertTrue(self.s.running())

    def test_f12_without_a_pictures_folder_uses_the_data_folder(self):
        data = os.path.join(self.s.workdir, "data")
        self.s.start(INPUTLOG, "--nosound", env={"XDG_DATA_HOME": data, "HOME": self.s.workdir})
        self.s.key("F12")
        self.wait_screenshot(os.path.join(data, "kiv5200", "inputlog-0001.png"))

    def test_f12_that_cannot_write_says_so_and_play_goes_on(self):
        # A file in the way of the folder makes the write fail.
        folder, env = self.pictures()
        with open(os.path.dirname(folder), "w") as f:
            f.write("not a folder")
        self.s.start(INPUTLOG, "--nosound", env=env)
        self.s.key("F12")
        self.s.wait_stderr(f"ERROR: could not write a screenshot in {folder}/")
        self.s.key("5")
        self.s.wait_colour(*TOP, KBCODE_14)


if __name__ == "__main__":
    unittest.main()
