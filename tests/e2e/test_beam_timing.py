"""The accurate profile's beam against the console's documented timing, measured the way a
program measures it (tests/carts/beamprobe.s): the processor's cycles in a frame under
each kind of display, VCOUNT against WSYNC's release, VCOUNT over a frame, the DLI's line
and NMIST. The figures are the hardware's (the Hardware Manual's DMA rules and the
measured ANTIC timing), not this emulator's. A DMACTL write in the middle of a line
(tests/carts/middmactl.s) gives the processor the cycles ANTIC no longer takes after it."""
import unittest

import kivrun

PROBE = kivrun.cart("beamprobe.bin")
MIDDMACTL = kivrun.cart("middmactl.bin")

# The processor's cycles on one line, by the Hardware Manual's rule: 114 less a cycle for
# each DMA byte (1 for the instruction, 2 more for an LMS/JMP address, the playfield's
# bytes) less refresh (9, of which a line whose fetch fills the playfield window keeps 1,
# or 2 at narrow width), less 5 for players and missiles on every display line.
SCREEN_OFF = 105
MODE2_FIRST, MODE2_FIRST_LMS, MODE2_OTHER = 32, 30, 65
NARROW_FIRST, NARROW_FIRST_LMS, NARROW_OTHER = 47, 45, 114 - 32 - 9
MODEF_LINE, MODEF_LMS = 64, 62
MODE6_FIRST, MODE6_FIRST_LMS, MODE6_OTHER = 64, 62, 85
# Wide (48 bytes, or a normal-width line with HSCROL): the fetch fills the window, so one
# refresh is left on a row's first line, as at normal width.
WIDE_FIRST, WIDE_FIRST_LMS, WIDE_OTHER = 114 - 1 - 96 - 1, 114 - 3 - 96 - 1, 114 - 48 - 9
JVB_LINE = 114 - 3 - 9
PLAYERS_AND_MISSILES = 5
DISPLAY_LINES = 240
ROWS = 29  # rows of 8 lines from line 8, then the JVB on line 240 and 7 lines waiting
VBLANK_LINES = 22


def text_frame(first_lms, first, other):
    rows = first_lms + 7 * other + (ROWS - 1) * (first + 7 * other)
    return rows + JVB_LINE + 7 * SCREEN_OFF + VBLANK_LINES * SCREEN_OFF


EXPECTED_FRAME = [
    262 * SCREEN_OFF,
    text_frame(MODE2_FIRST_LMS, MODE2_FIRST, MODE2_OTHER),
    text_frame(MODE2_FIRST_LMS, MODE2_FIRST, MODE2_OTHER) - DISPLAY_LINES * PLAYERS_AND_MISSILES,
    # double-line players: the measured DMA on every line, not the manual's every other
    text_frame(MODE2_FIRST_LMS, MODE2_FIRST, MODE2_OTHER) - DISPLAY_LINES * PLAYERS_AND_MISSILES,
    text_frame(NARROW_FIRST_LMS, NARROW_FIRST, NARROW_OTHER),
    MODEF_LMS + 231 * MODEF_LINE + JVB_LINE + 7 * SCREEN_OFF + VBLANK_LINES * SCREEN_OFF,
    text_frame(MODE6_FIRST_LMS, MODE6_FIRST, MODE6_OTHER),
    text_frame(WIDE_FIRST_LMS, WIDE_FIRST, WIDE_OTHER),
    text_frame(WIDE_FIRST_LMS, WIDE_FIRST, WIDE_OTHER),
]
NAMES = ["screen off", "mode 2", "mode 2 with players", "mode 2 with double-line players", "mode 2 narrow",
         "mode F", "mode 6", "mode 2 with HSCROL", "mode 2 wide"]


