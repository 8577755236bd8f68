"""Runs code in a fresh interpreter, for cases that could crash or hang it."""
import os
import subprocess
import sys
import textwrap

import open3d


def run_python(code, timeout=120, path=None):
    """Runs `code` in a fresh interpreter that finds the built module first
    (and then the modules in `path`, if given). A hang ends as
    subprocess.TimeoutExpired after `timeout` seconds."""
    prologue = "import sys; sys.path[:0] = %r\n" % (
        [os.path.dirname(open3d.__file__)] + ([path] if path else []))
    return subprocess.run([sys.executable, "-c", prologue + textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=timeout)
