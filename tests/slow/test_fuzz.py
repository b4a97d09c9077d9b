"""Runs the libFuzzer targets for a fixed time each (slow label).

The targets come from a clang build made with -DKIV_FUZZ=ON: this build when it has them,
else the folder in KIV_FUZZ_BUILD, else build-fuzz in the source tree (where
scripts/test.sh builds them). A target missing from all of them fails the test: a fuzz
run that fuzzes nothing must not pass. Each target first replays the kept inputs in tests/fuzz/, then
fuzzes from a corpus of those inputs (and, for the machine, full images of every test
cartridge with its BIOS) for KIV_FUZZ_SECONDS seconds (default 120). A crash, a hang of
more than 10 s or a failed replay fails the test and names the input libFuzzer saved.
When the coverage builds of the targets (NAME_cov) and llvm-cov are there, the corpus is
replayed through them and the line coverage of the core's files is printed."""
import glob
import os
import re
import shutil
import subprocess
import sys
import unittest

from kivrun import KIV_BUILD, KIV_SOURCE
from scratch import scratch_dir

SECONDS = int(os.environ.get("KIV_FUZZ_SECONDS", "120"))
TARGETS = ("fuzz_machine", "fuzz_monitor_text", "fuzz_cartridge", "fuzz_fast_paths", "fuzz_state_load")
KEPT = {"fuzz_machine": "machine", "fuzz_monitor_text": "monitor_text", "fuzz_cartridge": "cartridge",
        "fuzz_fast_paths": "fast_paths", "fuzz_state_load": "state_load"}
MAX_LEN = {"fuzz_machine": 65549, "fuzz_fast_paths": 65549, "fuzz_state_load": 200000}


def fuzz_build():
    """The first folder that has every target, or None and the targets missing from the
    last folder looked in."""
    missing = TARGETS
    for d in (KIV_BUILD, os.environ.get("KIV_FUZZ_BUILD"), os.path.join(KIV_SOURCE, "build-fuzz")):
        if not d:
            continue
        missing = [t for t in TARGETS if not os.access(os.path.join(d, "fuzz", t), os.X_OK)]
        if not missing:
            return d, []
    return None, missing


def cartridge_seeds(corpus):
    """Each test cartridge with the test BIOS (and the demo with its BIOS) as one image,
    the registers as reset leaves them."""
    pairs = [(c, os.path.join(KIV_BUILD, "carts", "testbios.bin"))
             for c in sorted(glob.glob(os.path.join(KIV_BUILD, "carts", "*.bin")))
             if not c.endswith("testbios.bin")]
    demo = os.path.join(KIV_BUILD, "rom", "demo.bin")
    if os.path.exists(demo):
        pairs.append((demo, os.path.join(KIV_BUILD, "rom", "kivbios.bin")))
    for cart_path, bios_path in pairs:
        image = bytearray(65536)
        cart = open(cart_path, "rb").read()
        if len(cart) == 16384:
            image[0x6000:0xA000] = cart
            image[0xA000:0xC000] = cart[0x2000:]
        elif len(cart) == 32768:
            image[0x4000:0xC000] = cart
        else:
            continue
        image[0xF800:0x10000] = open(bios_path, "rb").read()[:2048].ljust(2048, b"\xff")
        pc = image[0xFFFC] | image[0xFFFD] << 8
        header = bytes([0, 0, 0, 0xFF, 0x20, pc & 0xFF, pc >> 8, 0, 0, 3, 0, 0, 0])
        name = os.path.splitext(os.path.basename(cart_path))[0]
        with open(os.path.join(corpus, "cart_" + name), "wb") as f:
            f.write(header + image)


def state_seeds(corpus):
    """Saved states of the demo and of two test cartridges, each as it is and with its
    checksum to be made right (first byte 0 and 1)."""
    kiv = os.environ.get("KIV_BIN", os.path.join(KIV_BUILD, "kiv5200"))
    runs = [("demo", os.path.join(KIV_BUILD, "rom", "demo.bin"), os.path.join(KIV_BUILD, "rom", "kivbios.bin"), 30)]
    for name in ("pmgmove", "randomlog"):
        runs.append((name, os.path.join(KIV_BUILD, "carts", name + ".bin"),
                     os.path.join(KIV_BUILD, "carts", "testbios.bin"), 7))
    for name, cart_path, bios_path, frames in runs:
        state = os.path.join(corpus, name + ".kivstate")
        subprocess.run([kiv, "--headless", "--bios", bios_path, "--frames", str(frames), "--save-state", state,
                        cart_path], capture_output=True, cwd=corpus)
        if not os.path.exists(state):
            continue
        with open(state, "rb") as f:
            data = f.read()
        os.remove(state)
        for flag in (0, 1):
            with open(os.path.join(corpus, f"state_{name}_{flag}"), "wb") as f:
                f.write(bytes([flag]) + data)