def loop_cycles(passes):
    """The probe's loop: 14 cycles a pass, 4 more each time the low byte wraps."""
    return passes * 14 + 4 * (passes // 256)


class BeamTiming(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.result, cls.image = kivrun.dump(PROBE, "--accurate", "--frames", "40")

    def test_probe_ran_to_its_end(self):
        self.assertEqual(self.result.code, 0, self.result.stderr)
        self.assertEqual(self.image[0x3F3F], 0xA5)

    def test_processor_cycles_in_a_frame_under_each_display(self):
        passes = [self.image[0x3F00 + 2 * k] | self.image[0x3F01 + 2 * k] << 8 for k in range(len(NAMES))]
        # The same few dozen cycles of NMI and loop set-up fall outside the count each time.
        overhead = EXPECTED_FRAME[0] - loop_cycles(passes[0])
        self.assertTrue(0 < overhead < 80, overhead)
        for name, expected, n in zip(NAMES, EXPECTED_FRAME, passes):
            with self.subTest(name):
                self.assertLessEqual(abs(loop_cycles(n) + overhead - expected), 14, (loop_cycles(n) + overhead, expected))

    def test_vcount_steps_six_cycles_after_the_release(self):
        # The first instruction after WSYNC starts at cycle 105; LDA VCOUNT reads on its
        # fourth cycle, so after a delay of d it reads at 108 + d: from d = 3 on, cycle 111.
        self.assertEqual(list(self.image[0x3F20:0x3F26]), [0, 0, 1, 1, 1, 1])

    def test_vcount_over_a_frame_is_each_line_pair_twice(self):
        samples = list(self.image[0x3000:0x3106])
        self.assertEqual(max(samples), 130)
        self.assertEqual(sorted(samples), sorted(list(range(131)) * 2))

    def test_dli_of_the_fourth_instruction_comes_on_line_39(self):
        self.assertEqual(self.image[0x3F30], 19)

    def test_nmist_bits_with_and_without_nmien(self):
        self.assertEqual(self.image[0x3F31], 0x9F)  # the DLI's bit, the unused bits 1
        self.assertEqual(self.image[0x3F32], 0x5F)  # a VBI that NMIEN masked still sets its bit
        self.assertEqual(self.image[0x3F33], 0x1F)  # NMIRES clears both


def mode2_line_cpu_cycles():
    """A mode 2 line of normal width after its row's first: character data read at cycles
    21, 23, ... 99, and each refresh (25, 29, ... 57) on the next cycle free."""
    busy = {21 + 2 * k for k in range(40)}
    for request in range(25, 58, 4):
        busy.add(next(c for c in range(request, 114) if c not in busy))
    return [c for c in range(114) if c not in busy]


def no_playfield_line_cpu_cycles():
    return [c for c in range(114) if not (25 <= c <= 57 and (c - 25) % 4 == 0)]


def turns_until_vcount_steps(switched):
    """The probe's count: fourteen NOPs and LDA # after the release (cycle 105) on line 105,
    STA DMACTL on line 106, LDX #, then turns of INX, LDA VCOUNT (read on its fourth cycle),
    CMP, BEQ until the read is at or past cycle 111 of line 107. `switched`: the cycles after
    the write are those of a line without playfield DMA."""
    mode2 = mode2_line_cpu_cycles()
    cycles = [(105, c) for c in mode2 if c >= 105] + [(106, c) for c in mode2]
    write = cycles[14 * 2 + 2 + 3]
    if switched:
        cycles = [c for c in cycles if c <= write] + [(106, c) for c in no_playfield_line_cpu_cycles() if c > write[1]]
    cycles += [(line, c) for line in (107, 108) for c in no_playfield_line_cpu_cycles()]
    at, turns = cycles.index(write) + 1 + 2, 0
    while True:
        at += 2
        turns += 1
        if cycles[at + 3] >= (107, 111):
            return write, turns
        at += 4 + 2 + 3


class MidLineDmactl(unittest.TestCase):
    def test_playfield_dma_switched_off_mid_line_frees_the_rest_of_its_cycles(self):
        result, image = kivrun.dump(MIDDMACTL, "--accurate", "--frames", "10")
        self.assertEqual(result.code, 0, result.stderr)
        write, turns = turns_until_vcount_steps(True)
        self.assertEqual(write, (106, 32))
        self.assertNotEqual(turns, turns_until_vcount_steps(False)[1])  # the probe tells them apart
        self.assertEqual(image[0x90], turns)


if __name__ == "__main__":
    unittest.main()
