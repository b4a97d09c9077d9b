"""The source layout keeps its seams: the machine (src/core) never includes the debugger,
the host or the program, and every source file has the header named after it."""
import os
import re
import unittest

from kivrun import KIV_SOURCE

SRC = os.path.join(KIV_SOURCE, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# Files with no header of their own: the program's entry point.
NO_HEADER = {"app/main.cpp"}


def sources(folder):
    for root, _, files in os.walk(os.path.join(SRC, folder)):
        for name in files:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(root, name)
                yield os.path.relpath(path, SRC), open(path).read()


class LayoutTest(unittest.TestCase):
    def test_the_machine_includes_no_host_debugger_or_program_header(self):
        for path, text in sources("core"):
            for header in INCLUDE.findall(text):
                self.assertFalse(header.startswith(("host/", "debug/", "app/")), f"{path} includes {header}")

    def test_the_debugger_includes_no_program_header(self):
        for path, text in sources("debug"):
            for header in INCLUDE.findall(text):
                self.assertFalse(header.startswith("app/"), f"{path} includes {header}")

    def test_every_source_file_has_its_own_header(self):
        for folder in ("core", "debug", "host", "app"):
            for path, _ in sources(folder):
                if path.endswith(".cpp") and path not in NO_HEADER:
                    header = path[:-4] + ".h"
                    self.assertTrue(os.path.exists(os.path.join(SRC, header)), f"{path} has no {header}")


if __name__ == "__main__":
    unittest.main()
