#!/usr/bin/env python3
"""Host instructions per emulated frame, by valgrind's callgrind, for one build or two side
by side: the demo played with a scripted game and the game-screens cartridge on our BIOS,
and the busy-frames and full-screen text cartridges on the test BIOS, each in both machine
profiles, every build on the first build's ROM files. Every workload
is profiled at two lengths and the figure is the difference over the frames between them,
so that start-up and the end of the run weigh nothing. Callgrind counts the same on a busy
machine as on an idle one, so one run of each is enough.

    python3 bench/host_per_frame.py [BUILD_DIR [BEFORE_BUILD_DIR]]

BUILD_DIR defaults to build/. With two builds, the last column is the change from the
second to the first.
"""
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
builds = [os.path.abspath(b) for b in sys.argv[1:3]] or [os.path.join(root, "build")]
SHORT, LONG = 100, 400

# A game: Start, the stick and its button, a keypad key.
DEMO_SCRIPT = "".join(f"{line}\n" for line in [
    "130 press ENTER", "140 down RIGHT", "160 down SPACE", "162 up SPACE", "190 up RIGHT",
    "200 down UP", "230 up UP", "300 down LEFT", "340 up LEFT"])

# name, cartridge, BIOS, input script
WORKLOADS = [
    ("demo, scripted", "rom/demo.bin", "rom/kivbios.bin", DEMO_SCRIPT),
    ("busyframes", "carts/busyframes.bin", "carts/testbios.bin", None),
    ("benchtext", "carts/benchtext.bin", "carts/testbios.bin", None),
    ("gamescreens", "carts/gamescreens.bin", "rom/kivbios.bin", None),
]
PROFILES = [("standard", []), ("accurate", ["--accurate"])]


def host_instructions(build, frames, cartridge, bios, script, profile, tmp):
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
           os.path.join(build, "kiv5200"), "--headless", *profile, "--frames", str(frames),
           "--bios", os.path.join(builds[0], bios)]
    if script:
        path = os.path.join(tmp, "input.txt")
        with open(path, "w") as f:
            f.write(script)
        cmd += ["--input", path]
    cmd.append(os.path.join(builds[0], cartridge))
    result = subprocess.run(cmd, cwd=tmp, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    found = re.search(r"Collected : (\d+)", result.stderr)
    if not found:
        sys.exit(f"no callgrind count for {cmd}:\n{result.stderr[-2000:]}")
    return int(found.group(1))


def main():
    with tempfile.TemporaryDirectory(prefix="kivperframe-") as tmp:
        header = f"{'workload':<16} {'profile':<9}" + "".join(f" {os.path.basename(os.path.dirname(b) or b)[:14]:>14}" for b in builds)
        print(header + ("   change" if len(builds) == 2 else ""))
        for name, cartridge, bios, script in WORKLOADS:
            for profile_name, profile in PROFILES:
                figures = []
                for build in builds:
                    short = host_instructions(build, SHORT, cartridge, bios, script, profile, tmp)
                    long = host_instructions(build, LONG, cartridge, bios, script, profile, tmp)
                    figures.append((long - short) / (LONG - SHORT))
                line = f"{name:<16} {profile_name:<9}" + "".join(f" {f:>14,.0f}" for f in figures)
                if len(figures) == 2:
                    line += f"  {100 * (figures[0] - figures[1]) / figures[1]:+6.2f} %"
                print(line, flush=True)


if __name__ == "__main__":
    main()
