"""GTIA as the beam draws, in the accurate profile. Collisions (tests/carts/hitclr.s): two
players overlap on line 100 only, HITCLR is written early on line 98, and P1PL is read
late on every line of that frame. A background colour written mid-line
(tests/carts/midcolour.s) splits its line at the colour clock where the write lands. Players
moved, their graphics changed, HITCLR written and collisions read in the middle of a line
(tests/carts/midplayer.s) count from the colour clock where the access lands. A CHBASE write in
the middle of a text row (tests/carts/midchbase.s) counts from the first cell whose character
data ANTIC reads after it. CHACTL (tests/carts/chactl.s), set by a DLI before each character
row, blanks or inverts mode 2's characters of codes $80-$FF and turns every character mode's
glyphs upside down in the accurate profile; the standard profile ignores it. VDELAY
(tests/carts/vdelay.s) moves the players and missiles it chooses one line down at
double-line resolution in the accurate profile."""
import unittest

import kivrun
import png8

PROBE = kivrun.cart("hitclr.bin")
MIDCOLOUR = kivrun.cart("midcolour.bin")
MIDPLAYER = kivrun.cart("midplayer.bin")
MIDCHBASE = kivrun.cart("midchbase.bin")
CHACTL = kivrun.cart("chactl.bin")
VDELAY = kivrun.cart("vdelay.bin")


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


# A blank display line with player and missile DMA: the players' bytes at cycles 1-4, the
# missiles' at 113, refresh at 25, 29, ... 57, the instruction's byte at 0 on its first line.
def player_line_cpu_cycles(line):
    busy = {1, 2, 3, 4, 113} | {25 + 4 * k for k in range(9)}
    if (line - 8) % 8 == 0:
        busy.add(0)
    return [c for c in range(114) if c not in busy]


def access_clock(release_line, cycles_before):
    """(line, colour clock) of the processor's cycle after `cycles_before` of them, counted
    from the first after WSYNC's release (cycle 105) on `release_line`."""
    free = [(release_line, c) for c in player_line_cpu_cycles(release_line) if c >= 105]
    line = release_line
    while len(free) <= cycles_before:
        line += 1
        free += [(line, c) for c in player_line_cpu_cycles(line)]
    line, cycle = free[cycles_before]
    return line, 2 * cycle


def runs(row):
    """The row's runs of one colour other than the background (0): (first x, last x, colour)."""
    found, start = [], 0
    for x in range(1, len(row) + 1):
        if x == len(row) or row[x] != row[start]:
            if row[start]:
                found.append((start, x - 1, row[start]))
            start = x
    return found


def x_of(clock):
    return 2 * (clock - 48)


class MidLinePlayers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        result, cls.image = kivrun.dump(MIDPLAYER, "--accurate", "--frames", "10", "--screenshot", "shot.png")
        assert result.code == 0, result.stderr
        cls.picture = png8.read(result.file("shot.png"))

    def row(self, line):
        return runs(self.picture.rows[line - 8])

    def test_position_written_ahead_of_the_beam_shows_the_player_again(self):
        # Twenty-one NOPs and LDX #, then STX HPOSP0 writes on its fourth cycle.
        self.assertEqual(access_clock(101, 21 * 2 + 2 + 3), (102, 100))
        first, again = (x_of(0x40), x_of(0x40) + 15, 0x36), (x_of(0xA0), x_of(0xA0) + 15, 0x36)
        self.assertIn(first, self.row(101))
        self.assertNotIn(again, self.row(101))
        self.assertIn(first, self.row(102))
        self.assertIn(again, self.row(102))
        self.assertNotIn(first, self.row(103))
        self.assertIn(again, self.row(103))

    def test_graphics_written_inside_a_player_cut_it_at_that_colour_clock(self):
        line, clock = access_clock(103, 23 * 2 + 2 + 3)
        self.assertEqual(line, 104)
        self.assertTrue(0x60 < clock < 0x60 + 32, clock)  # inside player 1, four clocks a bit
        self.assertIn((x_of(0x60), x_of(0x60 + 32) - 1, 0x88), self.row(103))
        self.assertIn((x_of(0x60), x_of(clock) - 1, 0x88), self.row(104))
        self.assertFalse([r for r in self.row(105) if r[2] == 0x88])

    def test_collisions_latch_at_the_colour_clock_where_they_are_drawn(self):
        # Line 110: HITCLR, then P3PL read before and after players 2 and 3 meet (colour
        # clocks 80-87), P1PL before and after players 0 and 1 do (160-167).
        hitclr = access_clock(109, 13 * 2 + 3)
        reads = [access_clock(109, 13 * 2 + 4 + 3), access_clock(109, 13 * 2 + 4 + 4 + 3 + 7 * 2 + 3),
                 access_clock(109, 13 * 2 + 4 + 4 + 3 + 7 * 2 + 4 + 3 + 2 * 2 + 3)]
        self.assertEqual([hitclr] + reads, [(110, 52), (110, 62), (110, 118), (110, 140)])
        self.assertEqual(list(self.image[0x90:0x94]), [0, 0x04, 0, 0x01])

    def test_hitclr_mid_line_clears_only_what_was_drawn_before_it(self):
        self.assertEqual(access_clock(111, 25 * 2 + 3), (112, 118))  # between the two meetings
        self.assertEqual(list(self.image[0x94:0x96]), [0, 0x01])  # P3PL cleared, P1PL kept

    def test_background_written_among_players_keeps_them_over_it(self):
        line, clock = access_clock(113, 25 * 2 + 2 + 3)
        self.assertEqual((line, clock), (114, 120))
        players_2_3 = (x_of(0x50), x_of(0x50) + 15, 0x1A)
        players_0_1 = (x_of(0xA0), x_of(0xA0) + 15, 0x88)
        self.assertEqual(self.row(113), [players_2_3, players_0_1])
        self.assertEqual(self.row(114), [players_2_3, (x_of(clock), players_0_1[0] - 1, 0x46), players_0_1,
                                         (players_0_1[1] + 1, 319, 0x46)])  # the background's fill ends at 319
        self.assertEqual(self.row(115), [players_2_3, players_0_1])