def summary(log):
    done = re.findall(r"Done (\d+) runs in (\d+) second", log)
    cov = re.findall(r"cov: (\d+) ft: (\d+)", log)
    tallies = [l for l in log.splitlines() if " tallies: " in l]
    parts = []
    if done:
        parts.append(f"{done[-1][0]} executions in {done[-1][1]} s")
    if cov:
        parts.append(f"edges {cov[-1][0]}, features {cov[-1][1]}")
    return "; ".join(parts) + ("\n  " + tallies[-1] if tallies else "")


def coverage(build, target, corpus, work):
    """The line coverage of the core reached by the corpus, as llvm-cov reports it."""
    binary = os.path.join(build, "fuzz", target + "_cov")
    profdata, llvm_cov = shutil.which("llvm-profdata"), shutil.which("llvm-cov")
    if not (os.access(binary, os.X_OK) and profdata and llvm_cov):
        return "no coverage build"
    raw = os.path.join(work, target + ".profraw")
    merged = os.path.join(work, target + ".profdata")
    subprocess.run([binary, corpus, "-runs=0"], capture_output=True, cwd=work,
                   env=dict(os.environ, LLVM_PROFILE_FILE=raw))
    subprocess.run([profdata, "merge", "-o", merged, raw], check=True)
    report = subprocess.run([llvm_cov, "report", binary, "-instr-profile=" + merged,
                             os.path.join(KIV_SOURCE, "src", "core")], capture_output=True, text=True).stdout
    lines = []
    for row in report.splitlines():
        cols = row.split()
        if len(cols) >= 10 and cols[0].endswith(".cpp") or cols[:1] == ["TOTAL"]:
            lines.append(f"{cols[0]} lines {cols[9]}")
    return ", ".join(lines)


class FuzzTest(unittest.TestCase):
    def test_fuzz_targets(self):
        build, missing = fuzz_build()
        self.assertIsNotNone(build, f"fuzz targets not built: {' '.join(missing)}; bash scripts/test.sh builds "
                             "them in build-fuzz, or: CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja "
                             "-DKIV_FUZZ=ON && cmake --build build-fuzz --target fuzz_targets")
        work = scratch_dir("kivfuzz-")
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        runs = []
        for target in TARGETS:
            binary = os.path.join(build, "fuzz", target)
            kept = sorted(glob.glob(os.path.join(KIV_SOURCE, "tests", "fuzz", KEPT[target], "*")))
            if kept:
                r = subprocess.run([binary, *kept], capture_output=True, text=True, env=env, cwd=work)
                self.assertEqual(r.returncode, 0, f"{target} fails a kept input:\n{r.stderr[-4000:]}")
            corpus = os.path.join(work, target + "-corpus")
            os.mkdir(corpus)
            for path in kept:
                shutil.copy(path, corpus)
            if target == "fuzz_machine":
                cartridge_seeds(corpus)
            if target == "fuzz_state_load":
                state_seeds(corpus)
            artifacts = os.path.join(work, target + "-")
            log = open(os.path.join(work, target + ".log"), "w+")
            args = [binary, corpus, f"-max_total_time={SECONDS}", "-timeout=10", "-rss_limit_mb=4096",
                    f"-artifact_prefix={artifacts}", "-print_final_stats=1"]
            if target in MAX_LEN:
                args.append(f"-max_len={MAX_LEN[target]}")
            runs.append((target, log, subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT,
                                                       env=env, cwd=work)))
        failures = []
        for target, log, proc in runs:
            corpus = os.path.join(work, target + "-corpus")
            code = proc.wait(timeout=SECONDS * 3 + 600)
            log.seek(0)
            text = log.read()
            log.close()
            print(f"{target}: {summary(text)}")
            print(f"  coverage: {coverage(build, target, corpus, work)}")
            if code != 0:
                saved = re.findall(r"Test unit written to (\S+)", text)
                failures.append(f"{target} exited {code}; input kept at {saved}\n{text[-4000:]}")
        self.assertFalse(failures, "\n".join(failures))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
