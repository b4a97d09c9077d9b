"""The NMI-counting cartridge run for N frames: the vertical blanks and display-list
interrupts it counted in RAM, and the line counter each handler saw."""
import os
import subprocess
import tempfile
import unittest

KIV_BIN = os.environ["KIV_BIN"]
KIV_BUILD = os.environ["KIV_BUILD"]
BIOS = os.path.join(KIV_BUILD, "carts", "testbios.bin")
CART = os.path.join(KIV_BUILD, "carts", "nmicount.bin")


def run_frames(frames):
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "image.bin")
        subprocess.run([KIV_BIN, "--headless", "--bios", BIOS, "--frames", str(frames),
                        "--dump", dump, CART],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        with open(dump, "rb") as f:
            image = f.read()
    assert len(image) == 65536
    return image


def word(image, address):
    return image[address] | image[address + 1] << 8


class NmiCountTest(unittest.TestCase):
    # A run stops right after the N-th picture is presented: that vertical blank's NMI has
    # been entered but its handler has not run yet, so N - 1 VBIs are counted.
    def test_vertical_blanks(self):
        for frames in (1, 2, 10, 61):
            with self.subTest(frames=frames):
                image = run_frames(frames)
                self.assertEqual(word(image, 0x0600), frames - 1)
                if frames > 1:
                    self.assertEqual(image[0x0604], 248 // 2)

    # The first frame walks the display list from $0000, where the cartridge has none; from
    # the second on, each frame raises two DLIs, on rows 31 and 71, all before its VBI.
    def test_display_list_interrupts(self):
        for frames in (1, 2, 10, 61):
            with self.subTest(frames=frames):
                image = run_frames(frames)
                self.assertEqual(word(image, 0x0602), 2 * (frames - 1))
                if frames > 1:
                    self.assertEqual(image[0x0605], 2)
                    self.assertEqual(list(image[0x0608:0x060A]), [31 // 2, 71 // 2])


if __name__ == "__main__":
    unittest.main()