def mode2_line_cpu_cycles():
    """A mode 2 line of normal width after its row's first: character data read at cycles
    21, 23, ... 99, and each refresh (25, 29, ... 57) on the next cycle free."""
    busy = {21 + 2 * k for k in range(40)}
    for request in range(25, 58, 4):
        busy.add(next(c for c in range(request, 114) if c not in busy))
    return [c for c in range(114) if c not in busy]


class MidLineCharacterSet(unittest.TestCase):
    def test_chbase_written_mid_row_counts_from_the_next_cell_read(self):
        result, _ = kivrun.dump(MIDCHBASE, "--accurate", "--frames", "10", "--screenshot", "shot.png")
        self.assertEqual(result.code, 0, result.stderr)
        picture = png8.read(result.file("shot.png"))
        # Eighteen NOPs and LDA # after the release on line 105, then STA CHBASE writes on
        # its fourth cycle, on line 106.
        free = [c for c in mode2_line_cpu_cycles() if c >= 105] + [114 + c for c in mode2_line_cpu_cycles()]
        cycle = free[18 * 2 + 2 + 3] - 114
        first_new = (cycle - 21) // 2 + 1  # the first cell whose data is read after the write
        self.assertEqual((cycle, first_new), (62, 21))
        solid = (0, 8 * first_new - 1, 0x0E)
        for line in (104, 105):
            self.assertEqual(runs(picture.rows[line - 8][:320]), [(0, 319, 0x0E)], line)
        self.assertEqual(runs(picture.rows[106 - 8][:320]), [solid])
        for line in (107, 111, 112, 119):  # the rest of the row, and the next row
            self.assertEqual(runs(picture.rows[line - 8][:320]), [], line)


def glyph_pixels(bits, width, colour):
    """A glyph byte's pixels, bit 7 leftmost, each `width` wide, over background 0."""
    return [colour if bits >> (7 - x // width) & 1 else 0 for x in range(8 * width)]


def character_row_pixels(chactl, row, mode6=False):
    """Cells 0 and 1 (codes $01 and $81) of the probe's character row, picture row `row` of
    it: character 1's glyph row r has bit r set."""
    bits = 1 << (row ^ 7 if chactl & 4 else row)
    if mode6:  # code bits 7-6 pick the colour: COLPF0 for $01, COLPF2 for $81
        return glyph_pixels(bits, 2, 0x46) + glyph_pixels(bits, 2, 0x88)
    high = bits & (0x00 if chactl & 1 else 0xFF)
    high ^= 0xFF if chactl & 2 else 0x00
    return glyph_pixels(bits, 1, 0x0E) + glyph_pixels(high, 1, 0x0E)


class CharacterControl(unittest.TestCase):
    ROWS = [0, 1, 2, 3, 4, 6]  # the mode 2 rows' CHACTL, from line 104; then mode 6 with 4

    def shot(self, *args):
        result, _ = kivrun.dump(CHACTL, *args, "--frames", "10", "--screenshot", "shot.png")
        self.assertEqual(result.code, 0, result.stderr)
        return png8.read(result.file("shot.png"))

    def check_rows(self, picture, mode2_chactl, mode6_chactl):
        for n, chactl in enumerate(mode2_chactl):
            for r in range(8):
                line = 104 + 8 * n + r
                self.assertEqual(list(picture.rows[line - 8][:16]), character_row_pixels(chactl, r), (chactl, line))
                self.assertEqual(set(picture.rows[line - 8][16:320]), {0}, line)
        for r in range(8):
            line = 152 + r
            self.assertEqual(list(picture.rows[line - 8][:32]), character_row_pixels(mode6_chactl, r, True), line)

    def test_accurate_profile_blanks_inverts_and_reflects_as_chactl_says(self):
        self.check_rows(self.shot("--accurate"), self.ROWS, 4)

    def test_standard_profile_always_inverts_codes_with_bit_7(self):
        self.check_rows(self.shot(), [2] * len(self.ROWS), 0)


class VerticalDelay(unittest.TestCase):
    # The probe's objects: (first x, last x, colour) of players 0 and 1, missiles 0 and 1.
    P0, P1, M0, M1 = (64, 79, 0x36), (128, 143, 0x88), (192, 195, 0x36), (224, 227, 0x88)

    def rows(self, *args):
        result, _ = kivrun.dump(VDELAY, *args, "--frames", "5", "--screenshot", "shot.png")
        self.assertEqual(result.code, 0, result.stderr)
        picture = png8.read(result.file("shot.png"))
        return {line: runs(picture.rows[line - 8][:320]) for line in range(99, 104)}

    def test_accurate_profile_delays_the_chosen_objects_by_one_line(self):
        self.assertEqual(self.rows("--accurate"), {
            99: [], 100: [self.P0, self.M1], 101: [self.P0, self.P1, self.M0, self.M1], 102: [self.P1, self.M0], 103: []})

    def test_standard_profile_ignores_vdelay(self):
        every = [self.P0, self.P1, self.M0, self.M1]
        self.assertEqual(self.rows(), {99: [], 100: every, 101: every, 102: [], 103: []})


if __name__ == "__main__":
    unittest.main()
