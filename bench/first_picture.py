#!/usr/bin/env python3
"""Measures how long the program takes from its command to its first picture in a window:
the real program under Xvfb starts a cartridge (no joy.ini, sound on), while this script
reads the window's pixels straight from the X server, a millisecond or so a read, until
the game's picture is there: the input-log test cartridge on the test BIOS, whose first
frame shows POT0's colour in its lower half. Reports, over several starts, the time until
that picture is seen and the time one read takes (the figure's resolution).

    python3 bench/first_picture.py [STARTS] [BUILD_DIR [BEFORE_BUILD_DIR]]    (after a build into build/)

Every program given runs the cartridge and BIOS of BUILD_DIR (an older build may not have
built the input-log cartridge, and would then show its menu, never the picture); with
BEFORE_BUILD_DIR the two programs take turns, start after start.
"""
import os
import socket
import statistics
import struct
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
sys.path.insert(0, os.path.join(root, "tests", "lib"))
starts = int(sys.argv[1]) if len(sys.argv) > 1 else 7
build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build"))
programs = [os.path.join(b, "kiv5200") for b in [os.path.abspath(a) for a in sys.argv[3:4]] + [build]]
os.environ.setdefault("KIV_BUILD", build)
import xharness  # noqa: E402

WIDTH, HEIGHT = 320, 240  # the window at scale 1, at the screen's top left (no window manager)
POT0_120 = (113, 129, 255)  # the input-log cartridge's lower half, POT0 of a centred stick (±3)


class XScreen:
    """Just enough of the X protocol to read the root window's pixels: the connection
    set-up and GetImage, over the server's local socket."""

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(f"/tmp/.X11-unix/X{display.lstrip(':')}")
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self.read(8)
        if head[0] != 1:
            raise SystemExit("the X server refused the connection")
        extra = self.read(struct.unpack_from("<H", head, 6)[0] * 4)
        vendor_length, formats = struct.unpack_from("<H", extra, 16)[0], extra[21]
        screens_at = 32 + (vendor_length + 3) // 4 * 4 + 8 * formats
        self.root = struct.unpack_from("<I", extra, screens_at)[0]

    def read(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise SystemExit("the X server closed the connection")
            data += chunk
        return bytes(data)

    def pixels(self, x, y, w, h):
        """The area's pixels, four bytes each (blue, green, red, pad) on a 24-bit screen."""
        self.sock.sendall(struct.pack("<BBHIhhHHI", 73, 2, 5, self.root, x, y, w, h, 0x00FFFFFF))
        head = self.read(32)
        if head[0] != 1:
            raise SystemExit(f"GetImage failed with X error {head[1]}")
        return self.read(struct.unpack_from("<I", head, 4)[0] * 4)


def pot_colour_shown(screen):
    b, g, r, _ = screen.pixels(100, 180, 1, 1)
    return all(abs(got - want) <= 3 for got, want in zip((r, g, b), POT0_120))


def one_start(program, cartridge, extra, shown):
    with xharness.Session(settings="scale = 1\n") as s:
        screen = XScreen(s.display)
        t = time.perf_counter()
        assert not any(screen.pixels(0, 0, WIDTH, HEIGHT)), "the empty screen is not black"
        read_time = time.perf_counter() - t
        began = time.perf_counter()
        proc = subprocess.Popen([program, *extra, os.path.join(build, cartridge)],
                                cwd=s.workdir, env=s.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        picture = None
        try:
            while time.perf_counter() - began < 10:
                if shown(screen):
                    picture = time.perf_counter() - began
                    break
                if proc.poll() is not None:
                    raise SystemExit(f"the program ended with {proc.returncode}")
        finally:
            proc.kill()
            proc.wait()
        if picture is None:
            raise SystemExit("no picture within 10 s")
        return picture, read_time


WORKLOADS = [("carts/inputlog.bin", ["--bios", os.path.join(build, "carts", "testbios.bin")], pot_colour_shown)]


def main():
    ms = lambda xs: f"median {statistics.median(xs) * 1000:.1f} ms (min {min(xs) * 1000:.1f}, max {max(xs) * 1000:.1f})"
    for cartridge, extra, shown in WORKLOADS:
        results = {p: [] for p in programs}
        for _ in range(starts):
            for p in programs:
                results[p].append(one_start(p, cartridge, extra, shown))
        for p in programs:
            print(f"{p} {cartridge}, {starts} starts:")
            print(f"  its picture in the window after {ms([r[0] for r in results[p]])}")
            print(f"  one read of the window          {ms([r[1] for r in results[p]])}")


if __name__ == "__main__":
    main()
