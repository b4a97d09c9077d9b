"""Collisions as the beam draws them, in the accurate profile (tests/carts/hitclr.s): two
players overlap on line 100 only, HITCLR is written early on line 98, and P1PL is read
late on every line of that frame."""
import unittest

import kivrun

PROBE = kivrun.cart("hitclr.bin")


class Collisions(unittest.TestCase):
    def test_hitclr_mid_frame_then_the_overlap_sets_p1pl_on_its_line(self):
        result, image = kivrun.dump(PROBE, "--accurate", "--frames", "10")
        self.assertEqual(result.code, 0, result.stderr)
        self.assertEqual(image[0x3F00], 0xA5)
        p1pl = [b & 0x01 for b in image[0x3E00:0x3F00]]  # bit 0: player 1 met player 0
        self.assertEqual(p1pl[97], 1)  # the last frame's overlap, until HITCLR
        self.assertEqual(p1pl[98:100], [0, 0])
        self.assertEqual(p1pl[100:256], [1] * 156)


if __name__ == "__main__":
    unittest.main()
