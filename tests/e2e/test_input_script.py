"""Scripted input end to end without a window: the input-log cartridge records the
controller registers once a frame and counts keypad interrupts, for keyboard, mouse and
joystick scripts."""
import os
import unittest

from kivrun import cart, dump, run

ROW = 0x1000
POT0, POT1, POT2, POT3, TRIG0, TRIG1, SKSTAT, KBCODE, IRQST, IRQS = range(10)


def rows(image, frames):
    return {n: image[ROW + 16 * n: ROW + 16 * n + 10] for n in range(1, frames + 1)}


class InputScriptTest(unittest.TestCase):
    def run_script(self, text, *args, frames=30):
        workdir = run("--version").workdir
        script = os.path.join(workdir, "input.txt")
        with open(script, "w") as f:
            f.write(text)
        r, image = dump(cart("inputlog.bin"), "--frames", str(frames), "--input", script, *args, cwd=workdir)
        self.assertEqual(r.code, 0, r.stderr)
        return rows(image, frames), image

    def test_keyboard_keys_sticks_and_triggers(self):
        log, image = self.run_script(
            "2 press 5\n"
            "5 down LEFT\n6 down RIGHT\n8 up LEFT\n9 up RIGHT\n"
            "10 down SPACE\n12 up SPACE\n"
            "14 down LCONTROL\n16 up LCONTROL\n"
            "18 down S\n18 down X\n20 up S\n20 up X\n"
            "22 down D\n22 down E\n23 up D\n23 up E\n"
            "26 press A\n")
        # The run stops right after the 30th picture: that frame's NMI has been entered but
        # its handler has not run yet.
        self.assertEqual(image[0x0700], 29)
        quiet = bytes([120, 120, 120, 120, 1, 1])
        self.assertEqual(log[1][:6], quiet)
        self.assertEqual(log[1][SKSTAT], 0x04)          # no key read yet
        # Frame 2: key 5 is keypad code 10, KBCODE $14, its request pending in IRQST bit 6;
        # the interrupt waits behind the vertical-blank NMI and is taken after its RTI.
        self.assertEqual((log[2][KBCODE], log[2][SKSTAT], log[2][IRQST] & 0x40), (0x14, 0x00, 0))
        self.assertEqual(log[2][IRQS], 0)
        self.assertEqual(log[3][IRQS], 1)
        self.assertEqual((image[0x0702], image[0x0703] & 0x40), (0x14, 0))
        self.assertEqual(log[5][POT0], 20)               # left
        self.assertEqual(log[7][POT0], 20)               # left wins over right
        self.assertEqual(log[8][POT0], 220)              # right alone
        self.assertEqual(log[9][POT0], 120)
        self.assertEqual((log[10][TRIG0], log[11][TRIG0], log[12][TRIG0]), (0, 0, 1))
        self.assertEqual((log[14][TRIG1], log[15][TRIG1], log[16][TRIG1]), (0, 0, 1))
        self.assertEqual((log[18][POT2], log[18][POT3]), (20, 220))
        self.assertEqual((log[22][POT2], log[22][POT3]), (220, 20))
        self.assertEqual((log[24][POT2], log[24][POT3]), (120, 120))
        # An unmapped key: SKSTAT shows no keypad key, KBCODE keeps its last code, and an
        # interrupt is still requested.
        self.assertEqual((log[26][SKSTAT], log[26][KBCODE]), (0x04, 0x14))
        self.assertEqual(log[27][IRQS], 2)

    def test_mouse_moves_the_stick_by_its_speed(self):
        log, _ = self.run_script("3 mouse 300 -240\n4 mouse -3 0\n6 mousebutton down\n7 mousebutton up\n",
                                 "--controller", "mouse", frames=8)
        self.assertEqual((log[3][POT0], log[3][POT1]), (227, 1))
        self.assertEqual((log[4][POT0], log[4][POT1]), (119, 120))
        self.assertEqual((log[5][POT0], log[5][POT1]), (120, 120))
        self.assertEqual((log[6][TRIG0], log[7][TRIG0]), (0, 1))

    def test_joystick_axes_and_button(self):
        log, _ = self.run_script("3 joy 128 -128\n4 joy 0 5\n5 joybutton down\n6 joybutton up\n",
                                 "--controller", "joystick", frames=7)
        self.assertEqual((log[3][POT0], log[3][POT1]), (227, 1))
        self.assertEqual((log[4][POT0], log[4][POT1]), (120, 125))
        self.assertEqual((log[5][TRIG0], log[6][TRIG0]), (0, 1))

    def test_keys_are_taken_one_a_frame_in_order(self):
        log, _ = self.run_script("4 press 1\n4 press 2\n4 press 3\n", frames=9)
        self.assertEqual([log[n][KBCODE] for n in (4, 5, 6)], [0x1E, 0x1C, 0x1A])
        self.assertEqual(log[8][IRQS], 3)

    def test_lines_out_of_frame_order(self):
        # Each frame's events in the order of their lines, wherever in the file they stand.
        shuffled, _ = self.run_script("6 press 2\n4 down LEFT\n6 press 3\n5 up LEFT\n4 press 1\n", frames=9)
        ordered, _ = self.run_script("4 down LEFT\n4 press 1\n5 up LEFT\n6 press 2\n6 press 3\n", frames=9)
        self.assertEqual(shuffled, ordered)
        self.assertEqual([shuffled[n][KBCODE] for n in (4, 6, 7)], [0x1E, 0x1C, 0x1A])
        self.assertEqual((shuffled[4][POT0], shuffled[5][POT0]), (20, 120))


if __name__ == "__main__":
    unittest.main()
