"""The core library alone (tests/core/core_only.cpp, linked with kivcore only) runs the demo
from memory for 600 frames; its picture must be the headless program's screenshot of the
same frames, pixel for pixel."""
import os
import subprocess
import unittest

import png8
from scratch import scratch_dir

KIV_BIN = os.environ.get("KIV_BIN", "build/kiv5200")
KIV_BUILD = os.environ.get("KIV_BUILD", "build")
DEMO = os.path.join(KIV_BUILD, "rom", "demo.bin")


class CoreOnlyTest(unittest.TestCase):
    def test_core_alone_draws_the_headless_programs_picture(self):
        folder = scratch_dir("kivcore-")  # no 5200.bin here: both take the built-in BIOS
        shot = os.path.join(folder, "shot.png")
        raw = os.path.join(folder, "core.raw")
        subprocess.run([KIV_BIN, "--headless", "--frames", "600", "--screenshot", shot, DEMO], cwd=folder,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        subprocess.run([os.path.join(KIV_BUILD, "tests", "kiv_core_only"), DEMO, raw], cwd=folder,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        image = png8.read(shot)
        with open(raw, "rb") as f:
            rows = f.read()
        self.assertEqual((image.width, image.height), (384, 240))
        self.assertEqual(len(rows), 384 * 240)
        self.assertGreater(len(set(rows)), 3)  # a picture, not a cleared frame
        for y in range(240):
            self.assertEqual(bytes(image.rows[y]), rows[y * 384:(y + 1) * 384], f"row {y}")


if __name__ == "__main__":
    unittest.main()
