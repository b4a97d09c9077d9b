"""Runs the program headless and collects what it did."""
import os
import subprocess
from scratch import scratch_dir

KIV_BIN = os.environ.get("KIV_BIN", "build/kiv5200")
KIV_BUILD = os.environ.get("KIV_BUILD", "build")
KIV_SOURCE = os.environ.get("KIV_SOURCE", ".")
TEST_BIOS = os.path.join(KIV_BUILD, "carts", "testbios.bin")


def cart(name):
    return os.path.join(KIV_BUILD, "carts", name)


class Result:
    def __init__(self, proc, workdir):
        self.code = proc.returncode
        self.stdout = proc.stdout.splitlines()
        self.stderr = [l for l in proc.stderr.splitlines() if not l.startswith("ALSA lib ")]
        self.workdir = workdir

    def file(self, name):
        return os.path.join(self.workdir, name)


# Headless runs read the key map and the profile from the settings file: the tests point
# the program at an empty settings folder of their own, never the developer's.
EMPTY_CONFIG_HOME = scratch_dir("kivcfg-")


def run(*args, cwd=None, timeout=120, env=None, verbose=True):
    """Runs kiv5200 with args in cwd (a fresh folder when not given); with verbose, every
    progress line, which the tests read, is on standard error."""
    workdir = cwd or scratch_dir("kive2e-")
    if verbose:
        args = ("--verbose", *args)
    if env is None:
        env = dict(os.environ)
        env.setdefault("XDG_CONFIG_HOME", EMPTY_CONFIG_HOME)
    proc = subprocess.run([KIV_BIN, *args], cwd=workdir, capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL, env=env)
    return Result(proc, workdir)


def headless(cart_path, *args, bios=TEST_BIOS, **kw):
    return run("--headless", "--bios", bios, *args, cart_path, **kw)


def dump(cart_path, *args, **kw):
    """A headless run that ends with a memory dump; returns (result, image bytes)."""
    workdir = kw.pop("cwd", None) or scratch_dir("kive2e-")
    out = os.path.join(workdir, "dump.bin")
    r = headless(cart_path, *args, "--dump", out, cwd=workdir, **kw)
    image = None
    if os.path.exists(out):
        with open(out, "rb") as f:
            image = f.read()
    return r, image
