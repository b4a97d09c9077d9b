#!/usr/bin/env python3
"""Frames a second of the two machine profiles side by side in one run: the demo played
with a scripted input (Start, then the stick swept left and right with fire pressed
often, to the end), the full-screen mode 2 cartridge with four players and missiles, and
the game-screens cartridge (modes 4, 6 and A, players, DLIs, a frame's work in the VBI).
The profiles take turns, run after run; each figure is the median of the runs.

    python3 bench/profiles_speed.py [FRAMES] [RUNS] [BUILD_DIR]

FRAMES defaults to 20000, RUNS to 5, BUILD_DIR to build/.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
frames = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
build = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else os.path.join(os.path.dirname(here), "build")


def demo_script(path):
    lines = ["130 press ENTER"]
    for f in range(150, frames, 90):
        lines += [f"{f} down LEFT", f"{f + 40} up LEFT", f"{f + 41} down RIGHT", f"{f + 80} up RIGHT"]
        for g in range(f, f + 80, 12):
            lines += [f"{g} down SPACE", f"{g + 2} up SPACE"]
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


with tempfile.TemporaryDirectory() as tmp:
    script = os.path.join(tmp, "input.txt")
    demo_script(script)
    workloads = [("demo with scripted input", "rom/demo.bin", "rom/kivbios.bin", ["--input", script, "--seed", "7"]),
                 ("benchtext (full-screen mode 2)", "carts/benchtext.bin", "carts/testbios.bin", []),
                 ("gamescreens (modes 4, 6, A, players)", "carts/gamescreens.bin", "rom/kivbios.bin", [])]
    for name, cartridge, bios, extra in workloads:
        times = {"standard": [], "accurate": []}
        for _ in range(runs):
            for profile, flag in (("standard", []), ("accurate", ["--accurate"])):
                cmd = [os.path.join(build, "kiv5200"), "--headless", "--frames", str(frames), "--bios",
                       os.path.join(build, bios), *extra, *flag, os.path.join(build, cartridge)]
                began = time.perf_counter()
                subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times[profile].append(time.perf_counter() - began)
        fps = {p: frames / statistics.median(t) for p, t in times.items()}
        print(f"{name}: standard {fps['standard']:.0f} frames/s, accurate {fps['accurate']:.0f} frames/s, "
              f"accurate/standard {fps['accurate'] / fps['standard']:.2f}")
