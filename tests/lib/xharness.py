"""Runs the real program in a real window under Xvfb and drives it with xdotool.

Each Session starts its own X server (so tests can run in parallel), runs the program in
a fresh working folder, sends real key and mouse events, takes screenshots with
ImageMagick, and collects the exit code and the standard output and error lines.
"""
import os
import shutil
import subprocess
import time
from scratch import scratch_dir

KIV_BIN = os.environ.get("KIV_BIN", "build/kiv5200")
KIV_BUILD = os.environ.get("KIV_BUILD", "build")
KIV_SOURCE = os.environ.get("KIV_SOURCE", ".")


def _noise(line):
    # ALSA's own complaints about a machine without a sound card.
    return line.startswith("ALSA lib ")


# The settings every window test starts from unless it gives its own: the picture at its own
# size, so that the window is 320 x 240 and the menu's buttons sit where the tests click.
DEFAULT_SETTINGS = "scale = 1\n"


class Session:
    def __init__(self, width=800, height=600, workdir=None, settings=DEFAULT_SETTINGS):
        self.workdir = workdir or scratch_dir("kivwin-")
        # Where the pointer waits between clicks: the screen's far corner, off any window.
        self.park = (str(width - 10), str(height - 10))
        # A settings folder of the test's own, never the developer's.
        self.config_home = scratch_dir("kivcfg-")
        self.settings_path = os.path.join(self.config_home, "kiv5200", "kiv5200.cfg")
        self.joy_ini_path = os.path.join(self.config_home, "kiv5200", "joy.ini")
        self.out = self.err = None
        if settings is not None:
            self.write_settings(settings)
        # Two X servers started at the same moment can pick the same free display number;
        # the one that loses exits without naming a display, and gets another go.
        for _ in range(5):
            read_fd, write_fd = os.pipe()
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_fd)
            with os.fdopen(read_fd) as f:
                number = f.readline().strip()
            if number:
                break
            self.xvfb.wait()
            time.sleep(0.2)
        else:
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display, XDG_CONFIG_HOME=self.config_home)
        # The server takes clients once it answers one. With -noreset it stays up between the
        # program's runs, instead of starting afresh (and refusing them) as the last one goes.
        deadline = time.time() + 15
        while subprocess.run(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.time() > deadline:
                raise AssertionError(f"Xvfb on {self.display} never took a client")
            time.sleep(0.05)
        self.proc = None
        self.window = None

    # --- the program -------------------------------------------------------------------
    def start(self, *args, bios=True, joy_ini=True, env=None, verbose=True):
        """Starts the program. With bios, a copy of the test BIOS is put in the working
        folder as 5200.bin; with joy_ini, a calibration file is made first so that no
        calibration alert comes before the menu; with verbose, the progress lines that the
        tests wait for are on standard error."""
        if verbose:
            args = ("--verbose", *args)
        if bios:
            shutil.copy(os.path.join(KIV_BUILD, "carts", "testbios.bin"), os.path.join(self.workdir, "5200.bin"))
        if joy_ini and not os.path.exists(self.joy_ini_path):
            self.make_joy_ini()
        run_env = dict(self.env, **(env or {}))
        self.close_outputs()
        self.out = open(os.path.join(self.workdir, "stdout.txt"), "w+")
        self.err = open(os.path.join(self.workdir, "stderr.txt"), "w+")
        self.proc = subprocess.Popen([KIV_BIN, *args], cwd=self.workdir, env=run_env,
                                     stdout=self.out, stderr=self.err, stdin=subprocess.DEVNULL)
        self.window = self.wait_window()
        return self

    def write_settings(self, text):
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "w") as f:
            f.write(text)

    def read_settings(self):
        """The settings file as a dict of name to value."""
        with open(self.settings_path) as f:
            return dict((k.strip(), v.strip()) for k, _, v in
                        (l.partition("=") for l in f if "=" in l and not l.startswith("#")))

    def make_joy_ini(self, path=None):
        """Writes the calibration file that the program's calibration saves with Allegro's
        no-joystick driver (in the settings' folder, unless another path is given); the
        program loads it at start and goes straight to the menu."""
        path = path or self.joy_ini_path
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("[joystick]\njoytype = 0\n")

    def wait_window(self, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            r = subprocess.run(["xdotool", "search", "--name", "Kiv"], env=self.env,
                               capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                time.sleep(0.5)  # let the first picture reach the window
                # No window manager runs: give the window the keyboard focus, and park the
                # pointer outside it, since Allegro's dialogs move their focus to the
                # object under the pointer.
                subprocess.run(["xdotool", "mousemove", *self.park], env=self.env)
                subprocess.run(["xdotool", "windowfocus", ids[-1]], env=self.env)
                return ids[-1]
            if self.proc and self.proc.poll() is not None:
                raise AssertionError(f"the program ended with {self.proc.returncode} before its window "
                                     f"appeared: {self.stderr_lines()}")
            time.sleep(0.1)
        raise AssertionError("no window appeared")

    def wait_exit(self, timeout=15):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("program did not exit")

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def close_outputs(self):
        for f in (self.out, self.err):
            if f:
                f.close()
        self.out = self.err = None

    def close(self):
        self.kill()
        self.close_outputs()
        self.xvfb.kill()
        self.xvfb.wait()
        shutil.rmtree(self.config_home, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- what it printed ----------------------------------------------------------------
    def stdout_lines(self):
        if self.out:
            self.out.flush()
        with open(os.path.join(self.workdir, "stdout.txt")) as f:
            return [l.rstrip("\n") for l in f]

    def stderr_lines(self):
        if self.err:
            self.err.flush()
        with open(os.path.join(self.workdir, "stderr.txt")) as f:
            return [l.rstrip("\n") for l in f if not _noise(l)]

    def wait_stderr(self, line, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if line in self.stderr_lines():
                return
            time.sleep(0.1)
        raise AssertionError(f"stderr never showed {line!r}: {self.stderr_lines()}")

    def wait_file(self, name, timeout=10):
        path = os.path.join(self.workdir, name)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path):
                return path
            time.sleep(0.1)
        raise AssertionError(f"{name} was never written")

    # --- real input ---------------------------------------------------------------------
    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True)

    def key(self, *names, delay=0.15):
        for name in names:
            self.xdotool("key", "--clearmodifiers", name)
            time.sleep(delay)

    def type(self, text):
        self.xdotool("type", "--delay", "60", text)
        time.sleep(0.2)

    def click(self, x, y):
        """A left click at (x, y) of the program's window (it sits at the screen's top left)."""
        # Allegro follows the pointer by its motion events inside the window, and reads
        # the button state from a polling thread: move in two steps and hold the button.
        self.xdotool("mousemove", str(max(x - 6, 0)), str(max(y - 2, 0)))
        time.sleep(0.3)
        self.xdotool("mousemove", str(x), str(y))
        time.sleep(0.3)
        self.xdotool("mousedown", "1")
        time.sleep(0.2)
        self.xdotool("mouseup", "1")
        time.sleep(0.3)
        # Park the pointer again so that typed keys reach the object that has the focus.
        self.xdotool("mousemove", *self.park)

    # --- pictures -------------------------------------------------------------------------
    def screenshot(self, name):
        path = os.path.join(self.workdir, name)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return path

    def pixel(self, png, x, y):
        """The (r, g, b) of one screen pixel of a screenshot."""
        r = subprocess.run(["convert", png, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                           capture_output=True, text=True, check=True)
        line = r.stdout.splitlines()[-1]
        rgb = line.split("(")[1].split(")")[0].split(",")[:3]
        return tuple(int(float(v)) for v in rgb)

    def window_pixels(self):
        """The raw RGB bytes of the window's area (it sits at the top left)."""
        w, h = self.window_size()
        r = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+0+0", "-depth", "8", "rgb:-"],
                           env=self.env, capture_output=True, check=True)
        return r.stdout

    def region_shows(self, rgb, x0, x1, y0, y1):
        """True when some screen pixel of the rectangle [x0, x1) x [y0, y1) is rgb: one
        capture of the rectangle, however large."""
        w, h = x1 - x0, y1 - y0
        r = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x0}+{y0}", "-depth", "8", "rgb:-"],
                           env=self.env, capture_output=True, check=True)
        want = bytes(rgb)
        return any(r.stdout[i:i + 3] == want for i in range(0, len(r.stdout), 3))

    def wait_region(self, rgb, x0, x1, y0, y1, shown=True, timeout=10):
        """Waits until the rectangle shows rgb somewhere (or, with shown False, nowhere)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.region_shows(rgb, x0, x1, y0, y1) == shown:
                return
            time.sleep(0.05)
        raise AssertionError(f"({x0}..{x1}, {y0}..{y1}) {'never showed' if shown else 'still shows'} {rgb}")

    def wait_change(self, before, timeout=10):
        """Waits until the window shows something other than the pixels `before`."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.window_pixels() != before:
                time.sleep(0.3)  # let the drawing finish
                return
            time.sleep(0.1)
        raise AssertionError("the window did not change")

    def wait_colour(self, x, y, rgb, timeout=10, tolerance=2):
        """Waits until screen pixel (x, y) shows rgb, give or take the tolerance."""
        deadline = time.time() + timeout
        got = None
        while time.time() < deadline:
            got = self.pixel(self.screenshot("wait.png"), x, y)
            if all(abs(g - w) <= tolerance for g, w in zip(got, rgb)):
                return got
            time.sleep(0.1)
        raise AssertionError(f"pixel ({x}, {y}) is {got}, never {rgb}")

    def window_size(self):
        r = subprocess.run(["xdotool", "getwindowgeometry", self.wait_window()], env=self.env,
                           capture_output=True, text=True, check=True)
        for line in r.stdout.splitlines():
            if "Geometry:" in line:
                w, h = line.split(":")[1].strip().split("x")
                return int(w), int(h)
        raise AssertionError("no geometry")
