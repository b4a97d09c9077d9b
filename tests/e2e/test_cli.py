"""The command line and cartridge loading through headless runs: layouts of 16 and 32 KiB
images, the choice of BIOS, short and long BIOS files, and each bad file with its message
and exit code."""
import os
import random
import shutil
import subprocess
import tempfile
import unittest

from kivrun import KIV_BUILD, TEST_BIOS, cart, dump, headless, run


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


class CommandLineTest(unittest.TestCase):
    def test_help_and_version(self):
        r = run("--help")
        self.assertEqual(r.code, 0)
        self.assertIn("usage: kiv5200 [OPTIONS] [CARTRIDGE]", r.stdout)
        r = run("--version")
        self.assertEqual((r.code, r.stdout), (0, ["Kiv's 5200 Emulator V0.2a"]))

    def test_mistakes_print_usage_and_exit_64(self):
        for args in (["--bogus"], ["--bios"], ["--headless"], ["--cycles", "x", "--headless", "c.bin"],
                     ["--controller", "paddle"], ["--cycles", "5", "c.bin"], ["--cart-type", "8k"]):
            r = run(*args)
            self.assertEqual(r.code, 64, args)
            self.assertTrue(any(l.startswith("usage: kiv5200") for l in r.stderr), args)

    def test_no_display_exits_3_with_one_line(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        r = run(env=env)
        self.assertEqual(r.code, 3)
        errors = [l for l in r.stderr if l.startswith("ERROR")]
        self.assertEqual(len(errors), 1, r.stderr)
        self.assertTrue(errors[0].startswith("ERROR: could not set a 320x240 graphics mode"), errors)

    def test_play_script_names_a_missing_cartridge(self):
        here = tempfile.mkdtemp(prefix="kivplay-")
        play = os.path.abspath(os.path.join(os.environ.get("KIV_SOURCE", "."), "scripts", "play.sh"))
        r = subprocess.run(["bash", play, "nothere.bin"], cwd=here, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.splitlines(), [f"play: no cartridge file nothere.bin in {here}"])

    def test_play_script_builds_only_the_program_and_its_roms(self):
        # A copy of play.sh beside a build folder that is there already, a cmake that only
        # notes what it is asked, and a program that notes how it is started.
        root = tempfile.mkdtemp(prefix="kivplayroot-")
        self.addCleanup(shutil.rmtree, root, True)
        source = os.environ.get("KIV_SOURCE", ".")
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(os.path.join(source, "scripts", "play.sh"), os.path.join(root, "scripts"))
        write(os.path.join(root, "scripts", "setup.sh"), b"")  # the machine is set up already
        os.makedirs(os.path.join(root, "rom"))
        write(os.path.join(root, "rom", "demo.s"), b"")
        os.makedirs(os.path.join(root, "build", "rom"))
        write(os.path.join(root, "build", "build.ninja"), b"")
        write(os.path.join(root, "build", "rom", "demo.bin"), b"")
        tools = os.path.join(root, "tools")
        os.makedirs(tools)
        log = os.path.join(root, "log")
        for name, body in (("cmake", f'echo "cmake $*" >> {log}\n'),):
            write(os.path.join(tools, name), f"#!/bin/sh\n{body}".encode())
            os.chmod(os.path.join(tools, name), 0o755)
        write(os.path.join(root, "build", "kiv5200"), f'#!/bin/sh\necho "kiv5200 $*" >> {log}\n'.encode())
        os.chmod(os.path.join(root, "build", "kiv5200"), 0o755)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["PATH"] = tools + os.pathsep + env["PATH"]
        r = subprocess.run(["bash", os.path.join(root, "scripts", "play.sh")], cwd=root, env=env,
                           capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(log) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], f"cmake --build {root}/build --target kiv5200 kivbios demo")
        self.assertTrue(lines[1].startswith("kiv5200 --headless --frames 300"), lines)

    def test_bad_input_script_exits_64_with_its_line(self):
        r0 = run("--version")
        workdir = r0.workdir
        script = write(os.path.join(workdir, "in.txt"), b"# fine\n10 press ENTER\n12 wiggle LEFT\n")
        r = headless(cart("minimal.bin"), "--input", script, "--frames", "1", cwd=workdir)
        self.assertEqual(r.code, 64)
        self.assertTrue(any("line 3" in l for l in r.stderr), r.stderr)


