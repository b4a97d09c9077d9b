"""A soak of 10^6 frames in total (slow label): headless runs of every test cartridge with
the test BIOS, and of the demo with its BIOS when it is built, side by side, with the sound
model on (each run's WAV goes to its own folder, some 14 MiB a run), the picture captured every frame and a script
that presses keypad keys and moves the stick and the mouse all through the run.

Memory must not grow: each process's resident size and its peak (VmRSS, VmHWM) are read
from /proc once half a second has passed and again at the last look before it ends (ru_maxrss
would not do: it keeps the peak of the forked Python from before the exec). Growth of more
than 512 KiB between the two fails; a leak of 8 bytes a frame would show. A cartridge so quick
that its run ends before the second look is run again with four times the frames (up to three
times), so the check never depends on how fast this machine is."""
import glob
import os
import subprocess
import time
import unittest

from kivrun import KIV_BIN, KIV_BUILD, TEST_BIOS
from scratch import scratch_dir

TOTAL_FRAMES = int(os.environ.get("KIV_SOAK_FRAMES", "1000000"))
ALLOWED_GROWTH_KB = 512
EARLY_SECONDS = 0.5
MAX_RERUNS = 3


def cartridges():
    runs = [(c, TEST_BIOS) for c in sorted(glob.glob(os.path.join(KIV_BUILD, "carts", "*.bin")))
            if os.path.basename(c) != "testbios.bin"]
    demo = os.path.join(KIV_BUILD, "rom", "demo.bin")
    if os.path.exists(demo):
        runs.append((demo, os.path.join(KIV_BUILD, "rom", "kivbios.bin")))
    return runs


def input_script(path, frames):
    """Keypad presses, a held arrow, stick and mouse movement and buttons, every 97 frames."""
    keys = ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "ENTER", "F5", "F6"]
    with open(path, "w") as f:
        for n, frame in enumerate(range(5, frames, 97)):
            f.write(f"{frame} press {keys[n % len(keys)]}\n")
            f.write(f"{frame} {'down' if n % 2 == 0 else 'up'} LEFT\n")
            f.write(f"{frame} joy {(n * 37) % 257 - 128} {(n * 53) % 257 - 128}\n")
            f.write(f"{frame} mouse {(n * 7) % 41 - 20} {(n * 11) % 41 - 20}\n")
            f.write(f"{frame} joybutton {'down' if n % 3 == 0 else 'up'}\n")
            f.write(f"{frame} mousebutton {'down' if n % 5 == 0 else 'up'}\n")


def vm_kb(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def start(cart_path, bios, frames, workdir, controller):
    script = os.path.join(workdir, "input.txt")
    input_script(script, frames)
    args = [KIV_BIN, "--headless", "--bios", bios, "--frames", str(frames), "--controller", controller,
            "--wav", os.path.join(workdir, "sound.wav"), "--screenshot", os.path.join(workdir, "last.png"), "--input", script,
            cart_path]
    with open(os.path.join(workdir, "stderr.txt"), "w") as err:
        return subprocess.Popen(args, cwd=workdir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err)


class SoakTest(unittest.TestCase):
    def test_soak(self):
        runs = cartridges()
        self.assertTrue(runs, "no cartridges built")
        controllers = ["keyboard", "joystick", "mouse"]
        share, extra = divmod(TOTAL_FRAMES, len(runs))
        t0 = time.monotonic()

        procs = {}  # keyed by launch order: a reaped run's pid may be given to a later one

        def launch(cart_path, bios, frames, controller, reruns):
            proc = start(cart_path, bios, frames, scratch_dir("kivsoak-"), controller)
            procs[len(procs)] = {"proc": proc, "cart": cart_path, "bios": bios, "frames": frames,
                               "controller": controller, "reruns": reruns, "started": time.monotonic(),
                               "early": None, "late": None}

        for i, (cart_path, bios) in enumerate(runs):
            launch(cart_path, bios, share + (extra if i == 0 else 0), controllers[i % 3], 0)
        results = {}
        while len(results) < len(procs):
            for key, p in list(procs.items()):
                if key in results:
                    continue
                pid = p["proc"].pid
                rss, peak = vm_kb(pid, "VmRSS"), vm_kb(pid, "VmHWM")
                if rss is not None and peak is not None:
                    if p["early"] is None and time.monotonic() - p["started"] >= EARLY_SECONDS:
                        p["early"] = (rss, peak)
                    elif p["early"] is not None:
                        p["late"] = (rss, peak)
                done, status, usage = os.wait4(pid, os.WNOHANG)
                if done:
                    p["proc"].returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
                    results[key] = (p["proc"].returncode, time.monotonic() - p["started"])
                    if p["proc"].returncode == 0 and p["late"] is None and p["reruns"] < MAX_RERUNS:
                        p["superseded"] = True
                        launch(p["cart"], p["bios"], p["frames"] * 4, p["controller"], p["reruns"] + 1)
            time.sleep(0.2)

        total = 0
        for key, p in procs.items():
            code, seconds = results[key]
            name = os.path.basename(p["cart"])
            total += p["frames"]
            print(f"{name}: {p['frames']} frames in {seconds:.1f} s, resident/peak KiB "
                  f"early {p['early']} late {p['late']}")
            self.assertEqual(code, 0, name)
            if p.get("superseded"):
                continue  # ended before the second look; its longer run is checked instead
            self.assertIsNotNone(p["late"], f"{name} ended before its memory could be read twice")
            for early, late, what in zip(p["early"], p["late"], ("resident", "peak")):
                self.assertLessEqual(late - early, ALLOWED_GROWTH_KB, f"{name}: {what} size grew")
        print(f"{total} frames in {len(procs)} runs, {time.monotonic() - t0:.1f} s")
        self.assertGreaterEqual(total, TOTAL_FRAMES)


if __name__ == "__main__":
    unittest.main()
