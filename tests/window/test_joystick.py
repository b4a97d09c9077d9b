"""Joystick calibration at start-up and from the menu, on a machine without a joystick:
with the autodetected driver (none found) and with Allegro's driver that reports none."""
import os
import time
import unittest

from xharness import Session

CALIBRATE = (256, 74)
QUIT = (256, 142)


class JoystickTest(unittest.TestCase):
    def setUp(self):
        self.s = Session()

    def tearDown(self):
        self.s.close()

    def joy_ini(self):
        return os.path.join(self.s.workdir, "joy.ini")

    def test_no_joystick_found_goes_on_without_joy_ini(self):
        self.s.start(joy_ini=False)
        self.s.screenshot("centre.png")   # "Centre joystick." alert over the title
        self.s.key_until("Return", lambda: "Joystick error - not installed" in self.s.stderr_lines())
        time.sleep(0.5)
        self.assertTrue(self.s.running())
        self.assertFalse(os.path.exists(self.joy_ini()))
        shot = self.s.screenshot("menu.png")
        self.assertEqual(self.s.pixel(shot, 20, 40), (255, 255, 255))  # the menu came
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)

    def test_driver_with_no_joystick_saves_joy_ini_and_next_start_loads_it(self):
        self.s.start(joy_ini=False, env={"KIV_JOYSTICK_DRIVER": "none"})
        self.s.key_until("Return", lambda: os.path.exists(self.joy_ini()))
        path = self.s.wait_file("joy.ini")
        self.assertFalse(os.path.exists(path + ".tmp"))
        time.sleep(0.5)
        self.assertTrue(self.s.running())
        self.assertNotIn("Joystick error - not installed", self.s.stderr_lines())
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)
        self.s.start(joy_ini=False, env={"KIV_JOYSTICK_DRIVER": "none"})
        self.assertIn("Joystick config loaded", self.s.stderr_lines())
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)

    def test_calibrate_from_the_menu(self):
        self.s.start()  # joy.ini present: straight to the menu
        self.s.click(*CALIBRATE)
        self.s.key_until("Return", lambda: "Joystick error - not installed" in self.s.stderr_lines())
        time.sleep(0.8)
        lines = [l for l in self.s.stderr_lines() if l.startswith("Exit ")]
        self.assertTrue(lines and lines[0].startswith("Exit 12 "), lines)
        self.assertTrue(self.s.running())
        self.s.click(*QUIT)
        self.assertEqual(self.s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
