"""The edge-masked weights of the TUM example, and the example itself on a
few real frames: outputs named by voxel size and weights, lit meshes, and
fewer small floating pieces with the masked weights."""
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import captures
import open3d
from captures import tum

EXAMPLE = os.path.join(captures.REPO, "examples", "fuse_tum.py")


def step_depth(step, width=12):
    """A 6-row depth image at 1 m whose right half, from column 6, lies
    `step` metres further away."""
    depth = np.ones((6, width), dtype=np.float32)
    depth[:, width // 2:] += step
    return depth


def zero_columns(weights):
    return [c for c in range(weights.shape[1]) if (weights[:, c] == 0).all()]


@pytest.mark.parametrize("depth, jump, margin, masked", [
    # A 10 cm step between columns 5 and 6: both sides lose `margin` more.
    (step_depth(0.10), 0.05, 2, [3, 4, 5, 6, 7, 8]),
    (step_depth(0.10), 0.05, 0, [5, 6]),
    # A step below the threshold is the surface itself, a step away from us too.
    (step_depth(0.03), 0.05, 2, []),
    (step_depth(-0.10), 0.05, 1, [4, 5, 6, 7]),
    # A column without depth: the measured pixels beside it count as an edge.
    (np.where(np.arange(12) == 5, 0.0, 1.0).astype(np.float32)[None].repeat(6, 0),
     0.05, 1, [3, 4, 5, 6, 7]),
], ids=["step", "no-margin", "small-step", "step-towards", "hole"])
def test_edge_masked_weights_zero_the_pixels_along_depth_jumps(depth, jump, margin, masked):
    weights = tum.edge_masked_weights(depth, jump, margin)
    assert weights.dtype == np.float32 and weights.shape == depth.shape
    assert zero_columns(weights) == masked
    kept = np.ones(depth.shape, dtype=bool)
    kept[:, masked] = False
    np.testing.assert_array_equal(weights[kept], tum.weights_of(depth)[kept])


def test_masking_grows_to_the_four_neighbours_along_rows_too():
    depth = np.ones((9, 9), dtype=np.float32)
    depth[4, 4] = 2.0  # one far pixel
    weights = tum.edge_masked_weights(depth, 0.05, 1)
    # The pixel and its four neighbours are the edge; one step grows it to
    # every pixel within two steps of the centre along rows and columns.
    rows, cols = np.nonzero(weights == 0)
    assert sorted(abs(r - 4) + abs(c - 4) for r, c in zip(rows, cols)) == \
        [0] + [1] * 4 + [2] * 8


@pytest.mark.skipif(tum.find_sequence() is None, reason="the TUM frames are absent")
def test_tum_example_writes_lit_meshes_named_by_voxel_and_masking_cuts_small_pieces(tmp_path):
    build = os.path.dirname(os.path.dirname(open3d.__file__))
    run = subprocess.run(
        [sys.executable, EXAMPLE, "--frames", "5", "--voxel", "0.01", "--out", str(tmp_path)],
        env=dict(os.environ, PROJECT_BUILD_DIR=build),
        capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr

    polished = os.access(os.path.join(build, "bin", "meshpolish"), os.X_OK)
    for kind in ("plain", "masked"):
        name = "tum_10mm_" + kind
        mesh = open3d.io.read_triangle_mesh(str(tmp_path / (name + ".ply")))
        assert len(mesh.triangles) > 5000 and mesh.has_vertex_normals()
        np.testing.assert_allclose(np.linalg.norm(np.asarray(mesh.vertex_normals), axis=1),
                                   1.0, atol=1e-5)
        assert (tmp_path / (name + "_polished.ply")).exists() == polished
    summary = re.search(r"small pieces \(under 200 triangles\): plain (\d+), masked (\d+)",
                        run.stdout)
    assert summary, run.stdout
    plain, masked = map(int, summary.groups())
    assert masked < plain / 2
