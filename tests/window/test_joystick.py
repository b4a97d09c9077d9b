"""Joystick calibration on a machine without a joystick, with the autodetected driver (none
found) and with Allegro's driver that reports none: no dialog at start-up, one line on
standard error, and the calibration from the menu with its messages held until a key."""
import os
import stat
import time
import unittest

from xharness import KIV_BUILD, Session

CALIBRATE = (256, 74)
QUIT = (256, 142)
WHITE = (255, 255, 255)
ALERT_FILL = (255, 203, 130)  # Allegro's dialog colour, as the console's palette has it
NO_JOYSTICK_LINE = "No joystick and no joy.ini: starting without calibration (Calibrate is in the menu)"


class JoystickTest(unittest.TestCase):
    def setUp(self):
        self.s = Session()

    def tearDown(self):
        self.s.close()

    def joy_ini(self):
        return self.s.joy_ini_path

    def wait_alert(self):
        """Until "Centre joystick." is drawn: the alert reads keys from then on."""
        self.s.wait_region(ALERT_FILL, 100, 220, 110, 130)

    def lit(self, shot, x0, x1, y0, y1):
        return any(self.s.pixel(shot, x, y) == WHITE for y in range(y0, y1) for x in range(x0, x1, 2))

    def test_no_joystick_starts_straight_into_the_menu_or_the_game(self):
        inputlog = os.path.join(KIV_BUILD, "carts", "inputlog.bin")
        # driver, command line, what shows without a key pressed: a point and its colour
        cases = [("autodetect", [], (20, 40), WHITE),                 # the menu's frame
                 ("none", [], (20, 40), WHITE),
                 ("autodetect", [inputlog, "--nosound"], (100, 180), (113, 129, 255))]  # the game: POT0 120
        for driver, args, point, colour in cases:
            with self.subTest(driver=driver, args=args):
                env = {"KIV_JOYSTICK_DRIVER": driver} if driver == "none" else {}
                self.s.start(*args, joy_ini=False, env=env)
                self.s.wait_colour(*point, colour)
                self.s.screenshot(f"start-{driver}-{len(args)}.png")
                err = self.s.stderr_lines()
                self.assertEqual([l for l in err if "oystick" in l], [NO_JOYSTICK_LINE])
                self.assertFalse(os.path.exists(self.joy_ini()))
                self.s.kill()

    def test_joy_ini_that_is_no_regular_file_is_told_and_the_menu_comes(self):
        # Told as what it is, not passed over as a missing file.
        os.mkfifo(self.joy_ini())
        self.s.start(joy_ini=False)
        self.s.wait_colour(20, 40, WHITE)
        err = self.s.stderr_lines()
        self.assertIn(f"kiv5200: cannot read {self.joy_ini()}: not a regular file; the calibration is not loaded", err)
        self.assertIn(NO_JOYSTICK_LINE, err)
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.joy_ini()).st_mode))

    def test_calibrate_from_the_menu_holds_its_message(self):
        self.s.start(joy_ini=False)
        self.s.wait_colour(20, 40, WHITE)  # a click before the menu is drawn is lost
        self.s.click(*CALIBRATE)
        self.wait_alert()
        self.s.key("Return")
        self.s.wait_stderr("Joystick error - not installed")
        time.sleep(1.5)
        shot = self.s.screenshot("held.png")
        self.assertTrue(self.lit(shot, 8, 240, 16, 24))    # "Joystick error - not installed"
        self.assertTrue(self.lit(shot, 8, 176, 224, 232))  # "Press a key to go on."
        lines = [l for l in self.s.stderr_lines() if l.startswith("Exit ")]
        self.assertTrue(lines and lines[0].startswith("Exit 12 "), lines)
        self.s.key("Return")
        self.s.wait_colour(20, 40, WHITE)
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)

    def test_driver_with_no_joystick_saves_joy_ini_from_the_menu_and_next_start_loads_it(self):
        env = {"KIV_JOYSTICK_DRIVER": "none"}
        self.s.start(joy_ini=False, env=env)
        self.s.wait_colour(20, 40, WHITE)
        self.s.click(*CALIBRATE)
        self.wait_alert()
        self.s.key("Return")
        deadline = time.time() + 10
        while not os.path.exists(self.joy_ini()):
            self.assertLess(time.time(), deadline, "joy.ini was never written")
            time.sleep(0.1)
        path = self.joy_ini()
        self.assertEqual([n for n in os.listdir(os.path.dirname(path)) if n.startswith("joy.ini.")], [])
        self.assertFalse(os.path.exists(os.path.join(self.s.workdir, "joy.ini")))
        time.sleep(1.5)
        shot = self.s.screenshot("saved.png")
        self.assertTrue(self.lit(shot, 8, 144, 208, 216))  # "Saved in joy.ini."
        self.assertTrue(self.lit(shot, 8, 176, 224, 232))
        self.s.key("Return")
        self.s.wait_colour(20, 40, WHITE)
        self.assertNotIn("Joystick error - not installed", self.s.stderr_lines())
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)
        self.s.start(joy_ini=False, env=env)
        self.assertIn("Joystick config loaded", self.s.stderr_lines())
        self.s.wait_colour(20, 40, WHITE)
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)

    def test_joy_ini_of_an_older_setup_is_read_from_the_current_folder_once(self):
        old = os.path.join(self.s.workdir, "joy.ini")
        self.s.make_joy_ini(old)
        self.s.start(joy_ini=False)
        self.s.wait_colour(20, 40, WHITE)
        err = self.s.stderr_lines()
        self.assertIn(f"joy.ini of the current folder kept now as {self.joy_ini()}", err)
        self.assertIn("Joystick config loaded", err)
        with open(self.joy_ini()) as f:
            self.assertIn("[joystick]", f.read())
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)
        self.s.start(joy_ini=False)
        err = self.s.stderr_lines()
        self.assertIn("Joystick config loaded", err)
        self.assertEqual([l for l in err if "current folder kept" in l], [])


if __name__ == "__main__":
    unittest.main()
