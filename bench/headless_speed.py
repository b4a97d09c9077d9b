#!/usr/bin/env python3
"""Frames a second of whole headless runs of the program, for one build or two side by side:
the demo on our BIOS writing its sound to a WAV file, the demo played with a scripted game,
the game-screens cartridge on our BIOS, and the full-screen mode 2 cartridge with four
players and four missiles. The builds take turns, run after run, so that a machine that is
busier at one moment than another weighs on both alike; the figure is the median of the
runs, with times real time (the console shows 59.92 frames a second).

    python3 bench/headless_speed.py [FRAMES] [RUNS] [BUILD_DIR [BEFORE_BUILD_DIR]]

FRAMES defaults to 20000, RUNS to 5, BUILD_DIR to build/. Both builds run the cartridges and
BIOS of BUILD_DIR, so that they are measured on the same ROM files.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
frames = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
builds = [os.path.abspath(b) for b in sys.argv[3:5]] or [os.path.join(root, "build")]
builds.reverse()  # the before build first, as it reads

CONSOLE_FPS = 1789773 / 29868
# A game: Start, the stick and its button (as bench/host_per_frame.py plays it).
DEMO_SCRIPT = "".join(f"{line}\n" for line in [
    "130 press ENTER", "140 down RIGHT", "160 down SPACE", "162 up SPACE", "190 up RIGHT",
    "200 down UP", "230 up UP", "300 down LEFT", "340 up LEFT"])
# name, cartridge, BIOS, extra options
WORKLOADS = [
    ("demo (--wav)", "rom/demo.bin", "rom/kivbios.bin", ["--wav", "{tmp}/demo.wav"]),
    ("demo played (--input)", "rom/demo.bin", "rom/kivbios.bin", ["--input", "{tmp}/demo_input.txt"]),
    ("gamescreens (modes 4, 6, A, players)", "carts/gamescreens.bin", "rom/kivbios.bin", []),
    # The renderer test cartridges' NMI handler is written for the test BIOS, whose NMI is a bare
    # JMP (VVBLKI); our BIOS saves A, X and Y first and expects the XITVBL exit.
    ("benchtext (full-screen mode 2)", "carts/benchtext.bin", "carts/testbios.bin", []),
]


def one_run(build, cartridge, bios, extra, tmp):
    roms = builds[-1]
    cmd = [os.path.join(build, "kiv5200"), "--headless", "--frames", str(frames),
           "--bios", os.path.join(roms, bios), *(a.format(tmp=tmp) for a in extra),
           os.path.join(roms, cartridge)]
    began = time.perf_counter()
    subprocess.run(cmd, cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return frames / (time.perf_counter() - began)


def main():
    with tempfile.TemporaryDirectory(prefix="kivspeed-") as tmp:
        with open(os.path.join(tmp, "demo_input.txt"), "w") as f:
            f.write(DEMO_SCRIPT)
        for name, cartridge, bios, extra in WORKLOADS:
            rates = {b: [] for b in builds}
            for _ in range(runs):
                for b in builds:
                    rates[b].append(one_run(b, cartridge, bios, extra, tmp))
            print(f"{name}, {frames} frames, median of {runs} runs:")
            for b in builds:
                fps = statistics.median(rates[b])
                print(f"  {b:<40} {fps:9.0f} frames/s  {fps / CONSOLE_FPS:6.1f} x real time")


if __name__ == "__main__":
    main()
