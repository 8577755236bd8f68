import os
import re

import numpy as np
import pytest

from mesh_fixtures import mesh_ply, read_output, run, write
from meshes import icosphere

LOAD, CLEAN, HOLES, PIECES, SMOOTH, DECIMATE, SAVE = (
    "Load", "clean", "close holes", "remove isolated pieces", "smooth", "decimate", "save")


@pytest.mark.parametrize("holes, steps, percent, stages", [
    (0, 0, 100, [LOAD, CLEAN, PIECES, SAVE]),
    (-4, -1, 150, [LOAD, CLEAN, PIECES, SAVE]),
    (5, 2, 50, [LOAD, CLEAN, HOLES, PIECES, SMOOTH, DECIMATE, SAVE]),
    (1, 0, 99, [LOAD, CLEAN, HOLES, PIECES, DECIMATE, SAVE]),
    (0, 1, 0, [LOAD, CLEAN, PIECES, SMOOTH, DECIMATE, SAVE]),
])
def test_stage_lines_follow_their_conditions(meshpolish, tmp_path, holes, steps, percent, stages):
    # A sphere with one three-edge hole, whose report comes between the
    # stage lines around it; a fast decimation without "Reducing" lines.
    verts, faces = icosphere(2)
    src = write(tmp_path / "in.ply", mesh_ply(verts, np.delete(faces, 0, axis=0)))
    dst = str(tmp_path / "out.ply")
    proc = run(meshpolish, [holes, 0, steps, percent, src, dst])
    assert proc.returncode == 0
    echo = (f"Max hole fill  {holes}\nmaxFloaterRemovalSize  0\nsmoothing  {steps}\n"
            f"Reduction  {percent / 100:f}\nIn file  {src}\nOut file  {dst}\n\n")
    lines = "".join(f"Post process: {s}\n" + ("str: Closing Holes 10%\r" if s == HOLES else "") for s in stages)
    assert proc.stdout.decode() == echo + lines
    read_output(dst)


@pytest.mark.parametrize("percent", [50, 0])
def test_each_slice_of_a_long_decimation_reports_the_face_count(meshpolish, fake_clock, tmp_path, percent):
    # Under the fake clock every slice ends after one step, so even this
    # small sphere reports after each slice that leaves it above its target.
    verts, faces = icosphere(1)  # 80 faces
    target = len(faces) * percent // 100
    src = write(tmp_path / "in.ply", mesh_ply(verts, faces))
    dst = str(tmp_path / "out.ply")
    proc = run(meshpolish, [0, 0, 0, percent, src, dst], env=dict(os.environ, LD_PRELOAD=fake_clock))
    assert proc.returncode == 0
    _, after = proc.stdout.decode().split("Post process: decimate\n")
    assert after.endswith("Post process: save\n")
    reports = after[:-len("Post process: save\n")]
    counts = [int(n) for n in re.findall(r"Reducing +(\d+) \r", reports)]
    assert reports == "".join(f"Reducing {n:7d} \r" for n in counts)
    # The first report follows the first slice; the face count never grows
    # and is reported only while above the target, which is then reached.
    assert len(counts) > 10 and counts[0] < len(faces)
    assert all(a >= b for a, b in zip(counts, counts[1:])) and counts[-1] > target
    assert len(read_output(dst)["faces"]) <= target
