"""The program as a desktop installs it: `cmake --install` puts the program, its manual page
(every option of --help in it), the menu entry, the cartridges' MIME type, the icons and
the AppStream metainfo in place, and the desktop's own validators take the entry and the
metainfo; `cpack -G DEB` makes a package whose files, unpacked into a scratch root, run."""
import glob
import os
import re
import shutil
import subprocess
import unittest

from kivrun import KIV_BUILD, cart
from scratch import scratch_dir

DESKTOP_ID = "org.kiv5200.Kiv5200"


def options_of(help_text):
    return sorted(set(re.findall(r"^  (--[a-z-]+)", help_text, re.M)))


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = scratch_dir("kivinstall-")
        subprocess.run(["cmake", "--install", KIV_BUILD, "--prefix", cls.prefix], check=True, capture_output=True)

    def installed(self, path):
        full = os.path.join(self.prefix, path)
        self.assertTrue(os.path.isfile(full), path)
        return full

    def test_install_puts_the_program_and_its_desktop_files_in_place(self):
        program = self.installed("bin/kiv5200")
        self.assertTrue(os.access(program, os.X_OK))
        for path in (f"share/applications/{DESKTOP_ID}.desktop", f"share/metainfo/{DESKTOP_ID}.metainfo.xml",
                     "share/mime/packages/kiv5200.xml", "share/icons/hicolor/scalable/apps/kiv5200.svg",
                     "share/man/man6/kiv5200.6"):
            self.installed(path)
        for size in (16, 32, 48, 64, 128, 256):
            with open(self.installed(f"share/icons/hicolor/{size}x{size}/apps/kiv5200.png"), "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")), (size, size))
        # A libretro core is carried whenever the build made one.
        for core in glob.glob(os.path.join(KIV_BUILD, "**", "kiv5200_libretro.so"), recursive=True):
            self.assertTrue(glob.glob(os.path.join(self.prefix, "**", os.path.basename(core)), recursive=True))

    def test_the_desktop_validators_take_the_entry_and_the_metainfo(self):
        entry = self.installed(f"share/applications/{DESKTOP_ID}.desktop")
        r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        with open(entry) as f:
            self.assertIn("MimeType=application/x-atari-5200-rom;", f.read().splitlines())
        r = subprocess.run(["appstreamcli", "validate", "--no-net",
                            self.installed(f"share/metainfo/{DESKTOP_ID}.metainfo.xml")], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_the_manual_page_has_every_option_and_hot_key_of_help(self):
        help_text = subprocess.run([self.installed("bin/kiv5200"), "--help"], capture_output=True, text=True).stdout
        with open(self.installed("share/man/man6/kiv5200.6")) as f:
            page = f.read().replace("\\-", "-")
        self.assertGreater(len(options_of(help_text)), 30)
        for option in options_of(help_text):
            self.assertIn(f".B {option}", page.replace(".B --help, --version", ".B --help"), option)
        for hot_key in ("F9", "F12", "Alt+Enter"):
            self.assertIn(hot_key, help_text)
            self.assertIn(f".B {hot_key}", page)

    def test_the_debian_package_unpacked_runs_headless(self):
        out = scratch_dir("kivdeb-")
        r = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(KIV_BUILD, "CPackConfig.cmake"), "-B", out],
                           capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        packages = glob.glob(os.path.join(out, "*.deb"))
        self.assertEqual(len(packages), 1, os.listdir(out))
        info = subprocess.run(["dpkg-deb", "-f", packages[0], "Package", "Depends"], capture_output=True, text=True,
                              check=True).stdout
        self.assertIn("Package: kiv5200", info)
        root = scratch_dir("kivroot-")
        subprocess.run(["dpkg-deb", "-x", packages[0], root], check=True)
        program = os.path.join(root, "usr", "bin", "kiv5200")
        self.assertTrue(os.path.isfile(os.path.join(root, "usr", "share", "applications", f"{DESKTOP_ID}.desktop")))
        work = scratch_dir("kivdebrun-")
        shot = os.path.join(work, "shot.png")
        r = subprocess.run([program, "--headless", "--frames", "30", "--screenshot", shot, cart("minimal.bin")],
                           cwd=work, capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL,
                           env=dict(os.environ, XDG_CONFIG_HOME=work))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("BIOS: the project's own, built in", r.stderr)
        self.assertTrue(os.path.getsize(shot) > 0)
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
