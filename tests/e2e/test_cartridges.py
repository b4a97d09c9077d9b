"""The cartridge boards through headless runs: each board's layout in the memory image from
a raw image and from a file with a "CART" header, the header's checksum, --cart-type, and
the 40K board switching its banks on reads and on writes (tests/carts/banks40k.s)."""
import os
import random
import unittest

from kivrun import cart, dump, headless, run

# board name: (size, header type, the line that names it)
BOARDS = {
    "4k": (4096, 20, "4k cart."),
    "8k": (8192, 19, "8k cart."),
    "16k-two-chip": (16384, 6, "16k cart."),
    "16k-one-chip": (16384, 16, "16k one-chip cart."),
    "32k": (32768, 4, "32k cart."),
    "40k": (40960, 7, "40k bank-switched cart."),
}


def window(board, data):
    """$4000-$BFFF as the board shows the image after a reset."""
    w = bytearray(0x8000)

    def put(address, chunk):
        w[address - 0x4000:address - 0x4000 + len(chunk)] = chunk

    if board == "4k":
        for a in range(0x8000, 0xC000, 0x1000):
            put(a, data)
    elif board == "8k":
        put(0x8000, data)
        put(0xA000, data)
    elif board == "16k-two-chip":
        put(0x6000, data)
        put(0xA000, data[0x2000:])
    elif board == "16k-one-chip":
        put(0x4000, data)
        put(0x8000, data)
    elif board == "32k":
        put(0x4000, data)
    elif board == "40k":
        put(0x4000, data[0x0000:0x1000])  # bank 0 of the first 16K
        put(0x5000, data[0x4000:0x5000])  # bank 0 of the next 16K
        put(0x8000, data[0x8000:])
        put(0xA000, data[0x8000:])
    return bytes(w)


def header(board_type, data, checksum=None):
    total = sum(data) & 0xFFFFFFFF if checksum is None else checksum
    return b"CART" + board_type.to_bytes(4, "big") + total.to_bytes(4, "big") + bytes(4) + data


class BoardsTest(unittest.TestCase):
    def setUp(self):
        self.dir = run("--version").workdir
        self.rng = random.Random(40960)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_each_board_raw_and_with_header(self):
        for board, (size, board_type, line) in BOARDS.items():
            data = bytes(self.rng.randrange(256) for _ in range(size))
            raw = self.write(board + ".bin", data)
            # A raw 16 KiB image of random bytes is a two-chip one; the other board is named.
            raw_args = ["--cart-type", board] if board == "16k-one-chip" else []
            for path, args in ((raw, raw_args), (self.write(board + ".car", header(board_type, data)), [])):
                with self.subTest(board=board, file=os.path.basename(path)):
                    r, image = dump(path, *args, "--cycles", "0", cwd=self.dir)
                    self.assertEqual(r.code, 0, r.stderr)
                    self.assertIn(line, r.stderr)
                    self.assertFalse(any("checksum" in l for l in r.stderr), r.stderr)
                    got = image[0x4000:0xC000]
                    want = window(board, data)
                    first = next((i for i in range(0x8000) if got[i] != want[i]), None)
                    self.assertIsNone(first, f"first difference at ${0x4000 + (first or 0):04X}")
                    self.assertEqual(image[0xBFFF], data[-1])  # the top of the window is the file's end

    def test_wrong_checksum_warns_and_loads(self):
        data = bytes(self.rng.randrange(256) for _ in range(8192))
        good = sum(data) & 0xFFFFFFFF
        path = self.write("badsum.car", header(19, data, checksum=good ^ 0x10000))
        r, image = dump(path, "--cycles", "0", cwd=self.dir)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertIn(f"Warning: cartridge checksum is {good:08X}, the header says {good ^ 0x10000:08X}; "
                      "loading it anyway", r.stderr)
        self.assertEqual(image[0x8000:0xA000], data)

    def test_cart_type_overrides_the_header_and_the_size_guess(self):
        data = bytes(self.rng.randrange(256) for _ in range(16384))
        path = self.write("two.car", header(6, data))
        r, image = dump(path, "--cart-type", "16k-one-chip", "--cycles", "0", cwd=self.dir)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertIn("--cart-type 16k-one-chip in place of the header's 16k-two-chip", r.stderr)
        self.assertEqual(image[0x4000:0xC000], window("16k-one-chip", data))

    def test_cart_type_that_does_not_fit_exits_4(self):
        path = self.write("eight.bin", bytes(8192))
        r = headless(path, "--cart-type", "16k-one-chip", "--cycles", "0", cwd=self.dir)
        self.assertEqual(r.code, 4)
        self.assertEqual(r.stdout, ["Cartridge of 8192 bytes does not fit --cart-type 16k-one-chip (16384 bytes)"])
        r = headless(path, "--cart-type", "64k", "--cycles", "0", cwd=self.dir)
        self.assertEqual(r.code, 64)
        self.assertIn("kiv5200: unknown cartridge type 64k", r.stderr)


class BankSwitchingTest(unittest.TestCase):
    def test_reads_and_writes_select_banks(self):
        r, image = dump(cart("banks40k.bin"), "--cycles", "20000")
        self.assertEqual(r.code, 0, r.stderr)
        self.assertIn("40k bank-switched cart.", r.stderr)
        self.assertEqual(image[0x0610], 0x40, "the cartridge finished")
        seen = list(image[0x0600:0x060C])
        self.assertEqual(seen, [
            0xA0, 0xB0,  # banks 0 and 0 after reset
            0xA3,        # LDA $4FF7 selected bank 1 and read bank 1's byte there (id + 2)
            0xA1,        # $4000 now shows bank 1
            0xA3,        # STA $4FF9 selected bank 3
            0xA3,        # JSR $4001 ran the code of bank 3: instruction fetch sees the bank
            0xB2,        # LDA $5FF8 selected bank 2 of the second window
            0xB0,        # STX $5FF6 selected its bank 0
            0xA3,        # the first window kept its bank
            0xA3,        # INC $4FF6 is a direct read-modify-write: no switch
            0xAD, 0xAD,  # the fixed 8K at $8000 and at $A000
        ])
        self.assertEqual(image[0x5000], 0xB0)  # the dump holds the banks the processor sees


if __name__ == "__main__":
    unittest.main()
