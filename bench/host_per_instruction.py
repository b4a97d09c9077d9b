#!/usr/bin/env python3
"""Host instructions per emulated instruction, by valgrind's callgrind: for each workload a
headless run is profiled twice. The --plain-cpu run counts the emulated instructions
exactly (every instruction ends in one call of table_instruction_done, and the plain path
gives the same machine as the normal one); the normal run gives the host instructions of
the whole program, start-up included. The figure is the second divided by the first.

    python3 bench/host_per_instruction.py [FRAMES] [BUILD_DIR [BEFORE_BUILD_DIR]]

FRAMES defaults to 1200, BUILD_DIR to build/. With BEFORE_BUILD_DIR the two builds stand
side by side, both running the cartridges and BIOS of BUILD_DIR (an older build's own test
cartridges may differ), each divided by its own count; a build without --plain-cpu is
divided by the other's count of the same ROM files.
"""
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
frames = int(sys.argv[1]) if len(sys.argv) > 1 else 1200
build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build"))
before_build = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
builds = [before_build, build] if before_build else [build]

# name, cartridge, BIOS, extra options
WORKLOADS = [
    ("demo (--wav)", "rom/demo.bin", "rom/kivbios.bin", ["--wav", "{tmp}/demo.wav"]),
    ("busyframes", "carts/busyframes.bin", "carts/testbios.bin", []),
    # The renderer test cartridges' NMI handler is written for the test BIOS, whose NMI is a bare
    # JMP (VVBLKI); our BIOS saves A, X and Y first and expects the XITVBL exit.
    ("benchtext (full-screen mode 2)", "carts/benchtext.bin", "carts/testbios.bin", []),
]
COUNTED = "table_instruction_done"


def callgrind(tmp, out_name, args, where):
    out = os.path.join(tmp, out_name)
    cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + args
    subprocess.run(cmd, cwd=where, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(out) as f:
        return f.read()


def total_ir(profile):
    m = re.search(r"^(?:summary|totals): (\d+)", profile, re.M)
    return int(m.group(1))


def calls_of(profile, name):
    """Sums the call counts of every call site of the named function. Callgrind names a
    function in full at its first mention (as a caller or a callee) and by its number after
    that."""
    ids = set()
    total = 0
    waiting = False
    for line in profile.splitlines():
        m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line)
        if m and m.group(2) is not None and re.search(r"(^|::)" + name + r"\(", m.group(2)):
            ids.add(m.group(1))
        if line.startswith("cfn="):
            waiting = m.group(1) in ids
        elif line.startswith("calls=") and waiting:
            total += int(line.split("=")[1].split()[0])
            waiting = False
    return total


def knows_plain_cpu(where):
    with open(os.path.join(where, "kiv5200"), "rb") as f:
        return b"--plain-cpu" in f.read()


def main():
    print(f"{frames} frames a run; host instructions of the whole program / emulated instructions")
    with tempfile.TemporaryDirectory() as tmp:
        for name, cart, bios, extra in WORKLOADS:
            extra = [e.format(tmp=tmp) for e in extra]
            run = ["./kiv5200", "--headless", "--bios", os.path.join(build, bios), "--frames", str(frames)] \
                + extra + [os.path.join(build, cart)]
            counts = {b: calls_of(callgrind(tmp, "plain.out", run[:1] + ["--plain-cpu"] + run[1:], b), COUNTED)
                      for b in builds if knows_plain_cpu(b)}
            if not counts:
                raise SystemExit("no build here knows --plain-cpu")
            if any(c == 0 for c in counts.values()):
                raise SystemExit(f"{name}: no calls of {COUNTED} found")
            print(name)
            for b in builds:
                host = total_ir(callgrind(tmp, "normal.out", run, b))
                counted = counts.get(b) or next(iter(counts.values()))
                whose = "" if b in counts else " (the other build's count)"
                print(f"  {b:<40} {host:>13,} host / {counted:>11,} emulated = {host / counted:6.1f}{whose}")


main()
