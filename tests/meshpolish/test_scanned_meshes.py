"""Real scans: holes, unused vertices and loose pieces of the Stanford bunny."""
import os

import numpy as np
import pytest

from mesh_fixtures import border_loops, read_output, run


REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def scan(name):
    # shared/ sits beside the checkout (or beside the folder of worktrees).
    for up in ("..", os.path.join("..", "..")):
        path = os.path.join(REPO, up, "shared", "data", "meshes", name)
        if os.path.isfile(path):
            return os.path.normpath(path)
    pytest.skip(f"shared mesh {name} not found")


def components(faces):
    parent = np.arange(faces.max() + 1)

    def root(v):
        while parent[v] != v:
            parent[v] = parent[parent[v]]
            v = parent[v]
        return v

    for a, b, c in faces:
        parent[root(b)] = parent[root(c)] = root(a)
    return len({root(v) for v in faces.ravel()})


def test_bunny_holes_below_the_size_are_closed(meshpolish, tmp_path):
    # bun_zipper: holes of 80, 42, 40, 39 and 22 edges; 1,113 unused vertices.
    src, dst = scan("bun_zipper.ply"), tmp_path / "out.ply"
    proc = run(meshpolish, [50, 0, 0, 100, src, dst])
    assert proc.returncode == 0
    assert b"".join(b"str: Closing Holes %d%%\r" % p for p in (2, 4, 6, 8, 10)) in proc.stdout
    out = read_output(dst)
    assert border_loops(out["faces"]) == [80]
    assert len(out["points"]) == 35947 - 1113
    assert len(out["faces"]) == 69451 + (42 - 2) + (40 - 2) + (39 - 2) + (22 - 2)


def test_scan_loses_its_small_pieces_and_half_its_faces(meshpolish, tmp_path):
    # bun000_scan_mesh (binary): pieces of 76,226, 1,623, 671, 101, 36, 27 and 16 faces.
    src, dst = scan("bun000_scan_mesh.ply"), tmp_path / "out.ply"
    proc = run(meshpolish, [0, 1000, 0, 50, src, dst])
    assert proc.returncode == 0
    out = read_output(dst)
    assert components(out["faces"]) == 2
    assert 38000 < len(out["faces"]) <= (76226 + 1623) // 2


def test_holes_beside_duplicated_faces_are_closed(meshpolish, tmp_path):
    # bun_zipper_res3 has 68 duplicated faces and holes of 5, 12, 19 and 24
    # vertices; the last touches itself at one vertex, where the ear cutting
    # stops.
    src, dst = scan("bun_zipper_res3.ply"), tmp_path / "out.ply"
    proc = run(meshpolish, [30, 0, 0, 100, src, dst])
    assert proc.returncode == 0
    assert b"".join(b"str: Closing Holes %d%%\r" % p for p in (2, 5, 7, 10)) in proc.stdout
    assert border_loops(read_output(dst)["faces"]) == [24]
