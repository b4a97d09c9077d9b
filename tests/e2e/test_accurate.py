"""The two machine profiles from the command line: the accurate cartridge (see
tests/carts/accurate.s) in both, and the demo in both run twice for identical files."""
import os
import tempfile
import unittest
import wave

import kivrun

ACCURATE_CART = kivrun.cart("accurate.bin")
BIOS = os.path.join(kivrun.KIV_BUILD, "rom", "kivbios.bin")
DEMO = os.path.join(kivrun.KIV_BUILD, "rom", "demo.bin")
CYCLES_PER_FRAME = 29868
# The processor's cycles in a frame with the screen off: 262 lines of 114 less the 9 that
# memory refresh takes on each.
ACCURATE_CPU_CYCLES_PER_FRAME = 262 * 105
FIRE_OFTEN = "130 press ENTER\n" + "".join(f"{f} down SPACE\n{f + 2} up SPACE\n" for f in range(150, 300, 12))


def run_cart(*profile):
    workdir = tempfile.mkdtemp(prefix="kivacc-")
    wav = os.path.join(workdir, "out.wav")
    result, image = kivrun.dump(ACCURATE_CART, *profile, "--frames", "10", "--wav", wav, cwd=workdir)
    with wave.open(wav) as w:
        samples = w.readframes(w.getnframes())
    return result, image, samples


def run_demo(*profile):
    workdir = tempfile.mkdtemp(prefix="kivacc-")
    script = os.path.join(workdir, "input.txt")
    with open(script, "w") as f:
        f.write(FIRE_OFTEN)
    shot = os.path.join(workdir, "shot.png")
    result, image = kivrun.dump(DEMO, *profile, "--frames", "300", "--input", script, "--seed", "7",
                                "--screenshot", shot, bios=BIOS, cwd=workdir)
    with open(shot, "rb") as f:
        return result, image, f.read()


class Profiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standard = run_cart()
        cls.accurate = run_cart("--accurate")

    def test_both_runs_end_well(self):
        for result, _, _ in (self.standard, self.accurate):
            self.assertEqual(result.code, 0, result.stderr)

    def test_decimal_score_has_the_real_digits_only_when_accurate(self):
        self.assertEqual(self.standard[1][0x0401] << 8 | self.standard[1][0x0400], 0x0032)
        self.assertEqual(self.accurate[1][0x0401] << 8 | self.accurate[1][0x0400], 0x0198)

    def test_pokey_at_eb00_sounds_only_when_accurate(self):
        self.assertEqual(set(self.standard[2]), {128})
        self.assertGreater(len(set(self.accurate[2])), 1)

    def test_unmapped_reads_are_one_summary_line_when_accurate(self):
        # ORA reads the image in the standard profile, so only two of the three reads print.
        self.assertEqual([l for l in self.standard[0].stderr if l.startswith("Invalid read")],
                         ["Invalid read, address D500", "Invalid read, address C100"])
        self.assertFalse([l for l in self.accurate[0].stderr if l.startswith("Invalid read")])
        self.assertEqual([l for l in self.accurate[0].stderr if l.startswith("Unmapped reads")],
                         ["Unmapped reads: 3, the first at D500"])
        self.assertFalse([l for l in self.standard[0].stderr if l.startswith("Unmapped reads")])

    def test_timing_loop_runs_at_the_real_speed(self):
        # One pass is INC abs, BNE taken, CMP zp, BEQ taken: 6+2+3+2 cycles in the standard
        # model, 6+3+3+3 on the real part; a frame holds 29,868 (the real one 27,510 for the
        # processor) less the NMI's own.
        for (_, image, _), per_pass, frame in ((self.standard, 13, CYCLES_PER_FRAME),
                                               (self.accurate, 15, ACCURATE_CPU_CYCLES_PER_FRAME)):
            passes = image[0x0403] << 8 | image[0x0402]
            self.assertLessEqual(passes * per_pass, frame)
            self.assertGreater(passes * per_pass, frame - 100)

    def test_help_names_the_option(self):
        self.assertTrue(any("--accurate" in l for l in kivrun.run("--help").stdout))


class EveryCartridge(unittest.TestCase):
    def test_every_test_cartridge_runs_in_the_accurate_profile(self):
        carts = sorted(f for f in os.listdir(os.path.join(kivrun.KIV_BUILD, "carts"))
                       if f.endswith(".bin") and f != "testbios.bin")
        self.assertGreater(len(carts), 20)
        for name in carts:
            for bios in (kivrun.TEST_BIOS, BIOS):
                with self.subTest(cart=name, bios=os.path.basename(bios)):
                    result = kivrun.headless(kivrun.cart(name), "--accurate", "--frames", "150", bios=bios)
                    self.assertEqual(result.code, 0, result.stderr[-3:])


class Determinism(unittest.TestCase):
    def test_demo_repeats_exactly_in_both_profiles(self):
        for profile in ((), ("--accurate",)):
            with self.subTest(profile=profile):
                first, second = run_demo(*profile), run_demo(*profile)
                self.assertEqual(first[0].code, 0, first[0].stderr)
                self.assertEqual(first[1], second[1], "memory dumps differ")
                self.assertEqual(first[2], second[2], "pictures differ")


if __name__ == "__main__":
    unittest.main()
