"""GTIA as the beam draws, in the accurate profile. Collisions (tests/carts/hitclr.s): two
players overlap on line 100 only, HITCLR is written early on line 98, and P1PL is read
late on every line of that frame. A background colour written mid-line
(tests/carts/midcolour.s) splits its line at the colour clock where the write lands."""
import unittest

import kivrun
import png8

PROBE = kivrun.cart("hitclr.bin")
MIDCOLOUR = kivrun.cart("midcolour.bin")


class Collisions(unittest.TestCase):
    def test_hitclr_mid_frame_then_the_overlap_sets_p1pl_on_its_line(self):
        result, image = kivrun.dump(PROBE, "--accurate", "--frames", "10")
        self.assertEqual(result.code, 0, result.stderr)
        self.assertEqual(image[0x3F00], 0xA5)
        p1pl = [b & 0x01 for b in image[0x3E00:0x3F00]]  # bit 0: player 1 met player 0
        self.assertEqual(p1pl[97], 1)  # the last frame's overlap, until HITCLR
        self.assertEqual(p1pl[98:100], [0, 0])
        self.assertEqual(p1pl[100:256], [1] * 156)


# A blank display line that begins no instruction: refresh takes cycles 25, 29, ... 57.
BLANK_LINE_CPU_CYCLES = [c for c in range(114) if not (25 <= c <= 57 and (c - 25) % 4 == 0)]


def write_cycle(cycles_before):
    """The beam cycle of the processor's cycle after `cycles_before` of them, counted from
    the first after WSYNC's release (cycle 105) on a blank line, into the next blank line."""
    free = [c for c in BLANK_LINE_CPU_CYCLES if c >= 105] + [114 + c for c in BLANK_LINE_CPU_CYCLES]
    return free[cycles_before] - 114


class MidLineColour(unittest.TestCase):
    def test_background_write_splits_its_line_at_its_colour_clock(self):
        result, _ = kivrun.dump(MIDCOLOUR, "--accurate", "--frames", "10", "--screenshot", "shot.png")
        self.assertEqual(result.code, 0, result.stderr)
        picture = png8.read(result.file("shot.png"))
        # Twenty NOPs and LDA #, then STA COLBK writes on its fourth cycle, on line 102:
        # colour clock 2 x cycle; picture x 0 is colour clock 48, two pixels a colour clock.
        cycle = write_cycle(20 * 2 + 2 + 3)
        x = 2 * (2 * cycle - 48)
        row = 102 - 8
        for y in range(row - 6, row):  # the lines before, of the same blank instruction
            self.assertEqual(set(picture.rows[y][:320]), {0x00}, y)
        self.assertEqual(set(picture.rows[row][:x]), {0x00})
        self.assertEqual(set(picture.rows[row][x:320]), {0x46}, (x, picture.rows[row][:320]))
        for y in (row + 1, row + 2, 200):  # the rest of the instruction and the lines after
            self.assertEqual(set(picture.rows[y][:320]), {0x46}, y)


if __name__ == "__main__":
    unittest.main()
