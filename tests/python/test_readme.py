"""The README's "Calling it from Python" snippets, run as a reader runs them:
each in a fresh interpreter after the section's first two snippets (the
import and the frame), importing the module through the README's own
sys.path line. A line ending in "# -> text" must print that text."""
import os
import re
import subprocess
import sys

import pytest

import open3d

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODULE_DIR = os.path.dirname(open3d.__file__)
SECTION = "## Calling it from Python"
PATH_LINE = 'sys.path.insert(0, "build/python")'
INFO = "[Open3D INFO] "


def section_snippets():
    """(name, code) of the section's Python blocks; the name is the heading
    above the block and its number under that heading."""
    with open(os.path.join(REPO, "README.md")) as f:
        text = f.read()
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    section = text[start:end if end >= 0 else None]
    snippets, heading, count = [], SECTION, 0
    for match in re.finditer(r"^(#+ [^\n]*)$|^```python\n(.*?)^```\n", section, re.S | re.M):
        if match.group(1):
            heading, count = match.group(1).lstrip("# "), 0
        else:
            count += 1
            snippets.append(("%s %d" % (heading, count), match.group(2)))
    return snippets


SNIPPETS = section_snippets()
IMPORT, FRAME = (code for _, code in SNIPPETS[:2])


def run_after_setup(snippet, cwd):
    """Runs the import snippet (its sys.path line pointed at this build), the
    frame snippet and `snippet`; returns (stdout of `snippet` alone, stderr)."""
    assert PATH_LINE in IMPORT
    marker = "--- snippet ---"
    code = "\n".join([IMPORT.replace('"build/python"', repr(MODULE_DIR)), FRAME,
                      "print(%r, flush=True)" % marker, snippet])
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    child = subprocess.run([sys.executable, "-c", code], cwd=cwd, env=env,
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stdout + child.stderr
    return child.stdout.split(marker + "\n", 1)[1]


def expected_lines(snippet):
    return [m.group(1).rstrip() for m in re.finditer(r"# -> (.*)$", snippet, re.M)]


def test_import_snippet_imports_the_built_module(tmp_path):
    assert len(SNIPPETS) > 3
    out = run_after_setup("print(o3d.__file__)", tmp_path)
    assert out.strip() == open3d.__file__


@pytest.mark.parametrize("snippet", [code for _, code in SNIPPETS[2:]],
                         ids=[name for name, _ in SNIPPETS[2:]])
def test_snippet_runs_and_prints_what_the_readme_says(snippet, tmp_path):
    out = run_after_setup(snippet, tmp_path)
    printed = [line.rstrip() for line in out.splitlines()]
    for line in expected_lines(snippet):
        assert line in printed, "expected %r in:\n%s" % (line, out)

    info = [line for line in printed if line.startswith(INFO)]
    if "VerbosityLevel.Warning" in snippet:
        assert info == []
    elif snippet.startswith("mesh = o3d.meshFromImagesKZ("):
        assert info == [INFO + "VolumeKZ setup", INFO + "Combining images",
                        INFO + "Making triangle mesh"]
