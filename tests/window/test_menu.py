"""The menu program in a real window: quitting, Esc, loading cartridges through the real
file selector, and the fatal loading errors with their messages and exit codes."""
import os
import shutil
import sys
import time
import unittest

from xharness import KIV_BUILD, Session

QUIT = (256, 142)
LOAD = (64, 142)
OK = (158, 142)


def cart(name):
    return os.path.join(KIV_BUILD, "carts", name)


class MenuTest(unittest.TestCase):
    def setUp(self):
        self.s = Session()

    def tearDown(self):
        self.s.close()

    def load_through_selector(self, filename, erase=0):
        """Load ROM, then the file name typed into the selector's path field; erase
        first removes that many characters (the selector starts at the last file)."""
        before = self.s.window_pixels()
        self.s.click(*LOAD)
        self.s.wait_change(before)  # the file selector is up
        for _ in range(erase):
            self.s.key("BackSpace", delay=0.05)
        self.s.type(filename)
        self.s.key("Return")

    def test_quit_exits_0(self):
        self.s.start()
        shot = self.s.screenshot("menu.png")
        self.assertEqual(self.s.window_size(), (320, 240))
        self.assertEqual(self.s.pixel(shot, 20, 40), (255, 255, 255))   # the box's frame, colour 15
        self.assertEqual(self.s.pixel(shot, 60, 80), (56, 56, 56))  # its fill, colour 2 ($393939 in 6 bits a channel)
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)
        self.assertIn("Joystick config loaded", self.s.stderr_lines())

    def test_esc_prints_exit_line_and_shows_menu_again(self):
        self.s.start()
        self.s.key("Escape")
        time.sleep(1.0)
        lines = [l for l in self.s.stderr_lines() if l.startswith("Exit ")]
        self.assertEqual(len(lines), 1)
        self.assertTrue(lines[0].startswith("Exit -1  controller flags: "), lines[0])
        self.assertTrue(self.s.running())
        shot = self.s.screenshot("menu-again.png")
        self.assertEqual(self.s.pixel(shot, 20, 40), (255, 255, 255))
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)

    def test_load_rom_loads_16k_then_32k_cartridge(self):
        shutil.copy(cart("cart16k.bin"), self.s.workdir)
        shutil.copy(cart("minimal.bin"), self.s.workdir)
        self.s.start()
        self.load_through_selector("cart16k.bin")
        self.s.wait_stderr("16k cart.")
        self.s.wait_stderr("Resetting 6502...")
        self.s.wait_window()  # the run's screen mode opened a new window
        self.s.key("Escape")  # ends the run; the menu comes back
        self.s.wait_window()
        self.s.wait_colour(20, 40, (255, 255, 255))
        self.load_through_selector("minimal.bin", erase=len("cart16k.bin"))
        self.s.wait_stderr("32k cart.")
        self.s.wait_window()
        err = self.s.stderr_lines()
        self.assertIn("File length: 16384", err)
        self.assertIn("File length: 32768", err)
        self.assertEqual(err.count("5200 ROM loaded."), 2)
        self.s.key("Escape")
        time.sleep(1.0)
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)

    def test_without_5200_bin_the_built_in_bios_runs(self):
        shutil.copy(cart("minimal.bin"), self.s.workdir)
        self.s.start(bios=False)
        self.assertIn("BIOS: the project's own, built in", self.s.stderr_lines())
        self.load_through_selector("minimal.bin")
        self.s.wait_stderr("32k cart.")
        self.s.wait_stderr("Resetting 6502...")
        self.s.wait_window()
        self.s.key("Escape")
        self.s.wait_window()
        self.s.wait_colour(20, 40, (255, 255, 255))
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)

    def test_load_rom_takes_a_car_file(self):
        data = bytes(range(256)) * 32
        header = b"CART" + (19).to_bytes(4, "big") + (sum(data)).to_bytes(4, "big") + bytes(4)
        with open(os.path.join(self.s.workdir, "game.car"), "wb") as f:
            f.write(header + data)
        self.s.start()
        self.load_through_selector("game.car")
        self.s.wait_stderr("8k cart.")
        self.s.wait_stderr("Resetting 6502...")
        self.s.wait_window()
        self.s.key("Escape")
        self.s.wait_window()
        self.s.wait_colour(20, 40, (255, 255, 255))
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)

    def test_bad_size_cartridge_exits_4(self):
        with open(os.path.join(self.s.workdir, "small.bin"), "wb") as f:
            f.write(bytes(8193))
        self.s.start()
        self.load_through_selector("small.bin")
        self.assertEqual(self.s.wait_exit(), 4)
        self.assertEqual(self.s.stdout_lines(), ["Cartridge size not 16k or 32k !!!"])
        err = self.s.stderr_lines()
        self.assertIn("File length: 8193", err)

    def test_cancelled_selector_exits_5(self):
        self.s.start()
        before = self.s.window_pixels()
        self.s.click(*LOAD)
        self.s.wait_change(before)
        self.s.key("Escape")
        self.assertEqual(self.s.wait_exit(), 5)

    def test_ok_before_any_cartridge_shows_an_alert_and_stays(self):
        self.s.start()
        before = self.s.window_pixels()
        self.s.click(*OK)
        self.s.wait_change(before)  # the alert
        self.assertTrue(self.s.running())
        self.s.screenshot("no-cart-alert.png")
        self.s.key("Return")
        time.sleep(0.8)
        self.assertTrue(self.s.running())
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
