"""Saved states end to end: a run of N + M frames against N frames, a saved state, and M
frames from it (memory, picture and sound), for the demo and every test cartridge; rewind
and play on against a fresh run; the slot keys; refused state files; a state file written
by an earlier build, which every later one must load and run on alike."""
import hashlib
import os
import tempfile
import unittest

import kivrun
import png8
from kivrun import cart, run

KIVBIOS = os.path.join(kivrun.KIV_BUILD, "rom", "kivbios.bin")
DEMO = os.path.join(kivrun.KIV_BUILD, "rom", "demo.bin")
TEST_CARTS = sorted(n for n in os.listdir(os.path.join(kivrun.KIV_BUILD, "carts"))
                    if n.endswith(".bin") and n != "testbios.bin")

# Input crossing the save point: held keys, the stick and its button, keypad presses.
EVENTS = [(2, "down RIGHT"), (3, "press 5"), (6, "down SPACE"), (9, "joy 40 -90"), (11, "press 2"),
          (12, "joybutton down"), (20, "down S"), (24, "up RIGHT"), (33, "press 7"),
          (35, "down UP"), (41, "up SPACE"), (47, "joy -100 30"), (52, "press ENTER"),
          (58, "joybutton up"), (63, "up UP"), (70, "down E"), (77, "press 9"), (84, "up S")]


def held_at(frame):
    """The script lines that re-create what is held once the frame's events have applied."""
    keys, joy, button = [], None, False
    for f, event in EVENTS:
        if f > frame:
            break
        word, *rest = event.split()
        if word == "down":
            keys.append(rest[0])
        elif word == "up":
            keys.remove(rest[0])
        elif word == "joy":
            joy = " ".join(rest)
        elif word == "joybutton":
            button = rest[0] == "down"
    lines = [f"0 down {k}" for k in keys]
    if joy:
        lines.append(f"0 joy {joy}")
    if button:
        lines.append("0 joybutton down")
    return lines


def write(folder, name, lines):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def samples(path):
    """A WAV file's samples: the data chunk's length stands in its header, a pad byte may follow."""
    data = read(path)
    return data[44:44 + int.from_bytes(data[40:44], "little")]


class DeterminismTest(unittest.TestCase):
    def outputs(self, folder, tag, cart_path, bios, frames, *args):
        names = {k: os.path.join(folder, f"{tag}.{k}") for k in ("dump", "png", "wav")}
        r = run("--headless", "--bios", bios, "--frames", str(frames), "--dump", names["dump"],
                "--screenshot", names["png"], "--wav", names["wav"], *args, cwd=folder)
        self.assertEqual(r.code, 0, r.stderr[-5:])
        return names

    def check_split(self, cart_path, bios, n, m, seed, controller="joystick", profile=()):
        folder = tempfile.mkdtemp(prefix="kivstate-")
        full_script = write(folder, "full.txt", [f"{f} {e}" for f, e in EVENTS])
        first_script = write(folder, "first.txt", [f"{f} {e}" for f, e in EVENTS if f <= n])
        second_script = write(folder, "second.txt",
                              held_at(n) + [f"{f - n} {e}" for f, e in EVENTS if f > n])
        common = ("--seed", str(seed), "--controller", controller, *profile)
        full = self.outputs(folder, "full", cart_path, bios, n + m, "--input", full_script, *common, cart_path)
        state = os.path.join(folder, "at_n.kivstate")
        first = self.outputs(folder, "first", cart_path, bios, n, "--input", first_script,
                             "--save-state", state, *common, cart_path)
        # The second half names no cartridge, no profile and another seed: the state holds them.
        second = self.outputs(folder, "second", cart_path, bios, m, "--input", second_script,
                              "--load-state", state, "--seed", "12345", "--controller", controller)
        what = f"{os.path.basename(cart_path)} N={n} M={m} seed={seed}"
        self.assertEqual(read(full["dump"]), read(second["dump"]), what)
        self.assertEqual(read(full["png"]), read(second["png"]), what)
        self.assertEqual(samples(full["wav"]), samples(first["wav"]) + samples(second["wav"]), what)

    def test_demo(self):
        for n, m, seed in [(1, 50, 1), (37, 60, 77), (90, 31, 5200), (200, 7, 3)]:
            self.check_split(DEMO, KIVBIOS, n, m, seed)

    def test_every_test_cartridge(self):
        for i, name in enumerate(TEST_CARTS):
            n, m, seed = [(5, 40, 2), (44, 29, 9), (71, 15, 600)][i % 3]
            with self.subTest(cart=name):
                self.check_split(cart(name), kivrun.TEST_BIOS, n, m, seed)

    def test_accurate_profile(self):
        self.check_split(DEMO, KIVBIOS, 45, 40, 11, profile=("--accurate",))
        for i, name in enumerate(TEST_CARTS):
            n, m, seed = [(3, 30, 4), (52, 21, 7)][i % 2]
            with self.subTest(cart=name):
                self.check_split(cart(name), kivrun.TEST_BIOS, n, m, seed, profile=("--accurate",))

    def test_keyboard_controller(self):
        self.check_split(cart("inputlog.bin"), kivrun.TEST_BIOS, 30, 40, 8, controller="keyboard")


