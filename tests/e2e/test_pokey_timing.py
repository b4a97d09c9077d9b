"""The accurate profile's POKEY against the chip's documented behaviour, measured by a
program (tests/carts/pokeyprobe.s): timer IRQs counted over ten frames, the pot scan
through ALLPOT and POT0 line by line, and RANDOM read twice four cycles apart."""
import unittest

import kivrun

PROBE = kivrun.cart("pokeyprobe.bin")
TEN_FRAMES = 10 * 262 * 114  # 298,680 machine cycles


class PokeyTiming(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.result, cls.image = kivrun.dump(PROBE, "--accurate", "--frames", "80")

    def test_probe_ran_to_its_end(self):
        self.assertEqual(self.result.code, 0, self.result.stderr)
        self.assertEqual(self.image[0x3F40], 0xA5)

    def test_timer_irqs_in_ten_frames(self):
        # A timer underflows every N clocks: AUDF+1 on 64 kHz (28 cycles) or 15 kHz (114),
        # AUDF+4 alone on 1.79 MHz, AUDF+7 for a joined pair on 1.79 MHz; timer 1 of a joined
        # pair underflows with the pair (not every 256 counts of its low byte).
        cases = [("timer 1, 64 kHz, AUDF1 99", 28 * 100), ("timer 1, 15 kHz, AUDF1 9", 114 * 10),
                 ("timer 1, 1.79 MHz, AUDF1 100", 104), ("timer 2, channels 1+2 at 1.79 MHz, 999", 1006),
                 ("timer 4, 64 kHz, AUDF4 99", 28 * 100), ("timer 1, channels 1+2 at 1.79 MHz, 999", 1006)]
        for k, (name, period) in enumerate(cases):
            with self.subTest(name):
                count = self.image[0x3F00 + 2 * k] | self.image[0x3F01 + 2 * k] << 8
                self.assertIn(count, (TEN_FRAMES // period - 1, TEN_FRAMES // period), count)

    def test_allpot_bits_clear_as_each_pot_count_is_reached(self):
        allpot = list(self.image[0x3E00:0x3EE6])
        pot0 = list(self.image[0x3D00:0x3DE6])
        final = list(self.image[0x3F10:0x3F14])
        self.assertTrue(0 < final[0] < 228, final)
        # POT0 counts one a line up to its value, and holds it. Each line's POT0 is read on
        # the line after its ALLPOT (the store between them ends past cycle 113).
        first = pot0[0] - 1
        self.assertLessEqual(first, 2)
        self.assertEqual(pot0, [min(first + 1 + k, final[0]) for k in range(len(pot0))])
        for pot in range(4):
            with self.subTest(pot=pot):
                done = [not (bits >> pot) & 1 for bits in allpot]
                cleared = done.index(True)
                self.assertTrue(all(done[cleared:]))  # it stays valid
                self.assertEqual(cleared - (final[0] - first), final[pot] - final[0])
        # The two controllers that are not plugged in never finish.
        self.assertTrue(all(bits & 0xF0 == 0xF0 for bits in allpot))

    def test_fast_scan_is_done_within_two_lines(self):
        self.assertEqual(self.image[0x3F14], 0xF0)

    def test_random_read_four_cycles_later_is_shifted_by_four(self):
        for base, name in ((0x3F20, "17-bit"), (0x3F30, "9-bit")):
            with self.subTest(name):
                first, second = self.image[base:base + 8], self.image[base + 8:base + 16]
                self.assertEqual([b >> 4 for b in second], [a & 0x0F for a in first])
                self.assertGreater(len(set(first)), 4)


if __name__ == "__main__":
    unittest.main()
