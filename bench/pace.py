#!/usr/bin/env python3
"""Measures the pace of a windowed run: the real program in a window under Xvfb plays a
busy cartridge for some seconds at the console's speed, then as fast as it can (F9), and
reports the frames per second of each stretch from the program's own end-of-run lines;
then it leaves the program in its menu, untouched, for as long and reports the processor
time that cost (user and system clock ticks from /proc) as a share of one core.

    python3 bench/pace.py [SECONDS]        (after a build into build/)
"""
import os
import re
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "lib"))
os.environ.setdefault("KIV_BIN", os.path.join(root, "build", "kiv5200"))
os.environ.setdefault("KIV_BUILD", os.path.join(root, "build"))
import xharness  # noqa: E402

CONSOLE_FPS = 1789773 / 29868
seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def run_for(s, extra_keys, duration):
    s.start(os.path.join(xharness.KIV_BUILD, "carts", "busyframes.bin"), "--nosound")
    for k in extra_keys:
        s.key(k)
    time.sleep(duration)
    s.key("Escape")
    deadline = time.time() + 10
    while time.time() < deadline:
        for line in s.stderr_lines():
            m = re.match(r"Run ended: (\d+) frames in ([\d.]+) s \(([\d.]+) frames/s\)", line)
            if m:
                s.kill()
                return int(m.group(1)), float(m.group(2)), float(m.group(3))
        time.sleep(0.2)
    raise SystemExit("no end-of-run line")


with xharness.Session() as s:
    frames, secs, fps = run_for(s, [], seconds)
    print(f"paced:    {frames} frames in {secs:.2f} s = {fps:.3f} frames/s "
          f"(console {CONSOLE_FPS:.3f}, ratio {fps / CONSOLE_FPS:.4f})")
with xharness.Session() as s:
    frames, secs, fps = run_for(s, ["F9"], seconds)
    print(f"full speed: {frames} frames in {secs:.2f} s = {fps:.1f} frames/s "
          f"(ratio {fps / CONSOLE_FPS:.1f} x the console)")
with xharness.Session() as s:
    s.start()  # no cartridge: the menu
    time.sleep(1.0)
    before = cpu_seconds(s.proc.pid)
    time.sleep(seconds)
    spent = cpu_seconds(s.proc.pid) - before
    print(f"menu idle: {spent:.2f} s of processor time in {seconds:.0f} s = {100 * spent / seconds:.1f} % of a core")