class RewindTest(unittest.TestCase):
    def image_and_picture(self, frames, *args):
        folder = tempfile.mkdtemp(prefix="kivrewind-")
        r = run("--headless", "--bios", KIVBIOS, "--frames", str(frames), "--dump", "d.bin",
                "--screenshot", "p.png", *args, DEMO, cwd=folder)
        self.assertEqual(r.code, 0, r.stderr[-5:])
        return read(os.path.join(folder, "d.bin")), read(os.path.join(folder, "p.png"))

    def rewound(self, frames, hold_from, hold_to):
        folder = tempfile.mkdtemp(prefix="kivrewind-")
        script = write(folder, "rw.txt", [f"{hold_from} down BACKSPACE", f"{hold_to} up BACKSPACE"])
        return self.image_and_picture(frames, "--rewind", "--input", script)

    def test_five_seconds_back_then_on_is_a_fresh_run(self):
        # 600 frames, 300 frames held (5 s, a frame back for each shown), 300 more: frame 600.
        self.assertEqual(self.rewound(1200, 600, 900), self.image_and_picture(600))

    def test_rewind_stops_at_the_oldest_state(self):
        # From frame 100, 300 frames held: back at the start after 100, then held there.
        self.assertEqual(self.rewound(700, 100, 400), self.image_and_picture(301))

    def test_without_the_ring_the_key_does_nothing(self):
        folder = tempfile.mkdtemp(prefix="kivrewind-")
        script = write(folder, "rw.txt", ["10 down BACKSPACE", "50 up BACKSPACE"])
        self.assertEqual(self.image_and_picture(90, "--input", script), self.image_and_picture(90))


class SlotAndFileTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kivslot-")
        self.env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.folder, "data"))

    def headless(self, *args, cart_path=DEMO):
        return run("--headless", "--bios", KIVBIOS, *args, *([cart_path] if cart_path else []),
                   cwd=self.folder, env=self.env)

    def test_slot_keys_save_step_and_load(self):
        # Save to slot 1 at frame 20; slot 2 at frame 60 after Shift+F10; back to slot 1 and
        # load it at frame 100: from there the game is 20 frames on from frame 20.
        script = write(self.folder, "keys.txt", [
            "20 press F10", "30 down LSHIFT", "31 press F10", "32 up LSHIFT", "60 press F10",
            "70 down LSHIFT", "71 press F10", "72 press F10", "73 press F10", "74 press F10", "75 press F10",
            "76 press F10", "77 press F10", "78 press F10", "79 up LSHIFT", "100 press F11"])
        r = self.headless("--frames", "120", "--input", script, "--dump", "slots.bin")
        self.assertEqual(r.code, 0, r.stderr[-5:])
        messages = [l for l in r.stderr if l.startswith("State")]
        self.assertEqual(messages, ["State 1 saved", "State slot 2", "State 2 saved"] +
                         [f"State slot {n}" for n in (3, 4, 5, 6, 7, 8, 9, 1)] + ["State 1 loaded"])
        data = os.path.join(self.folder, "data", "kiv5200")
        self.assertEqual(sorted(os.listdir(data)), ["demo-1.kivstate", "demo-2.kivstate"])
        fresh = self.headless("--frames", "40", "--dump", "fresh.bin")
        self.assertEqual(fresh.code, 0)
        self.assertEqual(read(os.path.join(self.folder, "slots.bin")), read(os.path.join(self.folder, "fresh.bin")))

    def test_state_keys_do_not_reach_the_game(self):
        # The input-log cartridge logs the keypad registers and counts every keypad
        # interrupt: F10, Shift+F10 and a held Backspace leave no trace.
        script = write(self.folder, "keys.txt", ["3 press F10", "5 down LSHIFT", "6 press F10", "7 up LSHIFT",
                                                 "9 down BACKSPACE", "12 up BACKSPACE"])
        keyed = self.headless("--frames", "16", "--input", script, "--dump", "keyed.bin",
                              cart_path=cart("inputlog.bin"))
        plain = self.headless("--frames", "16", "--dump", "plain.bin", cart_path=cart("inputlog.bin"))
        self.assertEqual((keyed.code, plain.code), (0, 0))
        self.assertEqual([l for l in keyed.stderr if l.startswith("State")], ["State 1 saved", "State slot 2"])
        self.assertEqual(read(os.path.join(self.folder, "keyed.bin")), read(os.path.join(self.folder, "plain.bin")))

    def test_empty_slot_and_home_fallback(self):
        self.env.pop("XDG_DATA_HOME")
        self.env["HOME"] = self.folder
        script = write(self.folder, "keys.txt", ["5 press F11", "6 press F10"])
        r = self.headless("--frames", "10", "--input", script)
        self.assertEqual([l for l in r.stderr if l.startswith("State")], ["State 1 is empty", "State 1 saved"])
        self.assertTrue(os.path.exists(os.path.join(self.folder, ".local", "share", "kiv5200", "demo-1.kivstate")))

    def test_slot_that_cannot_be_written(self):
        blocker = write(self.folder, "not-a-folder", ["x"])
        self.env["XDG_DATA_HOME"] = blocker
        script = write(self.folder, "keys.txt", ["5 press F10"])
        r = self.headless("--frames", "10", "--input", script)
        self.assertEqual(r.code, 0)
        self.assertIn("State 1 cannot be written (no data folder)", r.stderr)

    def test_refused_state_files(self):
        state = os.path.join(self.folder, "s.kivstate")
        self.assertEqual(self.headless("--frames", "10", "--save-state", state).code, 0)
        good = read(state)
        cases = [
            (good[:1000], "is truncated (1000 of %d bytes)" % len(good)),
            (good[:500] + bytes([good[500] ^ 1]) + good[501:], "is damaged (checksum)"),
            (b"RIFF" + good[4:], "is not a saved state"),
            (good[:8] + bytes([9, 0, 0, 0]) + good[12:], "was saved by a newer version (state format 9; this one reads 1)"),
        ]
        for data, message in cases:
            with open(state, "wb") as f:
                f.write(data)
            r = self.headless("--frames", "1", "--load-state", state)
            self.assertEqual(r.code, 7)
            self.assertIn(f"kiv5200: {state} {message}", r.stderr)
        with open(state, "wb") as f:
            f.write(good)
        r = self.headless("--frames", "1", "--load-state", state, cart_path=cart("minimal.bin"))
        self.assertEqual(r.code, 7)
        self.assertIn(f"kiv5200: {state} is of cartridge demo.bin, not of minimal.bin", r.stderr)

    def test_unwritable_state_fails_the_run(self):
        r = self.headless("--frames", "2", "--save-state", os.path.join(self.folder, "no", "s.kivstate"))
        self.assertEqual(r.code, 6)
        self.assertTrue(any("cannot be written" in l for l in r.stderr))
        self.assertEqual(os.listdir(self.folder), [])

    def test_options_need_headless_or_a_state(self):
        self.assertEqual(run("--headless", "--frames", "1").code, 64)
        self.assertEqual(run("--save-state", "x", DEMO).code, 64)


