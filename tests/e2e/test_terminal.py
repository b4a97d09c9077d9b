"""What a run prints on the terminal: by default only what a player needs (the BIOS line,
the cartridge's board, warnings and errors), with --verbose every progress line and the
chips' oddities as well; a game that writes STIMER sixty times a second says nothing of it
by default."""
import os
import unittest

from kivrun import TEST_BIOS, cart, headless, run
from scratch import scratch_dir


def stimer_cart():
    """A 32K cartridge that writes $FF to STIMER in a loop: LDA #$FF, STA $E809, JMP $4002."""
    code = bytes([0xA9, 0xFF, 0x8D, 0x09, 0xE8, 0x4C, 0x02, 0x40])
    image = bytearray(32768)
    image[:len(code)] = code
    image[-2:] = (0x4000).to_bytes(2, "little")
    path = os.path.join(scratch_dir("kivterm-"), "stimer.bin")
    with open(path, "wb") as f:
        f.write(image)
    return path


class TerminalTest(unittest.TestCase):
    def test_a_run_says_only_what_a_player_needs_unless_verbose(self):
        quiet = headless(cart("minimal.bin"), "--frames", "5", verbose=False)
        self.assertEqual(quiet.code, 0)
        self.assertEqual(quiet.stderr, [f"BIOS: {TEST_BIOS}", "32k cart."])
        loud = headless(cart("minimal.bin"), "--frames", "5", verbose=True)
        for line in ("5200 ROM loaded.", "Initialising 6502 instructions...", "Resetting 6502...",
                     "Reset vector: F800    addrmask FFFF", "File length: 32768"):
            self.assertIn(line, loud.stderr)

    def test_the_chips_oddities_only_with_verbose(self):
        game = stimer_cart()
        quiet = headless(game, "--frames", "3", verbose=False)
        self.assertEqual(quiet.stderr, [f"BIOS: {TEST_BIOS}", "32k cart."])
        loud = headless(game, "--frames", "3", verbose=True)
        self.assertGreater(loud.stderr.count("STIMER write: FF"), 100)

    def test_warnings_and_errors_are_always_told(self):
        data = bytes(range(256)) * 32
        path = os.path.join(scratch_dir("kivterm-"), "bad.car")
        with open(path, "wb") as f:
            f.write(b"CART" + (19).to_bytes(4, "big") + (sum(data) + 1).to_bytes(4, "big") + bytes(4) + data)
        warned = headless(path, "--frames", "1", verbose=False)
        self.assertEqual(warned.stderr, [f"BIOS: {TEST_BIOS}",
                                         "Warning: cartridge checksum is 000FF000, the header says 000FF001; "
                                         "loading it anyway", "8k cart."])
        missing = headless("no-such.bin", verbose=False)
        self.assertEqual(missing.code, 2)
        self.assertEqual(missing.stderr[-2:], ["ERROR: Could not open cartridge - check if it's there!",
                                               "kiv5200: cartridge no-such.bin is not there"])


if __name__ == "__main__":
    unittest.main()
