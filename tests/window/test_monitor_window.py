"""The monitor in a real window: debug mode chosen in the menu opens the 640 x 480 screen
with the picture, the status panel and the listing in their places, and the commands s,
D, c and q work through real key events."""
import os
import shutil
import subprocess
import time
import unittest

from xharness import KIV_BUILD, Session

LOAD = (64, 142)
QUIT = (256, 142)
DEBUG_RADIO = (27, 107)

PICTURE = (0, 0, 320, 240)         # the part of the picture that no panel covers
STATUS = (320, 0, 320, 240)
LISTING = (320, 240, 320, 240)
PROMPT_ROW = (320, 216, 320, 16)   # prompt and key echo at y 220


def region(env, png, box):
    """The raw RGB bytes of a box (x, y, w, h) of a screenshot."""
    x, y, w, h = box
    r = subprocess.run(["convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                       capture_output=True, check=True, env=env)
    return r.stdout


def lit(data):
    """How many pixels of a region are not black."""
    return sum(1 for i in range(0, len(data), 3) if data[i] or data[i + 1] or data[i + 2])


class MonitorWindowTest(unittest.TestCase):
    def setUp(self):
        self.s = Session()

    def tearDown(self):
        self.s.close()

    def shot(self, name):
        png = self.s.screenshot(name)
        return {box: region(self.s.env, png, box) for box in (PICTURE, STATUS, LISTING, PROMPT_ROW)}

    def test_debug_mode_from_the_menu_and_commands_through_real_keys(self):
        shutil.copy(os.path.join(KIV_BUILD, "carts", "busyframes.bin"), self.s.workdir)
        self.s.start()
        self.s.click(*DEBUG_RADIO)
        before = self.s.window_pixels()
        self.s.click(*LOAD)
        self.s.wait_change(before)  # the file selector is up
        self.s.type("busyframes.bin")
        self.s.key("Return")
        self.s.wait_stderr("Resetting 6502...")
        self.s.wait_window()  # debug mode opened a 640 x 480 window; it takes the keys
        time.sleep(1.0)
        self.assertEqual(self.s.window_size(), (640, 480))

        start = self.shot("monitor-start.png")
        self.assertGreater(lit(start[STATUS]), 2000)   # a full panel of text
        self.assertGreater(lit(start[LISTING]), 1000)  # twenty listing lines
        self.assertEqual(lit(start[PICTURE]), 0)       # no frame has run yet

        self.s.type("ff")                              # two frames: the game draws its screen
        time.sleep(0.5)
        frames = self.shot("monitor-frames.png")
        self.assertGreater(lit(frames[PICTURE]), 5000)

        self.s.type("s")
        time.sleep(0.5)
        stepped = self.shot("monitor-step.png")
        self.assertNotEqual(stepped[STATUS], frames[STATUS])     # PC and the counters moved
        self.assertNotEqual(stepped[LISTING], frames[LISTING])   # the listing follows PC

        self.s.type("Df800")
        self.s.key("Return")
        time.sleep(0.5)
        listed = self.shot("monitor-D.png")
        self.assertNotEqual(listed[LISTING], stepped[LISTING])
        self.assertGreater(lit(listed[PROMPT_ROW]), lit(stepped[PROMPT_ROW]))  # "D f800" echoed
        self.s.key("space")                            # leaves the view; acts as no command
        time.sleep(0.5)
        back = self.shot("monitor-back.png")
        self.assertEqual(back[LISTING], stepped[LISTING])

        self.s.type("c")
        self.s.wait_file("5200chrs.pcx")
        time.sleep(0.5)
        charset = self.shot("monitor-c.png")
        self.assertNotEqual(charset[PICTURE], back[PICTURE])     # the glyphs over the picture
        self.s.key("space")
        time.sleep(0.5)

        self.s.type("q")
        time.sleep(1.0)
        self.assertTrue(self.s.running())              # back in the menu
        self.s.screenshot("menu-after-monitor.png")
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
