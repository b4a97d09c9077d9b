"""The settings file in headless runs: a damaged file names its first bad line and the
program still runs, and a rebound key map drives the input-log cartridge through a script."""
import os
import tempfile
import unittest

from kivrun import cart, dump, headless, run

ROW = 0x1000
POT0, POT1, POT2, POT3, TRIG0, TRIG1, SKSTAT, KBCODE, IRQST, IRQS = range(10)


def config_home(text=None, make=os.mkdir):
    """A settings folder holding text as the settings file (or what make(path) puts in its place)."""
    home = tempfile.mkdtemp(prefix="kivcfg-")
    os.makedirs(os.path.join(home, "kiv5200"))
    path = os.path.join(home, "kiv5200", "kiv5200.cfg")
    if text is None:
        make(path)
    else:
        with open(path, "wb") as f:
            f.write(text)
    return home, path


def sparse(size):
    """Makes a file of `size` bytes that takes no room on the disk."""
    def make(path):
        with open(path, "wb") as f:
            f.truncate(size)
    return make


class SettingsFileTest(unittest.TestCase):
    def test_damaged_files_name_the_first_bad_line_and_the_run_goes_on(self):
        cases = [
            (b"volume = 40\nscale = 0\nsound = off\n", "line 2: scale is \"0\", expected auto or 1 to 6"),
            (b"# mine\n\nwhat is this\n", "line 3: expected name = value"),
            (b"c1.fire = F12\n", "line 1: F12 is the hot key for the screenshot, so it cannot be bound to c1.fire"),
            (b"\xff\xfe\x00\x01 = \x02\n", "line 1: unknown setting"),
            (b"profile = fastest\nprofile = nonsense\n", "line 1: profile is \"fastest\", expected standard or accurate"),
        ]
        for text, told in cases:
            with self.subTest(text=text):
                home, path = config_home(text)
                r = headless(cart("minimal.bin"), "--frames", "2", env=dict(os.environ, XDG_CONFIG_HOME=home))
                self.assertEqual(r.code, 0, r.stderr)
                lines = [l for l in r.stderr if l.startswith("kiv5200: ")]
                self.assertEqual(len(lines), 1, r.stderr)
                self.assertTrue(lines[0].startswith(f"kiv5200: settings file {path}, {told}"), lines[0])

    def test_a_file_that_cannot_be_read_is_told_at_once_and_the_defaults_used(self):
        # A FIFO with no writer once hung the start, a link to /dev/zero ran out of memory.
        cases = [(os.mkdir, "not a regular file"), (os.mkfifo, "not a regular file"),
                 (lambda p: os.symlink("/dev/zero", p), "not a regular file"),
                 (sparse((1 << 20) + 1), "larger than 1 MiB")]
        for make, why in cases:
            with self.subTest(why=why, make=make):
                home, path = config_home(None, make)
                r = headless(cart("minimal.bin"), "--frames", "2", env=dict(os.environ, XDG_CONFIG_HOME=home),
                             timeout=30)
                self.assertEqual(r.code, 0, r.stderr)
                self.assertIn(f"kiv5200: cannot read settings file {path}: {why}; the defaults are used", r.stderr)

    def test_a_long_bad_line_is_quoted_in_part(self):
        home, _ = config_home(b"volume = " + b"9" * 100000 + b"\n")
        r = headless(cart("minimal.bin"), "--frames", "2", env=dict(os.environ, XDG_CONFIG_HOME=home))
        line = next(l for l in r.stderr if l.startswith("kiv5200: settings file"))
        self.assertLess(len(line), 400)
        self.assertIn("line 1: volume is \"999", line)

    def test_home_config_is_the_fallback_and_headless_runs_never_write_it(self):
        home = tempfile.mkdtemp(prefix="kivhome-")
        env = dict(os.environ, HOME=home)
        env.pop("XDG_CONFIG_HOME", None)
        os.makedirs(os.path.join(home, ".config", "kiv5200"))
        with open(os.path.join(home, ".config", "kiv5200", "kiv5200.cfg"), "w") as f:
            f.write("volume = 400\n")
        r = run("--headless", "--bios", os.path.join(os.environ.get("KIV_BUILD", "build"), "carts", "testbios.bin"),
                "--frames", "1", cart("minimal.bin"), env=env)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertTrue(any("/.config/kiv5200/kiv5200.cfg, line 1: volume" in l for l in r.stderr), r.stderr)
        self.assertEqual(os.listdir(os.path.join(home, ".config", "kiv5200")), ["kiv5200.cfg"])


class PictureOptionsTest(unittest.TestCase):
    def test_scale_out_of_range_is_a_usage_error(self):
        for bad in ("0", "7", "x"):
            r = run("--scale", bad)
            self.assertEqual(r.code, 64, bad)
            self.assertTrue(r.stderr[0].startswith("kiv5200: "), r.stderr)


class KeyMapScriptTest(unittest.TestCase):
    def test_rebound_keys_drive_the_input_log_cartridge(self):
        home, _ = config_home(b"c1.up = W\nc1.fire = LSHIFT\nkey.5 = K\nkey.1 = 5\nc2.right = L\n")
        workdir = tempfile.mkdtemp(prefix="kive2e-")
        script = os.path.join(workdir, "input.txt")
        with open(script, "w") as f:
            f.write("2 press K\n4 press 5\n"
                    "6 down UP\n7 up UP\n8 down W\n9 up W\n"
                    "10 down SPACE\n11 up SPACE\n12 down LSHIFT\n13 up LSHIFT\n"
                    "14 down L\n15 up L\n")
        r, image = dump(cart("inputlog.bin"), "--frames", "16", "--input", script, cwd=workdir,
                        env=dict(os.environ, XDG_CONFIG_HOME=home))
        self.assertEqual(r.code, 0, r.stderr)
        log = {n: image[ROW + 16 * n: ROW + 16 * n + 10] for n in range(1, 17)}
        self.assertEqual(log[2][KBCODE], 0x14)            # K is key 5: keypad code 10
        self.assertEqual(log[4][KBCODE], 0x1E)            # 5 is now key 1: keypad code 15
        self.assertEqual(log[6][POT1], 120)               # Up no longer moves the stick
        self.assertEqual(log[8][POT1], 20)                # W does
        self.assertEqual(log[10][TRIG0], 1)               # nor does Space fire
        self.assertEqual(log[12][TRIG0], 0)
        self.assertEqual(log[14][POT2], 220)
        self.assertEqual(log[15][POT2], 120)


if __name__ == "__main__":
    unittest.main()
