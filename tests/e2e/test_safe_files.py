"""Files around the machine, tried as a careless user and as an attacker would: a state's
cartridge name never chooses where F10 writes; nothing is written through a link planted
beside a target or renamed over a FIFO; every headless output is written to a new file and
takes its place only when the run has ended well (a failed, killed or full-disk run leaves
the old files); every file read is refused at once when it is a FIFO, a device, a folder
or too large; and an input script's lines are read whole however long."""
import glob
import os
import resource
import signal
import stat
import subprocess
import time
import unittest
import zlib

import kivrun
from kivrun import KIV_BIN, TEST_BIOS, cart, run
from scratch import scratch_dir

KIVBIOS = os.path.join(kivrun.KIV_BUILD, "rom", "kivbios.bin")
DEMO = os.path.join(kivrun.KIV_BUILD, "rom", "demo.bin")
NAME_AT, NAME_SIZE = 116, 64  # the cartridge's name in a state file's header
OLD = b"the good file of an earlier run"


def write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def renamed(state, name):
    """The state file with another cartridge name, its CRC made good again."""
    field = name.encode().ljust(NAME_SIZE, b"\0")
    body = state[:NAME_AT] + field + state[NAME_AT + NAME_SIZE:-4]
    return body + (zlib.crc32(body) & 0xFFFFFFFF).to_bytes(4, "little")


def sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)
    return path


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = scratch_dir("kivsafe-")
        self.env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.dir, "data"),
                        XDG_CONFIG_HOME=kivrun.EMPTY_CONFIG_HOME)

    def at(self, *names):
        return os.path.join(self.dir, *names)

    def kiv(self, *args, timeout=30):
        return run("--headless", *args, cwd=self.dir, env=self.env, timeout=timeout)

    def leftovers(self):
        return [n for n in os.listdir(self.dir) if n.endswith(".tmp")]


class WritesStayWhereAsked(Folder):
    def test_state_name_never_chooses_where_f10_writes(self):
        good = self.at("good.kivstate")
        self.assertEqual(self.kiv("--bios", KIVBIOS, "--frames", "5", "--save-state", good, DEMO).code, 0)
        evil = write(self.at("evil.kivstate"), renamed(read(good), "../../escaped/dir/evil.bin"))
        f10 = write(self.at("f10.txt"), "3 press F10\n")
        slots = self.at("data", "kiv5200")
        # From the state alone its name, made safe, names the slot; with the cartridge's file
        # loaded, that file's name does, whatever the state says.
        for cartridge, slot in (([], "evil-1.kivstate"), ([DEMO], "demo-1.kivstate")):
            with self.subTest(cartridge=cartridge):
                r = self.kiv("--bios", KIVBIOS, "--load-state", evil, "--frames", "6", "--input", f10, *cartridge)
                self.assertEqual(r.code, 0, r.stderr[-5:])
                self.assertIn("State 1 saved", r.stderr)
                self.assertIn(slot, os.listdir(slots))
        self.assertEqual(sorted(os.listdir(slots)), ["demo-1.kivstate", "evil-1.kivstate"])
        self.assertFalse(os.path.exists(self.at("escaped")))

    def test_planted_links_beside_targets_are_never_written_through(self):
        victim = write(self.at("victim"), OLD)
        outputs = {"--save-state": "x.kivstate", "--dump": "x.bin", "--screenshot": "x.png", "--wav": "x.wav",
                   "--trace": "x.trace"}
        args = []
        for option, name in outputs.items():
            os.symlink(victim, self.at(name + ".tmp"))
            args += [option, name]
        r = self.kiv("--bios", TEST_BIOS, "--frames", "3", *args, cart("minimal.bin"))
        self.assertEqual(r.code, 0, r.stderr[-5:])
        self.assertEqual(read(victim), OLD)
        for name in outputs.values():
            self.assertTrue(stat.S_ISREG(os.lstat(self.at(name)).st_mode), name)
            self.assertTrue(os.path.islink(self.at(name + ".tmp")), name)

    def test_a_target_that_is_no_regular_file_is_refused_and_kept(self):
        fifo = self.at("fifo")
        os.mkfifo(fifo)
        os.mkdir(self.at("folder"))
        for target in (fifo, self.at("folder")):
            with self.subTest(target=target):
                r = self.kiv("--bios", TEST_BIOS, "--frames", "2", "--save-state", target, cart("minimal.bin"))
                self.assertEqual(r.code, 6, r.stderr[-5:])
                self.assertIn(f"kiv5200: {target} cannot be written (not a regular file)", r.stderr)
                for option in ("--dump", "--screenshot", "--wav", "--wav-hq", "--trace"):
                    r = self.kiv("--bios", TEST_BIOS, "--frames", "2", option, target, cart("minimal.bin"))
                    self.assertEqual(r.code, 6, option)
                    self.assertIn(f"kiv5200: cannot write {target}", r.stderr, option)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(self.leftovers(), [])

    def test_new_files_are_synced_before_they_replace_the_old(self):
        probe = subprocess.run(["strace", "-f", "-o", os.devnull, "true"], capture_output=True) \
            if os.path.exists("/usr/bin/strace") else None
        if probe is None or probe.returncode != 0:
            self.skipTest("strace cannot trace here")
        names = ["s.kivstate", "d.bin", "p.png", "w.wav"]
        for name in names:
            write(self.at(name), OLD)
        log = self.at("strace.txt")
        proc = subprocess.run(["strace", "-f", "-o", log, "-e", "trace=openat,fsync,rename,renameat,renameat2",
                               KIV_BIN, "--headless", "--bios", TEST_BIOS, "--frames", "2", "--save-state", names[0],
                               "--dump", names[1], "--screenshot", names[2], "--wav", names[3], cart("minimal.bin")],
                              cwd=self.dir, env=self.env, capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr[-300:])
        lines = open(log).read().splitlines()
        for name in names:
            with self.subTest(name=name):
                renames = [i for i, l in enumerate(lines) if "rename" in l and f'"{name}"' in l]
                self.assertEqual(len(renames), 1, lines)
                temporary = lines[renames[0]].split('"')[1]
                opened = next(i for i, l in enumerate(lines) if "openat(" in l and f'"{temporary}"' in l)
                fd = lines[opened].rsplit("=", 1)[1].strip()
                self.assertTrue(any(f"fsync({fd})" in l for l in lines[opened:renames[0]]), (temporary, fd))


