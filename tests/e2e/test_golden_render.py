"""Golden pictures of the renderer test cartridges: each cartridge runs headless on the test
BIOS for a fixed number of frames and its screenshot must match tests/golden/ pixel for
pixel (pixel indexes are console colour bytes). KIV_UPDATE_GOLDEN=1 rewrites the goldens."""
import os
import subprocess
import unittest

import png8
from scratch import scratch_dir

KIV_BIN = os.environ.get("KIV_BIN", "build/kiv5200")
KIV_BUILD = os.environ.get("KIV_BUILD", "build")
KIV_SOURCE = os.environ.get("KIV_SOURCE", ".")
GOLDEN = os.path.join(KIV_SOURCE, "tests", "golden")

# golden name, cartridge, frames
CASES = [
    ("allmodes", "allmodes", 3),
    ("finescroll", "finescroll", 3),
    ("pmgmove_f4", "pmgmove", 4),
    ("pmgmove_f40", "pmgmove", 40),
]


def screenshot(cart, frames, out):
    subprocess.run(
        [KIV_BIN, "--headless", "--bios", os.path.join(KIV_BUILD, "carts", "testbios.bin"),
         "--frames", str(frames), "--screenshot", out, os.path.join(KIV_BUILD, "carts", cart + ".bin")],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def differences(got, want, limit=8):
    found = []
    for y in range(min(got.height, want.height)):
        if got.rows[y] == want.rows[y]:
            continue
        for x in range(min(got.width, want.width)):
            if got.rows[y][x] != want.rows[y][x]:
                found.append(f"({x},{y}) ${got.rows[y][x]:02X} want ${want.rows[y][x]:02X}")
                if len(found) == limit:
                    return found
    return found


class GoldenRender(unittest.TestCase):
    def test_pictures_match_goldens(self):
        workdir = scratch_dir("kivgolden-")
        for name, cart, frames in CASES:
            with self.subTest(golden=name):
                out = os.path.join(workdir, name + ".png")
                screenshot(cart, frames, out)
                golden_path = os.path.join(GOLDEN, name + ".png")
                got, want = png8.against_golden(out, golden_path)
                self.assertEqual((got.width, got.height), (want.width, want.height))
                diff = differences(got, want)
                self.assertEqual(diff, [], f"{name}: picture in {out} differs from {golden_path}")


if __name__ == "__main__":
    unittest.main()
