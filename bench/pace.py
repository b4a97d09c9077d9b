#!/usr/bin/env python3
"""Measures the pace of a windowed run: the real program in a window under Xvfb plays a
busy cartridge for some seconds at the console's speed, with sound on and then off, and
then as fast as it can (F9), and reports the frames per second of each stretch from the
program's own end-of-run lines, and for the paced stretches the processor time the program
used, as a share of one core (from /proc: the program's own threads, not the X server's;
the start-up left out); last it leaves the program in its menu, untouched, for as long and
reports that stretch's share of a core the same way.

    python3 bench/pace.py [SECONDS] [BEFORE_BUILD_DIR] [--scale N] [--alsa]   (after a build into build/)

With BEFORE_BUILD_DIR, the same stretches are measured with that build's program first,
so that before and after stand side by side (a build without --scale plays at its one
size). A machine without a sound card plays with sound on but no device; with --alsa the
sound goes through ALSA's file plugin to the window tests' paced sink, which takes it as
fast as a sound card would, so that Allegro's ALSA driver mixes and plays as it does on a
desktop.
"""
import os
import re
import shutil
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "lib"))
os.environ.setdefault("KIV_BIN", os.path.join(root, "build", "kiv5200"))
os.environ.setdefault("KIV_BUILD", os.path.join(root, "build"))
import xharness  # noqa: E402

CONSOLE_FPS = 1789773 / 29868
args = sys.argv[1:]
scale = 1
if "--scale" in args:
    i = args.index("--scale")
    scale = int(args[i + 1])
    del args[i:i + 2]
alsa_home = None
if "--alsa" in args:
    args.remove("--alsa")
    alsa_home = tempfile.mkdtemp(prefix="kivpace-")
    sink = os.path.join(root, "tests", "window", "alsa_paced_sink.py")
    with open(os.path.join(alsa_home, ".asoundrc"), "w") as f:
        f.write('pcm.!default { type file; slave.pcm "null"; file "|%s %s %s"; format "wav" }\n'
                % (sys.executable, sink, os.path.join(alsa_home, "capture.wav")))
seconds = float(args[0]) if args else 10.0
before_build = os.path.abspath(args[1]) if len(args) > 1 else None
# A screen that holds the scaled window.
screen_size = (max(800, 320 * scale + 100), max(600, 240 * scale + 100))


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def scale_options():
    """--scale N for a build that has the option; an older one has only its one size."""
    with open(xharness.KIV_BIN, "rb") as f:
        return ["--scale", str(scale)] if b"--scale" in f.read() else []


def shown_scale():
    return scale if scale_options() else 1


def run_for(s, options, extra_keys, duration):
    s.start(os.path.join(xharness.KIV_BUILD, "carts", "busyframes.bin"), *options, *scale_options(),
            env={"HOME": alsa_home} if alsa_home else None)
    for k in extra_keys:
        s.key(k)
    time.sleep(1.0)  # past the start-up
    cpu_start, wall_start = cpu_seconds(s.proc.pid), time.time()
    time.sleep(duration)
    s.cpu_share = (cpu_seconds(s.proc.pid) - cpu_start) / (time.time() - wall_start)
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


def measure(label):
    print(f"-- {label}: {xharness.KIV_BIN}")
    for name, options in (("paced, sound on:", ()), ("paced, sound off:", ("--nosound",))):
        with xharness.Session(*screen_size) as s:
            frames, secs, fps = run_for(s, options, [], seconds)
        if alsa_home and "--nosound" not in options:
            name = "paced, ALSA sound:"
        print(f"{name:18s} {frames} frames in {secs:.2f} s = {fps:.3f} frames/s "
              f"(console {CONSOLE_FPS:.3f}, ratio {fps / CONSOLE_FPS:.4f}); "
              f"scale {shown_scale()}, {100 * s.cpu_share:.1f} % of one core")
    # F9's fast-forward, unlimited: as fast as the host allows.
    with xharness.Session(*screen_size, settings=xharness.DEFAULT_SETTINGS + "fast_forward = unlimited\n") as s:
        frames, secs, fps = run_for(s, ("--nosound",), ["F9"], seconds)
    print(f"{'full speed:':18s} {frames} frames in {secs:.2f} s = {fps:.1f} frames/s "
          f"(ratio {fps / CONSOLE_FPS:.1f} x the console)")
    with xharness.Session(*screen_size) as s:
        s.start(*scale_options())  # no cartridge: the menu
        time.sleep(1.0)
        cpu_start, wall_start = cpu_seconds(s.proc.pid), time.time()
        time.sleep(seconds)
        spent, wall = cpu_seconds(s.proc.pid) - cpu_start, time.time() - wall_start
    print(f"{'menu idle:':18s} {spent:.2f} s of processor time in {wall:.1f} s = "
          f"{100 * spent / wall:.1f} % of one core")


if before_build:
    after = xharness.KIV_BIN
    xharness.KIV_BIN = os.path.join(before_build, "kiv5200")
    measure("before")
    xharness.KIV_BIN = after
    measure("after")
else:
    measure("this build")
if alsa_home:
    shutil.rmtree(alsa_home, ignore_errors=True)
