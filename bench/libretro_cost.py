#!/usr/bin/env python3
"""The libretro core's retro_run against the headless program's frame, in host
instructions by valgrind's callgrind. The core runs in the test host with its pictures
and sound only counted (--discard-output), collecting inside retro_run alone; the program
runs headless with the same game and input (sound made, as the core makes it),
collecting inside exec6502 alone (which holds its vertical blank's sound and WAV work).
The difference is the core's own: the colour conversion of the rows that changed, the
sound made 16-bit stereo, and the controllers read.

    python3 bench/libretro_cost.py [FRAMES] [BUILD_DIR]

FRAMES defaults to 600 (a game started at frame 130, the ship flown and firing).
"""
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
frames = int(sys.argv[1]) if len(sys.argv) > 1 else 600
build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build"))

CORE_SCRIPT = "130 0 down start\n131 0 up start\n140 0 down right\n200 0 up right\n210 0 down b\n300 0 up b\n"
PROGRAM_SCRIPT = "130 press ENTER\n140 joy 128 0\n200 joy 0 0\n210 joybutton down\n300 joybutton up\n"


def collected_ir(tmp, name, toggle, args):
    out = os.path.join(tmp, name + ".out")
    subprocess.run(["valgrind", "--tool=callgrind", f"--toggle-collect={toggle}", f"--callgrind-out-file={out}"] +
                   args, cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(out) as f:
        return int(re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M).group(1))


def main():
    demo = os.path.join(build, "rom", "demo.bin")
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in (("core.txt", CORE_SCRIPT), ("program.txt", PROGRAM_SCRIPT)):
            with open(os.path.join(tmp, name), "w") as f:
                f.write(text)
        core = collected_ir(tmp, "core", "retro_run", [
            os.path.join(build, "tests", "retro_host"), os.path.join(build, "kiv5200_libretro.so"), demo,
            "--frames", str(frames), "--input", "core.txt", "--discard-output"])
        program = collected_ir(tmp, "program", "exec6502*", [
            os.path.join(build, "kiv5200"), "--headless", "--bios", os.path.join(build, "rom", "kivbios.bin"),
            "--controller", "joystick", "--frames", str(frames), "--input", "program.txt", "--wav", "sound.wav", demo])
    print(f"{frames} frames of the demo, host instructions a frame")
    print(f"  core, retro_run:                 {core / frames:12,.0f}")
    print(f"  program, headless frame:         {program / frames:12,.0f}")
    print(f"  difference:                      {(core - program) / frames:12,.0f}")


if __name__ == "__main__":
    main()
