"""The interrupt conventions of the project's BIOS (build/rom/kivbios.bin), each through a
cartridge of ours whose handlers have the console's usual form: a DLI on every row of the
picture for hundreds of frames (dliframe.s), and the keypad and break handlers
(biosirq.s), the break interrupt raised by the monitor and by the lower fire buttons of
the scripted input. Each cartridge writes its counts to RAM at $3F00, read from a memory
dump."""
import os
import unittest

import kivrun
from scratch import scratch_dir

BIOS = os.path.join(kivrun.KIV_BUILD, "rom", "kivbios.bin")
RESULTS = 0x3F00
ROWS = 240


def run_cart(name, frames, script="", debug=False):
    workdir = scratch_dir("kivirq-")
    args = ["--frames", str(frames)]
    if script:
        path = os.path.join(workdir, "input.txt")
        with open(path, "w") as f:
            f.write(script)
        args += ["--input", path]
    if debug:
        args.append("--debug")
    result, image = kivrun.dump(kivrun.cart(name), *args, bios=BIOS, cwd=workdir)
    assert result.code == 0, result.stderr
    return image[RESULTS:RESULTS + 0x20]


class DliOnEveryRow(unittest.TestCase):
    """VDSLST is entered with only the processor's return address and status on the stack."""

    @classmethod
    def setUpClass(cls):
        cls.r = run_cart("dliframe.bin", 300)

    def test_every_dli_of_every_frame_is_counted(self):
        r = self.r
        total = r[0] | r[1] << 8 | r[2] << 16
        frames = r[3] | r[4] << 8
        pending = r[6]
        self.assertGreaterEqual(frames, 290)
        self.assertEqual(r[5], 0, "frames without exactly one DLI a row")
        # The run stops at the last vertical blank, before its deferred handler ran.
        self.assertEqual(pending, ROWS)
        self.assertEqual(total, ROWS * frames + pending)

    def test_stack_and_registers_stay_put(self):
        r = self.r
        self.assertEqual(r[7], 0, "main loop saw A, X, Y or S changed")
        main_s = r[10]
        self.assertEqual(main_s, 0xFF)
        # return address, status, and the handler's own A and X
        self.assertEqual((r[8], r[9]), (main_s - 5, main_s - 5), "S in the DLI handler")


class IrqHandlers(unittest.TestCase):
    """SYSIRQ pushes only A; SYSKBD at $FD02 saves X and Y and passes the key on through
    VKYBDF; a break handler ends with PLA and RTI."""

    def check_clean(self, r):
        self.assertEqual(r[0x11], 0, "a handler found the stack other than the convention says")
        self.assertEqual(r[0x12], 0, "main loop saw A, X, Y or S changed")
        self.assertEqual(r[0x13], 0xFF)

    def test_keys_through_syskbd_reach_the_continuation_vector(self):
        # Space has no keypad code: an interrupt without a request, which must return cleanly.
        r = run_cart("biosirq.bin", 60, "20 press 5\n25 press ENTER\n30 press F5\n35 press SPACE\n")
        self.assertEqual(list(r[0:4]), [3, 5, 0x0C, 0x0B], "count, then keypad 5, Start and #")
        self.assertEqual(r[0x10], 0, "no break interrupt")
        self.check_clean(r)

    def test_break_handler_of_the_usual_form(self):
        # The monitor's B raises POKEY's break interrupt between two runs of the machine.
        r = run_cart("biosirq.bin", 60, "monitor R100000{ENTER}BR100000{ENTER}BR100000{ENTER}\n",
                     debug=True)
        self.assertEqual(r[0x10], 2, "break interrupts")
        self.assertEqual(r[0], 0, "no key")
        self.check_clean(r)

    def test_lower_fire_buttons_raise_the_break_interrupt(self):
        cases = [
            ("Alt", "10 down ALT\n12 up ALT\n", 1),
            ("AltGr", "10 down ALTGR\n11 up ALTGR\n", 1),
            ("joystick button 2", "10 joybutton2 down\n12 joybutton2 up\n", 1),
            ("right mouse button", "10 mousebutton2 down\n12 mousebutton2 up\n", 1),
            ("A, controller 2", "10 down A\n12 up A\n", 1),
            ("held for 30 frames", "10 down ALT\n40 up ALT\n", 1),
            ("pressed three times", "10 down A\n11 up A\n13 down A\n14 up A\n16 down A\n", 3),
            ("one held, then another", "10 down ALT\n12 mousebutton2 down\n14 up ALT\n"
                                       "16 mousebutton2 up\n", 1),
            ("the upper buttons", "10 down SPACE\n11 mousebutton down\n12 joybutton down\n"
                                  "13 down LCONTROL\n", 0),
        ]
        for name, script, breaks in cases:
            with self.subTest(name):
                r = run_cart("biosirq.bin", 50, script)
                self.assertEqual(r[0x10], breaks, "break interrupts")
                self.check_clean(r)


if __name__ == "__main__":
    unittest.main()
