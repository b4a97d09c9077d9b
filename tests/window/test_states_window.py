"""Saved states in the real window: F10 saves to the slot in the data folder with a
message on the picture, F11 brings the game back to it, Shift+F10 steps the slot, and a
held Backspace rewinds past a key press; a window started from a state names the
cartridge in its title.

The input-log cartridge shows KBCODE as the colour of the picture's top half."""
import os
import subprocess
import time
import unittest

from xharness import KIV_BUILD, Session

TOP = (100, 50)
KEY5_TOP = (0xC8 >> 2) * 255 // 63, (0x5F >> 2) * 255 // 63, (0x24 >> 2) * 255 // 63  # colour $14


WANTED_TITLE = "Kiv's 5200 Emulator V0.2a - inputlog.bin"


class StatesWindowTest(unittest.TestCase):
    def setUp(self):
        self.s = Session()
        self.data = os.path.join(self.s.workdir, "data")
        self.s.start(os.path.join(KIV_BUILD, "carts", "inputlog.bin"), "--nosound", env={"XDG_DATA_HOME": self.data})
        time.sleep(1.0)

    def tearDown(self):
        self.s.close()

    def top(self, name):
        return self.s.pixel(self.s.screenshot(name), *TOP)

    def message_lit(self, name):
        # The message in colour 15 at the top left, as F8's.
        shot = self.s.screenshot(name)
        return (255, 255, 255) in [self.s.pixel(shot, x, y) for y in range(4, 12) for x in range(4, 60)]

    def test_save_load_slots_and_rewind(self):
        before = self.top("start.png")
        self.assertNotEqual(before, KEY5_TOP)
        self.assertFalse(self.message_lit("no-message.png"))
        self.s.key("F10")
        self.s.wait_stderr("State 1 saved")
        self.assertTrue(self.message_lit("saved.png"))
        self.assertTrue(os.path.exists(os.path.join(self.data, "kiv5200", "inputlog-1.kivstate")))

        self.s.key("5")
        self.s.wait_colour(*TOP, KEY5_TOP)
        self.s.key("F11")
        self.s.wait_stderr("State 1 loaded")
        self.s.wait_colour(*TOP, before)

        # Shift is read at the next frame: held as a player holds it, not for a moment.
        self.s.xdotool("keydown", "Shift_L")
        time.sleep(0.1)
        self.s.xdotool("key", "F10")
        time.sleep(0.2)
        self.s.xdotool("keyup", "Shift_L")
        self.s.wait_stderr("State slot 2")
        self.s.key("F11")
        self.s.wait_stderr("State 2 is empty")

        self.s.key("5")
        self.s.wait_colour(*TOP, KEY5_TOP)
        time.sleep(1.0)
        self.s.xdotool("keydown", "BackSpace")
        try:
            self.s.wait_colour(*TOP, before, timeout=10)  # back before the key press
        finally:
            self.s.xdotool("keyup", "BackSpace")

    def test_a_window_started_from_a_state_names_its_cartridge_in_the_title(self):
        self.s.key("F10")
        self.s.wait_stderr("State 1 saved")
        state = os.path.join(self.data, "kiv5200", "inputlog-1.kivstate")
        self.s.kill()
        self.s.start("--load-state", state, "--nosound", env={"XDG_DATA_HOME": self.data})
        deadline = time.time() + 10
        while (title := subprocess.run(["xdotool", "getwindowname", self.s.window], env=self.s.env,
                                       capture_output=True, text=True).stdout.strip()) != WANTED_TITLE:
            self.assertLess(time.time(), deadline, title)
            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
