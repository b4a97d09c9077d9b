"""The menu program in a real window: quitting, Esc, loading cartridges through the real
file selector, a cancelled or bad load that keeps the game, the selector in a deep folder,
the window's title and the radio buttons' labels."""
import os
import shutil
import subprocess
import sys
import time
import unittest

from xharness import KIV_BUILD, Session

QUIT = (256, 142)
LOAD = (64, 142)
OK = (158, 142)
TOP = (100, 50)
ALERT_FILL = (255, 203, 130)  # Allegro's dialog colour, as the console's palette has it
KBCODE_14 = tuple(((rgb >> 2) * 255 // 63) for rgb in (0xC8, 0x5F, 0x24))  # colour $14, 6 bits a channel
# The controller radio buttons: the centre of each circle, and a point on each label.
KEYBOARD_CIRCLE, JOYSTICK_CIRCLE, MOUSE_CIRCLE = (124, 62), (124, 72), (124, 82)
JOYSTICK_LABEL, MOUSE_LABEL = (160, 72), (150, 82)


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
        self.load_run_and_quit("minimal.bin", "32k cart.")

    def test_load_rom_takes_a_car_file(self):
        data = bytes(range(256)) * 32
        header = b"CART" + (19).to_bytes(4, "big") + (sum(data)).to_bytes(4, "big") + bytes(4)
        with open(os.path.join(self.s.workdir, "game.car"), "wb") as f:
            f.write(header + data)
        self.s.start()
        self.load_run_and_quit("game.car", "8k cart.")

    def load_run_and_quit(self, name, board_line):
        """Loads NAME through the selector, sees its board named and the game reset, goes
        back to the menu and quits."""
        self.load_through_selector(name)
        self.s.wait_stderr(board_line)
        self.s.wait_stderr("Resetting 6502...")
        self.s.wait_window()
        self.back_to_menu()
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)

    def start_game_and_mark_it(self):
        """Starts the input-log cartridge and presses 5: the top half turns to KBCODE $14,
        which a reset (the memory image cleared) would turn black again."""
        shutil.copy(cart("inputlog.bin"), self.s.workdir)
        self.s.start("inputlog.bin", "--nosound")
        self.s.key("5")
        self.s.wait_colour(*TOP, KBCODE_14)

    def back_to_menu(self):
        self.s.key("Escape")
        self.s.wait_window()
        self.s.wait_colour(20, 40, (255, 255, 255))

    def assert_game_goes_on(self, shot):
        self.s.click(*OK)
        self.s.wait_window()
        self.s.wait_colour(*TOP, KBCODE_14)
        self.s.screenshot(shot)
        self.assertEqual(self.s.stderr_lines().count("Resetting 6502..."), 1)
        self.assertTrue(self.s.running())

    def test_cancelled_selector_keeps_the_game(self):
        self.start_game_and_mark_it()
        self.back_to_menu()
        before = self.s.window_pixels()
        self.s.click(*LOAD)
        self.s.wait_change(before)
        self.s.key("Escape")
        self.s.wait_colour(20, 40, (255, 255, 255))  # the menu again, no exit
        self.assertTrue(self.s.running())
        self.assert_game_goes_on("after-cancel.png")

    def test_bad_cartridge_shows_an_alert_and_keeps_the_game(self):
        with open(os.path.join(self.s.workdir, "small.bin"), "wb") as f:
            f.write(bytes(8193))
        # file name, the line, the line after it (which the alert shows too) and their stream
        cases = [("small.bin", "Cartridge size not 16k or 32k !!!", "is 8193 bytes, not 4/8/16/32/40 KiB",
                  self.s.stdout_lines),
                 ("nothere.bin", "ERROR: Could not open cartridge - check if it's there!", "is not there",
                  self.s.stderr_lines)]
        self.start_game_and_mark_it()
        erase = len("inputlog.bin")
        told = {}
        for name, message, reason, stream in cases:
            with self.subTest(name=name):
                told[message] = told.get(message, 0) + 1
                self.back_to_menu()
                before = self.s.window_pixels()
                self.load_through_selector(name, erase=erase)
                self.s.wait_change(before)
                self.s.screenshot(f"alert-{name}.png")
                deadline = time.time() + 5
                while stream().count(message) < told[message] and time.time() < deadline:
                    time.sleep(0.1)
                self.assertEqual(stream().count(message), told[message])
                path = os.path.join(self.s.workdir, name)
                self.assertIn(f"kiv5200: cartridge {path} {reason}", stream())
                self.assertTrue(self.s.running())
                # The alert's button, then the menu; OK goes on with the same game.
                self.s.wait_region(ALERT_FILL, 100, 220, 110, 130)  # drawn: it reads keys from here on
                self.s.key("Return")
                self.s.wait_colour(20, 40, (255, 255, 255))
                self.assert_game_goes_on(f"after-{name}.png")
                erase = len(name)

    def test_selector_starts_in_a_deep_folder(self):
        # A current folder whose path is far longer than 127 characters.
        deep = os.path.join(self.s.workdir, *(["a-folder-with-a-long-name-" + str(i) for i in range(12)]))
        os.makedirs(deep)
        self.assertGreater(len(deep), 300)
        shutil.copy(cart("cart16k.bin"), deep)
        shutil.copy(cart("testbios.bin"), os.path.join(deep, "5200.bin"))
        with open(os.path.join(deep, "joy.ini"), "w") as f:
            f.write("[joystick]\njoytype = 0\n")
        self.s.workdir = deep
        self.s.start(bios=False, joy_ini=False)
        before = self.s.window_pixels()
        self.s.click(*LOAD)
        self.s.wait_change(before)
        self.s.screenshot("deep-selector.png")  # the folder's file in the list
        self.s.type("cart16k.bin")  # after the folder the selector starts in
        self.s.key("Return")
        self.s.wait_stderr("16k cart.")
        self.assertIn("Loading cartridge " + os.path.join(deep, "cart16k.bin") + " ...", self.s.stderr_lines())

    def test_window_title_names_the_cartridge(self):
        shutil.copy(cart("cart16k.bin"), self.s.workdir)
        self.s.start()
        self.assertEqual(self.title(), "Kiv's 5200 Emulator V0.2a")
        self.load_through_selector("cart16k.bin")
        self.s.wait_stderr("16k cart.")
        self.s.wait_window()
        self.assertEqual(self.title(), "Kiv's 5200 Emulator V0.2a - cart16k.bin")

    def title(self):
        r = subprocess.run(["xdotool", "getwindowname", self.s.wait_window()], env=self.s.env,
                           capture_output=True, text=True, check=True)
        return r.stdout.strip()

    def test_radio_labels_take_clicks(self):
        self.s.start()
        for label, circle, others in [(MOUSE_LABEL, MOUSE_CIRCLE, [KEYBOARD_CIRCLE, JOYSTICK_CIRCLE]),
                                      (JOYSTICK_LABEL, JOYSTICK_CIRCLE, [KEYBOARD_CIRCLE, MOUSE_CIRCLE])]:
            self.s.click(*label)
            shot = self.s.screenshot(f"label-{label[0]}-{label[1]}.png")
            self.assertEqual(self.s.pixel(shot, *circle), (255, 255, 255), label)
            for other in others:
                self.assertNotEqual(self.s.pixel(shot, *other), (255, 255, 255), label)
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)
        self.assertIn("Exit 15  controller flags: 0 2 0", self.s.stderr_lines())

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
