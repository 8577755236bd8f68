"""Runs code in a fresh interpreter, for cases that could crash or hang it."""
import json
import os
import subprocess
import sys
import textwrap

import open3d


def _command(code, path):
    prologue = "import sys; sys.path[:0] = %r\n" % (
        [os.path.dirname(open3d.__file__)] + ([path] if path else []))
    return [sys.executable, "-c", prologue + textwrap.dedent(code)]


def run_python(code, timeout=120, path=None):
    """Runs `code` in a fresh interpreter that finds the built module first
    (and then the modules in `path`, if given). A hang ends as
    subprocess.TimeoutExpired after `timeout` seconds."""
    return subprocess.run(_command(code, path), capture_output=True, text=True,
                          timeout=timeout)


def start_python(code, path=None):
    """Starts `code` as run_python does, without waiting: a Popen whose
    output streams are text pipes. The caller ends it (communicate with a
    timeout, then kill)."""
    return subprocess.Popen(_command(code, path), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def outcomes(setup, cases, timeout=120):
    """Runs `setup`, then evaluates each (label, expression) of `cases` in turn,
    in one fresh interpreter. Returns {label: "ok" or "<Error>: <message>"}.
    A child that dies or hangs fails with the label of the case it was on."""
    code = textwrap.dedent(setup) + textwrap.dedent("""
        import json
        for label, expression in json.loads(%r):
            print(json.dumps(["start", label]), flush=True)
            try:
                eval(expression)
                outcome = "ok"
            except Exception as error:
                outcome = "%%s: %%s" %% (type(error).__name__, error)
            print(json.dumps(["done", label, outcome]), flush=True)
        """) % json.dumps(cases)
    try:
        child = run_python(code, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        raise AssertionError("child hung:\n%s" % (expired.stdout,))
    results, current = {}, None
    for line in child.stdout.splitlines():
        record = json.loads(line)
        current = record[1]
        if record[0] == "done":
            results[current] = record[2]
            current = None
    assert child.returncode == 0 and current is None, (
        "child ended with status %s during %r:\n%s" % (child.returncode, current, child.stderr))
    return results