class OldStateFileTest(unittest.TestCase):
    """tests/states/demo_frame600.kivstate: the demo at frame 600 of the script beside it,
    saved (with sound on) by the build of 31 December 2026, before the sections could
    change length. What that build made from it in 120 more frames is committed beside it
    (the WAV's samples as their SHA-256). Never rewrite these: a build that cannot load the
    file, or runs on from it otherwise, has broken the states users keep."""
    FIXTURES = os.path.join(kivrun.KIV_SOURCE, "tests", "states")
    WAV_SHA256 = "e55439c8987f6f4a26a74588e91cd8ad3cd0830686c040644ed4fd0729a3d2e9"

    def test_loads_and_runs_on_to_the_same_machine(self):
        folder = tempfile.mkdtemp(prefix="kivold-")
        r = run("--headless", "--load-state", os.path.join(self.FIXTURES, "demo_frame600.kivstate"),
                "--frames", "120", "--screenshot", "p.png", "--dump", "d.bin", "--wav", "s.wav", cwd=folder)
        self.assertEqual(r.code, 0, r.stderr[-5:])
        got = png8.read(os.path.join(folder, "p.png"))
        want = png8.read(os.path.join(self.FIXTURES, "demo_frame600_on120.png"))
        self.assertEqual((got.width, got.height, got.palette), (want.width, want.height, want.palette))
        self.assertEqual(got.rows, want.rows)
        self.assertEqual(read(os.path.join(folder, "d.bin")), read(os.path.join(self.FIXTURES, "demo_frame600_on120.dump")))
        self.assertEqual(hashlib.sha256(samples(os.path.join(folder, "s.wav"))).hexdigest(), self.WAV_SHA256)


class MonitorStateTest(unittest.TestCase):
    def monitor_run(self, folder, keys):
        script = write(folder, "keys.txt", ["monitor " + keys])
        r = run("--headless", "--bios", KIVBIOS, "--debug", "--input", script, "--monitor-log", "log.txt",
                "--dump", "d.bin", DEMO, cwd=folder)
        self.assertEqual(r.code, 0, r.stderr[-5:])
        with open(os.path.join(folder, "log.txt")) as f:
            return f.read(), read(os.path.join(folder, "d.bin"))

    def test_shift_z_keeps_the_moment_and_z_brings_it_back(self):
        folder = tempfile.mkdtemp(prefix="kivmon-")
        log, image = self.monitor_run(
            folder, "ffZ{SPACE}s.kivstate{ENTER}fffz{SPACE}s.kivstate{ENTER}z{SPACE}none{ENTER}q")
        self.assertIn("STATE SAVED TO s.kivstate", log)
        self.assertIn("STATE LOADED FROM s.kivstate", log)
        self.assertIn("STATE FILE cannot be read", log)
        _, two_frames = self.monitor_run(tempfile.mkdtemp(prefix="kivmon-"), "ffq")
        self.assertEqual(image, two_frames)


if __name__ == "__main__":
    unittest.main()
