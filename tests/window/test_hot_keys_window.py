"""The hot keys during play in a real window: their messages are drawn over the running game
at the picture's scale and stop nothing, and F9 fast-forwards at the rate the settings
choose, with the rate shown by the frame counter."""
import os
import re
import time
import unittest

from xharness import KIV_BUILD, Session

INPUTLOG = os.path.join(KIV_BUILD, "carts", "inputlog.bin")
TOP = (100, 50)
WHITE = (255, 255, 255)
KBCODE_14 = tuple(((rgb >> 2) * 255 // 63) for rgb in (0xC8, 0x5F, 0x24))  # colour $14, 6 bits a channel
CONSOLE_RATE = 59.92


class HotKeysTest(unittest.TestCase):
    def setUp(self):
        self.s = Session()

    def tearDown(self):
        self.s.close()

    def run_rate(self):
        """Esc, then the run's frames a second from its end-of-run line."""
        self.s.key("Escape")
        deadline = time.time() + 10
        while not (lines := [l for l in self.s.stderr_lines() if l.startswith("Run ended")]):
            self.assertLess(time.time(), deadline, "the run never ended")
            time.sleep(0.1)
        return float(re.search(r"\(([\d.]+) frames/s\)", lines[0]).group(1))

    def test_messages_lie_over_the_running_game_at_its_scale(self):
        self.s.write_settings("scale = 2\n")
        self.s.start(INPUTLOG, "--nosound")
        self.s.key("F8", delay=0)
        # The message, doubled with the picture: its 8 rows are 16 on the screen.
        self.s.wait_region(WHITE, 8, 120, 8, 24)
        # The game takes a key while the message stands.
        self.s.key("5", delay=0)
        self.s.wait_colour(TOP[0] * 2, TOP[1] * 2, KBCODE_14, timeout=1.5)
        self.assertTrue(self.s.region_shows(WHITE, 8, 120, 8, 24), "the message went with the key")
        # Three more hot keys stop nothing: the run keeps the console's pace throughout.
        for name in ("F8", "F8", "F7", "F12"):
            self.s.key(name, delay=0.3)
        time.sleep(1.0)
        self.assertGreater(self.run_rate(), CONSOLE_RATE * 0.85)

    def test_f9_fast_forwards_at_the_rate_the_settings_choose(self):
        # rate in the settings, (lowest, highest) frames a second over a run that spends all
        # but its first moments fast-forwarding
        cases = [("2", 1.3, 2.02), ("8", 3.0, 8.05), ("unlimited", 12.0, None)]
        for rate, low, high in cases:
            with self.subTest(rate=rate):
                with Session() as s:
                    self.s, mine = s, self.s
                    try:
                        s.write_settings(f"scale = 1\nfast_forward = {rate}\n")
                        s.start(INPUTLOG, "--nosound")
                        s.key("F9", delay=0)
                        # The counter shows the rate before the figure, left of its usual place.
                        s.wait_region(WHITE, 240, 290, 0, 8)
                        time.sleep(4)
                        frames_a_second = self.run_rate()
                        self.assertGreater(frames_a_second, CONSOLE_RATE * low)
                        if high:
                            self.assertLess(frames_a_second, CONSOLE_RATE * high)
                    finally:
                        self.s = mine

    def test_f9_held_fast_forwards_only_while_it_is_down(self):
        self.s.write_settings("scale = 1\nfast_forward_key = hold\nfast_forward = 8\n")
        self.s.start(INPUTLOG, "--nosound")
        self.s.xdotool("keydown", "F9")
        self.s.wait_region(WHITE, 240, 290, 0, 8)
        self.s.xdotool("keyup", "F9")
        self.s.wait_region(WHITE, 240, 290, 0, 8, shown=False)


if __name__ == "__main__":
    unittest.main()