class NoOutputLost(Folder):
    OUTPUTS = {"--dump": "d.bin", "--screenshot": "p.png", "--wav": "w.wav", "--wav-hq": "h.wav", "--trace": "t.txt"}

    def olds(self):
        args = []
        for option, name in self.OUTPUTS.items():
            write(self.at(name), OLD)
            args += [option, name]
        return args

    def assert_old_files_kept(self):
        for name in self.OUTPUTS.values():
            self.assertEqual(read(self.at(name)), OLD, name)
        self.assertEqual(self.leftovers(), [])

    def test_a_failed_run_keeps_the_old_files(self):
        garbage = write(self.at("garbage.kivstate"), b"garbage")
        r = self.kiv("--bios", TEST_BIOS, "--frames", "5", "--load-state", garbage, *self.olds(), cart("minimal.bin"))
        self.assertEqual(r.code, 7)
        self.assert_old_files_kept()

    def test_a_full_disk_keeps_the_old_files(self):
        def small_files():  # no file of the run may pass 500 bytes, as on a disk that is full
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (500, 500))
        args = self.olds()
        proc = subprocess.run([KIV_BIN, "--headless", "--bios", TEST_BIOS, "--frames", "20", *args,
                               cart("minimal.bin")], cwd=self.dir, env=self.env, capture_output=True, text=True,
                              timeout=60, preexec_fn=small_files)
        self.assertNotEqual(proc.returncode, 0)
        for name in ("d.bin", "p.png", "w.wav", "h.wav", "t.txt"):
            self.assertIn(f"kiv5200: cannot write {name}", proc.stderr)
        self.assert_old_files_kept()

    def test_a_killed_run_keeps_the_old_wav(self):
        write(self.at("w.wav"), OLD)
        proc = subprocess.Popen([KIV_BIN, "--headless", "--bios", TEST_BIOS, "--frames", "100000000", "--wav",
                                 "w.wav", cart("minimal.bin")], cwd=self.dir, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            while not glob.glob(self.at("w.wav.*.tmp")) and time.monotonic() < deadline:
                time.sleep(0.02)
            time.sleep(0.2)  # samples on their way
        finally:
            proc.kill()
            proc.wait()
        self.assertEqual(read(self.at("w.wav")), OLD)

    def test_a_good_run_replaces_each_output_with_a_new_file(self):
        # A second name for each old file shows whether the file was rewritten in place
        # (both names see the new bytes) or replaced by a new one (the second keeps the old).
        args = self.olds()
        for name in self.OUTPUTS.values():
            os.link(self.at(name), self.at(name + ".twin"))
        r = self.kiv("--bios", TEST_BIOS, "--frames", "3", *args, cart("minimal.bin"))
        self.assertEqual(r.code, 0, r.stderr[-5:])
        for name in self.OUTPUTS.values():
            self.assertEqual(read(self.at(name + ".twin")), OLD, name)
            self.assertNotEqual(read(self.at(name)), OLD, name)
        self.assertEqual(self.leftovers(), [])


class ReadersNeverHang(Folder):
    def kinds(self):
        """Files no reader may take: what each is, and the reason a reader gives."""
        os.mkfifo(self.at("fifo"))
        os.mkdir(self.at("folder"))
        os.symlink("/dev/zero", self.at("zero"))
        return [(self.at("fifo"), "not a regular file"), (self.at("folder"), "not a regular file"),
                (self.at("zero"), "not a regular file"), ("/dev/zero", "not a regular file")]

    def test_command_line_files_are_refused_at_once(self):
        big = sparse(self.at("big"), (16 << 20) + 1)
        huge_state = sparse(self.at("huge.kivstate"), 1 << 30)
        minimal = cart("minimal.bin")
        for path, why in self.kinds() + [(big, "larger than 16 MiB")]:
            cases = [(["--input", path, minimal], 64, f"kiv5200: input script {path}: {why}"),
                     (["--symbols", path, minimal], 64, f"kiv5200: symbols {path}: {why}")]
            if why == "not a regular file":
                cases.append((["--load-state", path], 7, f"kiv5200: {path} cannot be read (not a regular file)"))
            for args, code, message in cases:
                with self.subTest(args=args):
                    r = self.kiv("--bios", TEST_BIOS, "--frames", "1", *args)
                    self.assertEqual(r.code, code, r.stderr[-3:])
                    self.assertIn(message, r.stderr)
        r = self.kiv("--bios", TEST_BIOS, "--frames", "1", "--load-state", huge_state)
        self.assertEqual(r.code, 7)
        self.assertIn(f"kiv5200: {huge_state} is not a saved state (too large)", r.stderr)

    def test_bios_that_is_no_regular_file_ends_the_program_at_once(self):
        for path, _ in self.kinds():
            with self.subTest(path=path):
                r = self.kiv("--bios", path, "--frames", "1", cart("minimal.bin"))
                self.assertEqual(r.code, 1)
                self.assertIn(f"ERROR: Could not open {path} - check if it's there!", r.stdout)

    def test_a_file_swapped_for_a_fifo_after_its_check_is_read_as_opened(self):
        """Another program renames a FIFO over the BIOS or the cartridge just after the program
        has checked it: the file opened is the one read, and the FIFO is never waited for."""
        bios, game = self.at("bios.bin"), self.at("game.bin")
        def fresh_files():  # in place of the FIFO that the last round's swap left
            for path in (bios, game):
                if os.path.lexists(path):
                    os.unlink(path)
            write(bios, read(TEST_BIOS))
            write(game, read(cart("minimal.bin")))
        fresh_files()
        args = ("--headless", "--bios", bios, "--frames", "2", "--dump", "dump.bin", game)
        self.assertEqual(run(*args, cwd=self.dir, env=self.env).code, 0)
        unswapped = read(self.at("dump.bin"))
        for checked in (bios, game):
            with self.subTest(checked=os.path.basename(checked)):
                fresh_files()
                os.mkfifo(self.at("fifo"))
                env = dict(self.env, LD_PRELOAD=os.environ["KIV_SWAP_AFTER_CHECK"], KIV_SWAP_PATH=checked,
                           KIV_SWAP_WITH=self.at("fifo"),
                           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
                r = run(*args, cwd=self.dir, env=env, timeout=20)
                self.assertTrue(stat.S_ISFIFO(os.stat(checked).st_mode), "the swap was made")
                self.assertEqual(r.code, 0, r.stderr[-5:])
                self.assertEqual(read(self.at("dump.bin")), unswapped)

    def test_monitor_files_are_refused_at_once(self):
        self.kinds()
        script = write(self.at("keys.txt"), "monitor y{SPACE}fifo{ENTER}z{SPACE}zero{ENTER}y{SPACE}folder{ENTER}q\n")
        r = self.kiv("--bios", TEST_BIOS, "--debug", "--input", script, "--monitor-log", "log.txt",
                     cart("minimal.bin"))
        self.assertEqual(r.code, 0, r.stderr[-5:])
        log = read(self.at("log.txt")).decode()
        self.assertIn("SYMBOLS: not a regular file", log)
        self.assertIn("STATE FILE cannot be read (not a regular", log)


class ScriptLines(Folder):
    def test_a_long_line_is_one_line(self):
        # Once cut at 511 characters, the rest parsed as a line of its own: here a press of F10.
        comment = write(self.at("comment.txt"), "#" + "x" * 510 + "5 press F10\n")
        r = self.kiv("--bios", TEST_BIOS, "--frames", "10", "--input", comment, cart("minimal.bin"))
        self.assertEqual(r.code, 0, r.stderr[-5:])
        self.assertNotIn("State 1 saved", r.stderr)
        monitor = write(self.at("monitor.txt"), "monitor " + "f" * 600 + "q\n")  # 600 frames at the prompt
        r = self.kiv("--bios", TEST_BIOS, "--debug", "--input", monitor, "--monitor-log", "log.txt",
                     cart("minimal.bin"))
        self.assertEqual(r.code, 0, r.stderr[-5:])
        self.assertEqual(read(self.at("log.txt")).decode().count("=== after command 'f' ==="), 600)

    def test_a_long_word_is_quoted_in_part(self):
        script = write(self.at("bad.txt"), "1 press " + "Q" * 100000 + "\n")
        r = self.kiv("--bios", TEST_BIOS, "--frames", "1", "--input", script, cart("minimal.bin"))
        self.assertEqual(r.code, 64)
        line = next(l for l in r.stderr if "input script" in l)
        self.assertIn("line 1: unknown key name " + "Q" * 40 + "...", line)
        self.assertLess(len(line), 300)


if __name__ == "__main__":
    unittest.main()
