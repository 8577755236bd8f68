"""Smoothing, decimation and the final normals on spheres."""
import numpy as np
import pytest

from mesh_fixtures import mesh_ply, polish
from meshes import icosphere


def radial_spread(points):
    r = np.linalg.norm(points, axis=1)
    return r.std() / r.mean()


def test_smoothing_reduces_noise_on_a_sphere(meshpolish, tmp_path):
    verts, faces = icosphere(3)
    rng = np.random.default_rng(7)
    noisy = verts * (1 + rng.uniform(-0.05, 0.05, (len(verts), 1)))
    _, rough = polish(meshpolish, tmp_path, mesh_ply(noisy, faces), smooth=0)
    _, smooth = polish(meshpolish, tmp_path, mesh_ply(noisy, faces), smooth=3)
    assert radial_spread(smooth["points"]) < 0.3 * radial_spread(rough["points"])
    assert len(smooth["faces"]) == len(faces)


@pytest.mark.parametrize("second_corner", ["copy", "same vertex"])
def test_decimation_stops_at_the_target_counted_before_merging(meshpolish, tmp_path, second_corner):
    verts, faces = icosphere(3)  # 1280 faces
    nv = len(verts)
    # 320 extra faces (v, copy of v, w) that merging the copies deletes, or
    # (v, v, w) that the same pass deletes: the target is 50% of 1600, not
    # of 1280.
    picks = np.arange(320)
    copies = verts[faces[picks, 0]]
    second = nv + picks if second_corner == "copy" else faces[picks, 0]
    extra = np.column_stack([faces[picks, 0], second, faces[picks, 1]])
    proc, out = polish(meshpolish, tmp_path,
                       mesh_ply(np.vstack([verts, copies]), np.vstack([faces, extra])), percent=50)
    assert b"Post process: decimate\n" in proc.stdout
    assert b"Reducing" not in proc.stdout
    assert 760 <= len(out["faces"]) <= 800


@pytest.mark.parametrize("smooth, percent", [(0, 100), (2, 30)])
def test_unit_normals_point_outward_on_a_closed_sphere(meshpolish, tmp_path, smooth, percent):
    verts, faces = icosphere(3)
    _, out = polish(meshpolish, tmp_path, mesh_ply(verts, faces), smooth=smooth, percent=percent)
    normals, points = out["normals"], out["points"]
    assert np.allclose(np.linalg.norm(normals, axis=1), 1, atol=1e-5)
    outward = np.einsum("ij,ij->i", normals, points / np.linalg.norm(points, axis=1)[:, None])
    assert outward.min() > 0.95
