"""An output that cannot be created or written ends with the save error and status 1."""
import os

import pytest

from mesh_fixtures import icosphere, mesh_ply, run, write


@pytest.mark.parametrize("target", ["missing/out.ply", "a directory", "/dev/full"])
def test_failed_save_is_reported(meshpolish, tmp_path, target):
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(0)))  # a small file: one buffer
    os.mkdir(tmp_path / "a directory")
    dst = target if target.startswith("/") else str(tmp_path / target)
    proc = run(meshpolish, [0, 0, 0, 100, src, dst])
    assert proc.returncode == 1
    assert proc.stdout.endswith(f"Post process: save\nError writing file  {dst}\n".encode())
