"""The check of the VCGlib tree against the release meshpolish was written against."""
import os
import shutil
import subprocess

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(REPO, "meshpolish", "vcglib_release.cmake")


def recorded_files():
    with open(os.path.join(REPO, "meshpolish", "vcglib_release.txt")) as f:
        return [line.split()[2] for line in f if line.startswith("sha256 ")]


@pytest.mark.parametrize("change", ["none", "edited", "missing"])
def test_another_release_is_reported_and_a_missing_header_stops(tmp_path, change):
    vcglib = os.path.join(REPO, "third_party", "vcglib")
    files = recorded_files()
    for name in files:
        if not os.path.isfile(os.path.join(vcglib, name)):
            pytest.skip("VCGlib is not unpacked")
        os.makedirs(tmp_path / os.path.dirname(name), exist_ok=True)
        shutil.copy(os.path.join(vcglib, name), tmp_path / name)
    if change == "edited":
        with open(tmp_path / files[0], "a") as f:
            f.write("// a later release\n")
    elif change == "missing":
        os.remove(tmp_path / files[-1])
    proc = subprocess.run(["cmake", f"-DVCGLIB_DIR={tmp_path}", "-P", CHECK], capture_output=True, text=True)
    message = " ".join(proc.stderr.split())
    if change == "none":
        assert proc.returncode == 0 and message == ""
    elif change == "edited":
        assert proc.returncode == 0
        assert "is not release 2020.09" in message and f"these of its files differ: {files[0]}." in message
    else:
        assert proc.returncode != 0 and f"has no {files[-1]}" in message