class LoadingTest(unittest.TestCase):
    def setUp(self):
        self.dir = run("--version").workdir
        self.rng = random.Random(5200)

    def test_16k_layout(self):
        data = bytes(self.rng.randrange(256) for _ in range(16384))
        r, image = dump(write(os.path.join(self.dir, "c16.bin"), data), "--cycles", "0", cwd=self.dir)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(image[0x6000:0xA000], data)
        self.assertEqual(image[0xA000:0xC000], data[8192:])
        self.assertEqual(image[0x4000:0x6000], bytes(8192))
        self.assertEqual(image[0xBFFF], data[16383])
        for line in ("5200 ROM loaded.", "File length: 16384", "16k cart."):
            self.assertIn(line, r.stderr)

    def test_32k_layout(self):
        data = bytes(self.rng.randrange(256) for _ in range(32768))
        r, image = dump(write(os.path.join(self.dir, "c32.bin"), data), "--cycles", "0", cwd=self.dir)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(image[0x4000:0xC000], data)
        self.assertIn("32k cart.", r.stderr)

    def test_short_bios_fills_with_ff_and_long_bios_is_cut(self):
        short = bytes(self.rng.randrange(256) for _ in range(1000))
        r, image = dump(cart("minimal.bin"), "--cycles", "0", cwd=self.dir,
                        bios=write(os.path.join(self.dir, "short.bin"), short))
        self.assertEqual(r.code, 0)
        self.assertEqual(image[0xF800:0xF800 + 1000], short)
        self.assertEqual(image[0xFBE8:0x10000], b"\xff" * (0x10000 - 0xFBE8))
        self.assertIn(f"Warning: the BIOS {self.dir}/short.bin is 1000 bytes, not 2048; the rest reads as $FF",
                      r.stderr)
        long = bytes(self.rng.randrange(256) for _ in range(4096))
        r, image = dump(cart("minimal.bin"), "--cycles", "0", cwd=self.dir,
                        bios=write(os.path.join(self.dir, "long.bin"), long))
        self.assertEqual(image[0xF800:0x10000], long[:2048])
        self.assertIn(f"Warning: the BIOS {self.dir}/long.bin is 4096 bytes, not 2048; only its first 2048 are used",
                      r.stderr)
        r = headless(cart("minimal.bin"), "--cycles", "0", cwd=self.dir)  # one of 2 KiB says nothing
        self.assertFalse([l for l in r.stderr if l.startswith("Warning")], r.stderr)

    def test_bad_cartridges(self):
        fifo = os.path.join(self.dir, "fifo.bin")
        os.mkfifo(fifo)
        os.mkdir(os.path.join(self.dir, "folder.bin"))
        sizes = {"empty": 0, "one": 1, "4k-1": 4095, "4k+1": 4097, "8k-1": 8191, "8k+1": 8193,
                 "16k-1": 16383, "16k+1": 16385, "32k-1": 32767, "32k+1": 32769,
                 "40k-1": 40959, "40k+1": 40961, "64k": 65536}
        for name, size in sizes.items():
            path = write(os.path.join(self.dir, name + ".bin"), bytes(size))
            r = headless(path, "--cycles", "0", cwd=self.dir)
            self.assertEqual(r.code, 4, name)
            # The first line as scripts have always seen it, then the sizes that load.
            self.assertEqual(r.stdout, ["Cartridge size not 16k or 32k !!!",
                                        f"kiv5200: cartridge {path} is {size} bytes, not 4/8/16/32/40 KiB"], name)
            self.assertEqual(r.stderr[-2:], [f"Loading cartridge {path} ...", f"File length: {size}"], name)
        missing = os.path.join(self.dir, "missing.bin")
        for path, why in ((missing, "is not there"), (missing + "/x.bin", "is not there"),
                          (fifo, "is not a regular file (a FIFO)"), ("/dev/null", "is not a regular file (a device)"),
                          (os.path.join(self.dir, "folder.bin"), "is a folder")):
            r = headless(path, "--cycles", "0", cwd=self.dir)
            self.assertEqual(r.code, 2, path)
            self.assertEqual(r.stderr[-2:], ["ERROR: Could not open cartridge - check if it's there!",
                                             f"kiv5200: cartridge {path} {why}"])

    def test_bad_headers(self):
        def car(board_type, data_length, checksum=0):
            return (b"CART" + board_type.to_bytes(4, "big") + checksum.to_bytes(4, "big") + bytes(4)
                    + bytes(data_length))
        cases = {
            "type5": (car(5, 8192), "Cartridge type 5 is not a console cartridge"),
            "type0": (car(0, 16384), "Cartridge type 0 is not a console cartridge"),
            "typemax": (car(0xFFFFFFFF, 4096), "Cartridge type 4294967295 is not a console cartridge"),
            "short": (b"CART\x00\x00\x00\x13", "Cartridge header cut short: 8 of 16 bytes"),
            "magiconly": (b"CART", "Cartridge header cut short: 4 of 16 bytes"),
            "8k-1": (car(19, 8191), "Cartridge type 19 (8k) holds 8192 bytes, but 8191 follow the header"),
            "32kas16k": (car(4, 16384), "Cartridge type 4 (32k) holds 32768 bytes, but 16384 follow the header"),
            "40k+1": (car(7, 40961), "Cartridge type 7 (40k) holds 40960 bytes, but 40961 follow the header"),
            "nodata": (car(20, 0), "Cartridge type 20 (4k) holds 4096 bytes, but 0 follow the header"),
        }
        for name, (data, message) in cases.items():
            path = write(os.path.join(self.dir, name + ".car"), data)
            r = headless(path, "--cycles", "0", cwd=self.dir)
            self.assertEqual(r.code, 4, name)
            self.assertEqual(r.stdout, [message], name)
            self.assertEqual(r.stderr[-1], f"File length: {len(data)}", name)

    def test_bad_bios(self):
        for bios in (os.path.join(self.dir, "none.bin"), self.dir):
            r = headless(cart("minimal.bin"), "--cycles", "0", bios=bios, cwd=self.dir)
            self.assertEqual(r.code, 1)
            why = "is a folder" if bios == self.dir else "is not there"
            self.assertEqual(r.stdout, [f"ERROR: Could not open {bios} - check if it's there!",
                                        f"kiv5200: BIOS {bios} {why}"])
        # Checked before any window opens: without a display it is still the BIOS that fails.
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        r = run("--bios", "none.bin", cart("minimal.bin"), cwd=self.dir, env=env)
        self.assertEqual((r.code, r.stdout[:1]), (1, ["ERROR: Could not open none.bin - check if it's there!"]))
        # A BIOS of 0 bytes would run from all $FF (its reset vector $FFFF): it is named instead.
        zero = write(os.path.join(self.dir, "zero.bin"), b"")
        r = headless(cart("minimal.bin"), "--cycles", "0", bios=zero, cwd=self.dir)
        self.assertEqual((r.code, r.stdout), (1, [f"ERROR: the BIOS {zero} is empty"]))

    def test_bios_choice_without_bios_option(self):
        """5200.bin in the current folder, else the built-in BIOS (the one built as kivbios.bin)."""
        with open(os.path.join(KIV_BUILD, "rom", "kivbios.bin"), "rb") as f:
            builtin = f.read()
        local = bytes(self.rng.randrange(256) for _ in range(2048))
        cases = (("none", None, "BIOS: the project's own, built in", builtin),
                 ("file", local, "BIOS: 5200.bin in the current folder", local),
                 ("folder", "dir", "BIOS: the project's own, built in (5200.bin here cannot be read)", builtin),
                 ("empty", b"", "BIOS: the project's own, built in (5200.bin here is empty)", builtin),
                 ("short", local[:100], "BIOS: 5200.bin in the current folder", local[:100] + b"\xff" * 1948))
        for name, content, line, bios in cases:
            workdir = run("--version").workdir
            if content == "dir":
                os.mkdir(os.path.join(workdir, "5200.bin"))
            elif content is not None:
                write(os.path.join(workdir, "5200.bin"), content)
            out = os.path.join(workdir, "dump.bin")
            r = run("--headless", "--cycles", "0", "--dump", out, cart("minimal.bin"), cwd=workdir)
            self.assertEqual(r.code, 0, (name, r.stderr))
            self.assertEqual([l for l in r.stderr if l.startswith("BIOS: ")], [line], name)
            warnings = ["Warning: the BIOS 5200.bin is 100 bytes, not 2048; the rest reads as $FF"] if name == "short" else []
            self.assertEqual([l for l in r.stderr if l.startswith("Warning")], warnings, name)
            with open(out, "rb") as f:
                self.assertEqual(f.read()[0xF800:], bios, name)

    def test_long_cartridge_path(self):
        deep = os.path.join(self.dir, *(["d" * 40] * 4))
        os.makedirs(deep)
        path = os.path.join(deep, "minimal.bin")
        with open(cart("minimal.bin"), "rb") as src:
            write(path, src.read())
        self.assertGreater(len(path), 128)
        r, image = dump(path, "--cycles", "0", cwd=self.dir)
        self.assertEqual(r.code, 0)
        self.assertIn(f"Loading cartridge {path} ...", r.stderr)

    def test_outputs_that_cannot_be_written_exit_6(self):
        missing = os.path.join(self.dir, "no-such-folder", "out")
        for option in ("--dump", "--screenshot", "--wav", "--monitor-log"):
            for target in (missing, "/dev/full"):
                extra = ["--debug"] if option == "--monitor-log" else ["--frames", "2"]
                r = headless(cart("minimal.bin"), *extra, option, target, cwd=self.dir)
                self.assertEqual(r.code, 6, (option, target, r.stderr))
                self.assertIn(f"kiv5200: cannot write {target}", r.stderr, (option, target))

    def test_run_through_bios_vector_into_cartridge(self):
        r, image = dump(cart("minimal.bin"), "--cycles", "20000", cwd=self.dir)
        self.assertEqual(r.code, 0, r.stderr)
        self.assertIn("Reset vector: F800    addrmask FFFF", r.stderr)
        self.assertEqual(image[0x0610], 0x32)       # the cartridge ran
        self.assertEqual(image[0x0611], image[0x4000])
        self.assertGreater(image[0x0600] + 256 * image[0x0601], 100)


if __name__ == "__main__":
    unittest.main()
