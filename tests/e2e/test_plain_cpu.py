"""The run loop's shortcuts change nothing a run shows: every test cartridge (with the test
BIOS and with ours) and the demo with scripted play, in both machine profiles, give the
same memory dump, last picture, WAV and messages with and without --plain-cpu."""
import glob
import os
import shutil
import unittest
from concurrent.futures import ThreadPoolExecutor

import kivrun
from scratch import scratch_dir

OUR_BIOS = os.path.join(kivrun.KIV_BUILD, "rom", "kivbios.bin")
DEMO = os.path.join(kivrun.KIV_BUILD, "rom", "demo.bin")
FRAMES = "240"
PLAY = "100 press ENTER\n" + "".join(f"{f} down SPACE\n{f + 3} up SPACE\n{f + 5} press LEFT\n"
                                      for f in range(130, 240, 10))


def outputs(cart, bios, *extra):
    """The files and messages of one headless run, the folder's name taken out."""
    workdir = scratch_dir("kivplain-")
    script = os.path.join(workdir, "play.txt")
    with open(script, "w") as f:
        f.write(PLAY)
    r = kivrun.headless(cart, *extra, "--frames", FRAMES, "--seed", "3", "--input", script,
                        "--dump", "dump.bin", "--screenshot", "shot.png", "--wav", "sound.wav",
                        bios=bios, cwd=workdir)
    files = {}
    for name in ("dump.bin", "shot.png", "sound.wav"):
        with open(os.path.join(workdir, name), "rb") as f:
            files[name] = f.read()
    shutil.rmtree(workdir, ignore_errors=True)
    return r.code, r.stderr, files


class PlainCpu(unittest.TestCase):
    def test_every_cartridge_alike_with_and_without_the_shortcuts(self):
        carts = [c for c in sorted(glob.glob(kivrun.cart("*.bin"))) if not c.endswith("testbios.bin")]
        runs = [(c, b, p) for c in carts + [DEMO] for b in (kivrun.TEST_BIOS, OUR_BIOS)
                for p in ((), ("--accurate",))]

        def both(run):
            cart, bios, profile = run
            return outputs(cart, bios, *profile), outputs(cart, bios, *profile, "--plain-cpu")

        with ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(both, runs))
        for (cart, bios, profile), (fast, plain) in zip(runs, results):
            with self.subTest(cart=os.path.basename(cart), bios=os.path.basename(bios), profile=profile):
                self.assertEqual(fast[0], 0)
                self.assertEqual(fast[0], plain[0])
                self.assertEqual(fast[1], plain[1])
                for name in fast[2]:
                    self.assertTrue(fast[2][name] == plain[2][name], f"{name} differs")


if __name__ == "__main__":
    unittest.main()
