#!/usr/bin/env python3
"""Measures how long the program takes from its command to its first picture in a window:
the real program under Xvfb starts a cartridge (no joy.ini, sound on), and the screen is
read again and again until the window shows something that is not black. Two cartridges:
the input-log test cartridge on the test BIOS, which colours the screen from its first
frame, and the demo on the built-in BIOS, whose title fades in over its first frames.
Reports, over several starts, the time until the window exists and until the first
picture is seen, and the time one read of the screen takes (the figures' resolution).

    python3 bench/first_picture.py [STARTS] [BUILD_DIR]    (after a build into build/)
"""
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "lib"))
starts = int(sys.argv[1]) if len(sys.argv) > 1 else 7
build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build"))
os.environ.setdefault("KIV_BUILD", build)
import xharness  # noqa: E402

AREA = "320x240+0+0"  # the window sits at the screen's top left: no window manager runs


def window_exists(env):
    r = subprocess.run(["xdotool", "search", "--name", "Kiv"], env=env, capture_output=True, text=True)
    return bool(r.stdout.split())


def something_shown(env):
    r = subprocess.run(["import", "-window", "root", "-crop", AREA, "-depth", "8", "rgb:-"],
                       env=env, capture_output=True)
    return any(r.stdout)


def one_start(cartridge, extra):
    with xharness.Session(settings="scale = 1\n") as s:
        # The screen is black before the program starts: check it, and time a read.
        t = time.perf_counter()
        assert not something_shown(s.env), "the empty screen is not black"
        read_time = time.perf_counter() - t
        began = time.perf_counter()
        proc = subprocess.Popen([os.path.join(build, "kiv5200"), *extra, os.path.join(build, cartridge)],
                                cwd=s.workdir, env=s.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = picture = None
        try:
            while time.perf_counter() - began < 10:
                if window is None and window_exists(s.env):
                    window = time.perf_counter() - began
                if window is not None and something_shown(s.env):
                    picture = time.perf_counter() - began
                    break
                if proc.poll() is not None:
                    raise SystemExit(f"the program ended with {proc.returncode}")
        finally:
            proc.kill()
            proc.wait()
        if picture is None:
            raise SystemExit("no picture within 10 s")
        return window, picture, read_time


WORKLOADS = [("carts/inputlog.bin", ["--bios", os.path.join(build, "carts", "testbios.bin")]),
             ("rom/demo.bin", [])]


def main():
    ms = lambda xs: f"median {statistics.median(xs) * 1000:.0f} ms (min {min(xs) * 1000:.0f}, max {max(xs) * 1000:.0f})"
    for cartridge, extra in WORKLOADS:
        results = [one_start(cartridge, extra) for _ in range(starts)]
        print(f"{os.path.join(build, 'kiv5200')} {cartridge}, {starts} starts:")
        print(f"  window exists after    {ms([r[0] for r in results])}")
        print(f"  first picture seen by  {ms([r[1] for r in results])}")
        print(f"  one read of the screen {ms([r[2] for r in results])}: the picture came at most this much earlier")


if __name__ == "__main__":
    main()
