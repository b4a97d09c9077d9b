"""The demo cartridge (build/rom/demo.bin) on the project's BIOS, headless with scripted
input: the title, the game after Start, a stick movement with a shot, an alien blown up by
a shot, the ship bouncing off a rock, all against golden pictures (pixel indexes are
console colour bytes), and the notes of keypad keys measured in the WAV output.
KIV_UPDATE_GOLDEN=1 rewrites the goldens."""
import os
import unittest
import wave

import kivrun
import png8
from scratch import scratch_dir

BIOS = os.path.join(kivrun.KIV_BUILD, "rom", "kivbios.bin")
DEMO = os.path.join(kivrun.KIV_BUILD, "rom", "demo.bin")
GOLDEN = os.path.join(kivrun.KIV_SOURCE, "tests", "golden")
RATE = 21280
BLOCK = 2048

# demo variables in page zero (rom/demo.s)
SHIP_X, SHIP_Y, FLASH, SCORE, ALIEN_BOOM = 0x83, 0x84, 0x98, 0x94, 0x90

START = "130 press ENTER\n"
FIRE_OFTEN = START + "".join(f"{f} down SPACE\n{f + 2} up SPACE\n" for f in range(150, 400, 12))

# golden name, frames, input script
CASES = [
    ("demo_title", 200, ""),
    ("demo_game", 170, START),
    ("demo_stick", 165, START + "140 down RIGHT\n140 down UP\n150 up UP\n160 up RIGHT\n"
                                "161 down SPACE\n162 up SPACE\n"),
    ("demo_hit", 368, FIRE_OFTEN),
    ("demo_bump", 160, START + "140 down LEFT\n140 down UP\n146 up LEFT\n"),
]


def run_demo(frames, script, *extra):
    workdir = scratch_dir("kivdemo-")
    args = ["--frames", str(frames), "--screenshot", os.path.join(workdir, "shot.png"), *extra]
    if script:
        path = os.path.join(workdir, "input.txt")
        with open(path, "w") as f:
            f.write(script)
        args += ["--input", path]
    result, image = kivrun.dump(DEMO, *args, bios=BIOS, cwd=workdir)
    return result, image, os.path.join(workdir, "shot.png")


class DemoPictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runs = {name: run_demo(frames, script) for name, frames, script in CASES}

    def test_pictures_match_goldens(self):
        for name, _, _ in CASES:
            with self.subTest(golden=name):
                result, _, shot = self.runs[name]
                self.assertEqual(result.code, 0, result.stderr)
                golden = os.path.join(GOLDEN, name + ".png")
                got, want = png8.against_golden(shot, golden)
                self.assertEqual(got.rows, want.rows, f"{shot} differs from {golden}")

    def test_stick_moves_the_ship(self):
        image = self.runs["demo_stick"][1]
        # 20 frames of right and 10 of up, 2 steps a frame, from the start at 124, 188
        self.assertEqual((image[SHIP_X], image[SHIP_Y]), (164, 168))

    def test_shot_alien_scores_and_explodes(self):
        image = self.runs["demo_hit"][1]
        self.assertEqual(list(image[SCORE:SCORE + 4]), [0, 0, 1, 0])
        self.assertGreater(max(image[ALIEN_BOOM:ALIEN_BOOM + 2]), 0)

    def test_rock_bounces_the_ship_and_flashes_the_field(self):
        _, image, shot = self.runs["demo_bump"]
        self.assertGreater(image[FLASH], 0)
        picture = png8.read(shot)
        self.assertEqual(picture.pixel(8, 40), 0x34, "field background red")
        game = png8.read(self.runs["demo_game"][2])
        self.assertEqual(game.pixel(8, 40), 0x82, "field background blue without a bump")


def tone_blocks(samples):
    """(block index, Hz) for each block whose rising crossings are evenly spaced."""
    found = []
    for b in range(len(samples) // BLOCK):
        block = samples[b * BLOCK:(b + 1) * BLOCK]
        edges = [i for i in range(1, len(block)) if block[i - 1] < 128 <= block[i]]
        gaps = [y - x for x, y in zip(edges, edges[1:])]
        if len(gaps) >= 4 and max(gaps) - min(gaps) <= 1:
            found.append((b, round(RATE * len(gaps) / (edges[-1] - edges[0]))))
    return found


class DemoSound(unittest.TestCase):
    def test_start_jingle_and_keypad_notes(self):
        workdir = scratch_dir("kivdemo-")
        wav = os.path.join(workdir, "demo.wav")
        script = START + "160 press 5\n200 press 1\n"
        result, _, _ = run_demo(240, script, "--wav", wav)
        self.assertEqual(result.code, 0, result.stderr)
        with wave.open(wav) as w:
            samples = w.readframes(w.getnframes())
        pitches = [hz for _, hz in tone_blocks(samples)]
        # AUDF2 12, 35 and 60 on the 63,840 Hz clock: 63840 / (2 * (AUDF + 1))
        # A note begins where the game wrote it, inside a block: the block it begins in reads
        # a few tenths of a percent off.
        distinct = [p for i, p in enumerate(pitches) if i == 0 or abs(p - pitches[i - 1]) > 3]
        self.assertEqual(len(distinct), 3, pitches)
        for heard, note in zip(distinct, [2455, 887, 523]):
            self.assertAlmostEqual(heard, note, delta=note * 0.003, msg=pitches)


if __name__ == "__main__":
    unittest.main()
