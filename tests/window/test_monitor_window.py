"""The monitor in a real window: debug mode chosen in the menu opens the 640 x 480 screen
with the picture, the status panel and the listing in their places, and the commands s,
D, c and q work through real key events. The picture stays left of the status panel
during a run and shows at every prompt; typed lines take Backspace, Esc and Up; the key
that leaves a view acts as no command, and the keys after it are not lost."""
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
PANEL_LEFT = (320, 0, 64, 200)     # the status panel's columns that a 384-wide picture would cover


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
        return {box: region(self.s.env, png, box) for box in (PICTURE, STATUS, LISTING, PROMPT_ROW, PANEL_LEFT)}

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


    def open_monitor(self):
        shutil.copy(os.path.join(KIV_BUILD, "carts", "busyframes.bin"), self.s.workdir)
        self.s.start("--debug", "busyframes.bin")
        self.s.wait_stderr("Resetting 6502...")
        self.s.wait_window()
        time.sleep(1.0)
        self.assertEqual(self.s.window_size(), (640, 480))

    def test_picture_beside_the_panel_and_line_editing(self):
        self.open_monitor()
        self.s.type("ff")
        time.sleep(0.5)
        prompt = self.shot("prompt.png")
        self.assertGreater(lit(prompt[PICTURE]), 5000)

        # A long run: the frames keep coming, and the panel keeps its left columns.
        self.s.type("R")
        self.s.type("4000000")
        self.s.key("Return")
        time.sleep(1.5)
        running = self.shot("running.png")
        self.assertEqual(running[PANEL_LEFT], prompt[PANEL_LEFT])
        self.s.key("Escape")                           # the hot key ends the run, not the monitor
        time.sleep(0.5)
        after_run = self.shot("after-run.png")
        self.assertGreater(lit(after_run[PICTURE]), 5000)
        self.assertTrue(self.s.running())

        self.s.type("Vf800")
        self.s.key("Return")
        time.sleep(0.5)
        typed = self.shot("typed.png")
        self.s.key("space")
        time.sleep(0.5)
        self.s.type("Vf7")
        self.s.key("BackSpace")
        self.s.type("800")
        self.s.key("Return")
        time.sleep(0.5)
        edited = self.shot("edited.png")
        self.assertEqual(edited[LISTING], typed[LISTING])        # f7, Backspace, 800 is f800
        self.s.key("space")
        time.sleep(0.5)
        back = self.shot("back.png")
        self.s.type("V12")
        self.s.key("Escape")                           # abandons the line: no dump, no quit
        time.sleep(0.5)
        abandoned = self.shot("abandoned.png")
        self.assertEqual(abandoned[LISTING], back[LISTING])
        self.assertTrue(self.s.running())
        self.s.type("V")
        self.s.key("Up")
        self.s.key("Return")
        time.sleep(0.5)
        recalled = self.shot("recalled.png")
        self.assertEqual(recalled[LISTING], typed[LISTING])     # Up brought back f800

        # The key that leaves the view does nothing; the s typed right after it steps.
        self.s.xdotool("type", "--delay", "20", "xs")
        time.sleep(0.5)
        stepped = self.shot("stepped.png")
        self.assertNotEqual(stepped[STATUS], back[STATUS])
        self.assertNotEqual(stepped[LISTING], back[LISTING])

        self.s.type("q")
        time.sleep(1.0)
        self.assertTrue(self.s.running())              # back in the menu


if __name__ == "__main__":
    unittest.main()
