"""A signal ends the window program cleanly wherever it is: in play, in the menu, over an
alert and at the monitor's prompt half-way through a line. SIGINT, SIGTERM and SIGHUP end
it with 128 and the signal's number (never killed by a signal, never a core dump), with
the settings written as the menu's Quit writes them."""
import os
import shutil
import signal
import time
import unittest

from xharness import KIV_BUILD, Session

OK = (158, 142)
MOUSE = (124, 82)
WHITE = (255, 255, 255)


def in_play(s):
    """A game running; F8 moves the controller on, which only the menu's settings keep."""
    shutil.copy(os.path.join(KIV_BUILD, "carts", "inputlog.bin"), s.workdir)
    s.start("inputlog.bin")
    s.wait_stderr("Resetting 6502...")
    time.sleep(1.0)
    s.key("F8")
    time.sleep(1.5)  # its message is held for a second
    return {"controller": "joystick"}


def in_the_menu(s):
    """A choice clicked in the menu and not yet left."""
    s.start()
    s.click(*MOUSE)
    return {"controller": "mouse"}


def over_an_alert(s):
    s.start()
    before = s.window_pixels()
    s.click(*OK)  # no cartridge: "No cartridge is loaded."
    s.wait_change(before)
    return {}


def at_the_monitor(s):
    shutil.copy(os.path.join(KIV_BUILD, "carts", "busyframes.bin"), s.workdir)
    s.start("--debug", "busyframes.bin")
    s.wait_stderr("Resetting 6502...")
    s.wait_window()
    time.sleep(1.0)
    s.type("V12")  # a line begun
    time.sleep(0.3)
    return {}


class SignalTest(unittest.TestCase):
    def test_each_signal_ends_the_program_with_its_code_and_the_settings(self):
        cases = [(in_play, signal.SIGINT), (in_the_menu, signal.SIGTERM), (over_an_alert, signal.SIGHUP),
                 (at_the_monitor, signal.SIGINT)]
        for place, number in cases:
            with self.subTest(place=place.__name__, signal=number.name), Session() as s:
                expected = place(s)
                self.assertTrue(s.running())
                s.proc.send_signal(number)
                self.assertEqual(s.wait_exit(), 128 + number, s.stderr_lines()[-5:])
                saved = s.read_settings()
                for name, value in expected.items():
                    self.assertEqual(saved[name], value, name)
                self.assertFalse(os.path.exists(os.path.join(s.workdir, "core")))


if __name__ == "__main__":
    unittest.main()
