"""The headless runner for homebrew CI: a cc65 self-test reporting through --exit-on-write
(passing, failing, and out of frames), --until on a ca65 label from the build's label file and from a debug-info file,
--break entering the monitor, and a trace of a short loop compared line by line."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import kivrun
from kivrun import cart, dump, headless

BIOS = os.path.join(kivrun.KIV_BUILD, "rom", "kivbios.bin")
SELFTEST = os.path.join(kivrun.KIV_SOURCE, "tests", "cc65", "selftest.c")
LOOP = cart("traceloop.bin")
LABELS = cart("traceloop.lbl")
BUDGET_SPENT = 124


@unittest.skipUnless(shutil.which("cl65"), "cl65 not installed")
class Cc65ExitOnWrite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="kivrunner-")
        source = shutil.copy(SELFTEST, cls.workdir)  # cl65 leaves its object beside the source
        cls.carts = {}
        for name, flags in (("pass", []), ("fail", ["-DBREAK_ONE"])):
            out = os.path.join(cls.workdir, name + ".bin")
            subprocess.run(["cl65", "-t", "atari5200", "-O", *flags, "-Wl", "-D,__CARTSIZE__=0x8000",
                            "-o", out, source], check=True, cwd=cls.workdir, timeout=120,
                           capture_output=True)
            cls.carts[name] = out

    def run_selftest(self, name, *args):
        return headless(self.carts[name], "--exit-on-write", "D3FF", *args, bios=BIOS)

    def test_passing_program_exits_0(self):
        r = self.run_selftest("pass", "--frames", "600")
        self.assertEqual(r.code, 0, r.stderr)

    def test_failing_program_exits_with_the_number_that_failed(self):
        r = self.run_selftest("fail", "--frames", "600")
        self.assertEqual(r.code, 1, r.stderr)

    def test_address_forms(self):
        for form in ("$d3ff", "0xD3FF"):
            r = headless(self.carts["pass"], "--exit-on-write", form, "--frames", "600", bios=BIOS)
            self.assertEqual(r.code, 0, (form, r.stderr))

    def test_budget_spent_before_the_report_is_a_distinct_failure(self):
        r = self.run_selftest("pass", "--frames", "5")  # still in the BIOS title
        self.assertEqual(r.code, BUDGET_SPENT, r.stderr)
        self.assertIn("kiv5200: the run ended before --until, --exit-on-write or --break was reached", r.stderr)
        r = self.run_selftest("pass", "--cycles", "1000")
        self.assertEqual(r.code, BUDGET_SPENT, r.stderr)


@unittest.skipUnless(shutil.which("cl65"), "cl65 not installed")
class ExitOnWriteCountsTheProgramsOwnWrites(unittest.TestCase):
    """The BIOS's RAM clear and cc65's start-up write the watched byte before main does."""
    REPORT = 3

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="kivrunner-")
        source = shutil.copy(os.path.join(kivrun.KIV_SOURCE, "tests", "cc65", "globalreport.c"), cls.workdir)
        cls.cart = os.path.join(cls.workdir, "report.bin")
        cls.labels = os.path.join(cls.workdir, "report.lbl")
        subprocess.run(["cl65", "-t", "atari5200", "-O", f"-DREPORT={cls.REPORT}", "-Wl", "-D,__CARTSIZE__=0x8000",
                        "-Ln", cls.labels, "-o", cls.cart, source], check=True, cwd=cls.workdir, timeout=120,
                       capture_output=True)

    def test_writes_before_main_do_not_end_the_run(self):
        # what is watched, and the symbols that name main (a fixed address needs none)
        watched = (("_in_bss", True), ("_in_data", True), ("0600", True), ("0600", False))
        for bios in (BIOS, kivrun.TEST_BIOS):
            for address, symbols in watched:
                args = ["--symbols", self.labels] if symbols else []
                r = headless(self.cart, *args, "--exit-on-write", address, "--frames", "600", bios=bios)
                self.assertEqual(r.code, self.REPORT, (bios, address, symbols, r.stderr))

    def test_a_run_from_a_state_in_the_game_counts_at_once(self):
        state = os.path.join(self.workdir, "game.kivstate")
        r = headless(self.cart, "--frames", "200", "--save-state", state, bios=BIOS)
        self.assertEqual(r.code, 0, r.stderr)
        r = headless(self.cart, "--symbols", self.labels, "--exit-on-write", "_in_bss", "--load-state", state,
                     "--frames", "5", bios=BIOS)
        self.assertEqual(r.code, self.REPORT, r.stderr)


class UntilAndBreak(unittest.TestCase):
    def test_until_a_ca65_label_stops_before_it_and_writes_the_dump(self):
        r, image = dump(LOOP, "--symbols", LABELS, "--until", "done")
        self.assertEqual(r.code, 0, r.stderr)
        self.assertEqual(image[0x0610], 0x5A)  # the store before the label ran
        self.assertEqual(image[0x0611], 0x00)  # the INC at the label did not

    def test_until_a_label_of_the_debug_info_file(self):
        folder = tempfile.mkdtemp(prefix="kivrunner-")
        source = os.path.join(kivrun.KIV_SOURCE, "tests", "carts", "traceloop.s")
        layout = os.path.join(kivrun.KIV_SOURCE, "tests", "carts", "layout", "cart32.cfg")
        obj, dbg, image_file = (os.path.join(folder, n) for n in ("loop.o", "loop.dbg", "loop.bin"))
        subprocess.run(["ca65", "-g", "-o", obj, source], check=True, timeout=60)
        subprocess.run(["ld65", "-C", layout, "--dbgfile", dbg, "-o", image_file, obj], check=True, timeout=60)
        r, image = dump(image_file, "--symbols", dbg, "--until", "done")
        self.assertEqual((r.code, image[0x0610], image[0x0611]), (0, 0x5A, 0), r.stderr)

    def test_until_by_address_and_an_address_never_reached(self):
        r, image = dump(LOOP, "--until", "$400a")
        self.assertEqual((r.code, image[0x0610], image[0x0611]), (0, 0x5A, 0), r.stderr)
        r = headless(LOOP, "--until", "3000", "--frames", "3")
        self.assertEqual(r.code, BUDGET_SPENT, r.stderr)

    def test_bad_addresses_and_symbol_files_are_usage_errors(self):
        for args in (["--until", "nowhere"], ["--until", "12345"], ["--symbols", "/nonexistent.lbl"],
                     ["--exit-on-write", "$"], ["--trace", os.devnull, "--trace-frames", "x"],
                     ["--trace-from", "4000"], ["--break", "4000"]):
            r = headless(LOOP, *args)
            self.assertEqual(r.code, 64, (args, r.stderr))
        r = kivrun.run("--until", "4000", LOOP)  # the runner's options need --headless
        self.assertEqual(r.code, 64, r.stderr)

    def test_break_enters_the_monitor_at_the_label(self):
        folder = tempfile.mkdtemp(prefix="kivrunner-")
        keys = os.path.join(folder, "keys.txt")
        with open(keys, "w") as f:
            f.write("monitor ssq\n")
        log = os.path.join(folder, "monitor.log")
        r = headless(LOOP, "--debug", "--symbols", LABELS, "--break", "loop", "--break", "idle",
                     "--input", keys, "--monitor-log", log, cwd=folder)
        self.assertEqual(r.code, 0, r.stderr)
        with open(log) as f:
            text = f.read()
        first = text.split("=== after command")[0]
        self.assertIn("PC 4002", first)
        self.assertIn("PC loop", first)
        self.assertIn("loop:", first)
        r = headless(LOOP, "--debug", "--break", "3000", "--frames", "2", "--input", keys, cwd=folder)
        self.assertEqual(r.code, BUDGET_SPENT, r.stderr)


class Trace(unittest.TestCase):
    def test_trace_of_the_loop_line_by_line(self):
        folder = tempfile.mkdtemp(prefix="kivtrace-")
        out = os.path.join(folder, "trace.txt")
        r = headless(LOOP, "--symbols", LABELS, "--trace", out, "--trace-from", "start", "--trace-to", "done",
                     "--until", "idle", cwd=folder)
        self.assertEqual(r.code, 0, r.stderr)
        with open(out) as f:
            lines = f.read().splitlines()
        first = re.fullmatch(r"4000  A2 03     LDX  #\$3 +A:(..) X:(..) Y:(..) S:(..) P:(..) CYC:(\d+)", lines[0])
        self.assertIsNotNone(first, lines[0])
        a, y, s = first.group(1), first.group(3), first.group(4)
        p = int(first.group(5), 16)
        cycle = int(first.group(6))
        nz = p & ~0x82
        # address, bytes, text, X before, P before, cycles of the instruction before
        rows = [("4002", "CA", "DEX", "03", nz, 3), ("4003", "D0 FD", "BNE  loop", "02", nz, 2),
                ("4002", "CA", "DEX", "02", nz, 2), ("4003", "D0 FD", "BNE  loop", "01", nz, 2),
                ("4002", "CA", "DEX", "01", nz, 2), ("4003", "D0 FD", "BNE  loop", "00", nz | 0x02, 2),
                ("4005", "A9 5A", "LDA  #$5a", "00", nz | 0x02, 2), ("4007", "8D 10 06", "STA  $610", "00", nz, 3),
                ("400A", "EE 11 06", "INC  $611", "00", nz, 4)]
        expected = [lines[0]]
        for pc, code, text, x, flags, spent in rows:
            cycle += spent
            accumulator = "5A" if pc in ("4007", "400A") else a
            expected.append(f"{pc}  {code:<8}  {text:<20} A:{accumulator} X:{x} Y:{y} S:{s} P:{flags:02X} CYC:{cycle}")
        self.assertEqual(lines, expected)

    def test_a_trace_that_cannot_be_written_exits_6(self):
        folder = tempfile.mkdtemp(prefix="kivtrace-")
        for target in ("/dev/full", folder):
            r = headless(LOOP, "--trace", target, "--frames", "2", cwd=folder)
            self.assertEqual(r.code, 6, (target, r.stderr))
            self.assertTrue([l for l in r.stderr if l.startswith(f"kiv5200: cannot write {target}")], r.stderr)

    def test_frame_range_keeps_the_file_to_those_frames(self):
        folder = tempfile.mkdtemp(prefix="kivtrace-")
        out = os.path.join(folder, "trace.txt")
        r = headless(cart("minimal.bin"), "--trace", out, "--trace-frames", "2:3", "--frames", "6", cwd=folder)
        self.assertEqual(r.code, 0, r.stderr)
        with open(out) as f:
            cycles = [int(l.rsplit("CYC:", 1)[1]) for l in f.read().splitlines()]
        first_vblank = 250 * 114  # line 248 after the reset's line -2
        self.assertGreater(len(cycles), 1000)
        self.assertGreaterEqual(cycles[0], first_vblank + 29868 - 10)
        self.assertLess(cycles[-1], first_vblank + 3 * 29868)


if __name__ == "__main__":
    unittest.main()
