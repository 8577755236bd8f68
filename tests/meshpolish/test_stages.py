import pytest

from mesh_fixtures import icosphere, mesh_ply, read_output, run, write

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
    # A closed sphere: no hole to report, and a fast decimation without
    # "Reducing" lines.
    src = write(tmp_path / "in.ply", mesh_ply(*icosphere(2)))
    dst = str(tmp_path / "out.ply")
    proc = run(meshpolish, [holes, 0, steps, percent, src, dst])
    assert proc.returncode == 0
    echo = (f"Max hole fill  {holes}\nmaxFloaterRemovalSize  0\nsmoothing  {steps}\n"
            f"Reduction  {percent / 100:f}\nIn file  {src}\nOut file  {dst}\n\n")
    assert proc.stdout.decode() == echo + "".join(f"Post process: {s}\n" for s in stages)
    read_output(dst)
