"""Temporary folders for tests, removed when the test process ends (kept when
KIV_KEEP_TEMP=1, to look at what a failing test left)."""
import atexit
import os
import shutil
import tempfile

_made = []


def scratch_dir(prefix="kivtest-"):
    path = tempfile.mkdtemp(prefix=prefix)
    _made.append(path)
    return path


@atexit.register
def _remove_scratch_dirs():
    if os.environ.get("KIV_KEEP_TEMP") == "1":
        return
    for path in _made:
        shutil.rmtree(path, ignore_errors=True)
