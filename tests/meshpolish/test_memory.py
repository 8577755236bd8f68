"""Memory running out ends the run with a clear line and status 1, never an abort.

Each case runs the program under an address-space limit, so that it runs out
without filling the machine.
"""
import numpy as np

from mesh_fixtures import address_space_limit, run, write
from meshes import binary_ply, grid


def check_out_of_memory(meshpolish, tmp_path, src, megabytes, last_line):
    dst = tmp_path / "out.ply"
    proc = run(meshpolish, [4, 0, 0, 100, src, dst], preexec_fn=address_space_limit(megabytes))
    assert proc.returncode == 1, proc.stderr.decode()[-500:]
    assert proc.stdout.endswith(last_line.encode())
    assert not dst.exists()


def test_sparse_file_larger_than_the_memory_is_refused(meshpolish, tmp_path):
    path = tmp_path / "sparse.ply"
    with open(path, "wb") as f:
        f.write(binary_ply(np.eye(3), [[0, 1, 2]]))
        f.truncate(100 << 30)
    check_out_of_memory(meshpolish, tmp_path, str(path), 1024, f"Error reading file  {path}\n")


def test_polygons_that_split_beyond_the_memory_are_refused(meshpolish, tmp_path):
    # A small file of the largest polygons, which split into far more
    # triangles than the limit holds.
    corners = np.arange(255)
    verts = np.column_stack([np.cos(corners), np.sin(corners), np.zeros(255)])
    src = write(tmp_path / "in.ply", binary_ply(verts, np.tile(corners, (8000, 1))))
    check_out_of_memory(meshpolish, tmp_path, src, 256, f"Error reading file  {src}\n")


def test_running_out_while_processing_is_reported(meshpolish, tmp_path):
    # The triangles load within the limit; their face-face adjacency does not
    # fit beside them.
    src = write(tmp_path / "in.ply", binary_ply(*grid(1000)))
    check_out_of_memory(meshpolish, tmp_path, src, 450, f"Error processing file  {src}: out of memory\n")
