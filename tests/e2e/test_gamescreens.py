"""The game-screens cartridge: a mode 6 status line, a scrolled mode 4 map with an LMS on
every line, a mode A field and four moving players. In each profile its picture at frame
100 on the test BIOS must match tests/golden/ pixel for pixel (KIV_UPDATE_GOLDEN=1
rewrites the goldens), our BIOS, which starts it a few frames later, must come to the
same picture, and every frame's picture must differ from the one before in the status
line and the map, and in the field within two frames (it scrolls every other frame)."""
import os
import subprocess
import unittest

import png8
from scratch import scratch_dir

KIV_BIN = os.environ.get("KIV_BIN", "build/kiv5200")
KIV_BUILD = os.environ.get("KIV_BUILD", "build")
KIV_SOURCE = os.environ.get("KIV_SOURCE", ".")
GOLDEN = os.path.join(KIV_SOURCE, "tests", "golden")
CART = os.path.join(KIV_BUILD, "carts", "gamescreens.bin")
TEST_BIOS = os.path.join(KIV_BUILD, "carts", "testbios.bin")
OUR_BIOS = os.path.join(KIV_BUILD, "rom", "kivbios.bin")
FRAME = 100
# Picture rows of each area: the status line, the map, the field.
AREAS = {"status": range(24, 32), "map": range(40, 136), "field": range(136, 184)}
PROFILES = {"standard": [], "accurate": ["--accurate"]}


class GameScreens(unittest.TestCase):
    def setUp(self):
        self.workdir = scratch_dir("kivgamescreens-")

    def picture(self, bios, profile, frames):
        out = os.path.join(self.workdir, f"{os.path.basename(bios)}.{profile}.{frames}.png")
        subprocess.run([KIV_BIN, "--headless", "--bios", bios, *PROFILES[profile], "--frames", str(frames),
                        "--screenshot", out, CART],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        return out

    def test_picture_matches_golden_in_both_profiles(self):
        for profile in PROFILES:
            with self.subTest(profile=profile):
                shot = self.picture(TEST_BIOS, profile, FRAME)
                golden_path = os.path.join(GOLDEN, f"gamescreens_{profile}.png")
                got, want = png8.against_golden(shot, golden_path)
                self.assertEqual(got.rows, want.rows, f"{shot} differs from {golden_path}")

    def test_our_bios_comes_to_the_same_picture(self):
        for profile in PROFILES:
            with self.subTest(profile=profile):
                want = png8.read(self.picture(TEST_BIOS, profile, FRAME)).rows
                later = [f for f in range(FRAME, FRAME + 13)
                         if png8.read(self.picture(OUR_BIOS, profile, f)).rows == want]
                self.assertEqual(len(later), 1, f"frames {FRAME}-{FRAME + 12} on our BIOS showing frame {FRAME}'s picture")

    def test_every_frame_moves(self):
        for profile in PROFILES:
            rows = [png8.read(self.picture(TEST_BIOS, profile, FRAME + n)).rows for n in range(4)]
            for n in range(3):
                for area in ("status", "map"):
                    with self.subTest(profile=profile, frame=FRAME + n + 1, area=area):
                        self.assertNotEqual([rows[n][y] for y in AREAS[area]], [rows[n + 1][y] for y in AREAS[area]])
            for n in range(2):
                with self.subTest(profile=profile, frame=FRAME + n + 2, area="field"):
                    field = AREAS["field"]
                    self.assertNotEqual([rows[n][y] for y in field], [rows[n + 2][y] for y in field])


if __name__ == "__main__":
    unittest.main()
