"""Real frames fused end to end: six consecutive TUM RGB-D frames of a desk
(shared/data/rgbd) with their ground-truth poses, at 1 cm voxels.

The measured depth is the reference: a fused surface seen from a camera that
took part must lie where that camera measured it. Ground-truth poses and
the uncorrected lens leave about a quarter of a voxel of disagreement.
"""
import os
import sys

import numpy as np
import pytest

import captures
import open3d
from captures import tum

FOLDER = tum.find_sequence()
if FOLDER is None:
    pytest.skip("the TUM frames are absent: no shared/data/%s in %s or %s"
                % (tum.SEQUENCE, os.path.normpath(os.path.join(captures.REPO, "..")),
                   os.path.normpath(os.path.join(captures.REPO, "..", ".."))),
                allow_module_level=True)

VOXEL = 0.01
TRUNC = 4 * VOXEL
RESOLUTION = 16
STRIDE = 4
FRAMES = range(6)
Scalable = open3d.integration.ScalableTSDFVolume


@pytest.fixture(scope="module")
def capture():
    return tum.load(open3d, FRAMES, FOLDER)


def with_changes(capture, **changes):
    changed = dict(capture)
    changed.update(changes)
    return changed


def fuse_kz(capture):
    return open3d.meshFromImagesKZ(VOXEL, TRUNC, 0, RESOLUTION, STRIDE,
                                   *captures.to_open3d(open3d, capture))


def fuse_scalable(capture):
    """A standard scalable volume, each frame's weights as the depth image."""
    frames, intrinsic, extrinsics, _ = captures.to_open3d(open3d, capture)
    volume = Scalable(VOXEL, TRUNC, open3d.integration.TSDFVolumeColorType.RGB8,
                      RESOLUTION, STRIDE)
    for frame, extrinsic, weights in zip(frames, extrinsics, capture["weights"]):
        holder = open3d.geometry.RGBDImage()
        holder.depth = open3d.geometry.Image(weights)
        volume.integrate(frame, intrinsic, extrinsic, holder)
    return volume


@pytest.fixture(scope="module")
def kz_mesh(capture):
    return fuse_kz(capture)


@pytest.fixture(scope="module")
def scalable(capture):
    return fuse_scalable(capture)


def depth_errors(points, capture):
    """|measured depth - camera depth| of world points, over every frame of
    the capture where the point falls on a measured pixel."""
    errors = []
    for depth, extrinsic in zip(capture["depths"], capture["extrinsics"]):
        measured, z, inside = tum.sample(depth, points, extrinsic, capture["intrinsic"])
        valid = inside & (measured > 0)
        errors.append(np.abs(measured[valid] - z[valid]))
    return np.concatenate(errors)


def camera_centre(extrinsic):
    return -extrinsic[:3, :3].T @ extrinsic[:3, 3]


def cloud_of(points):
    cloud = open3d.geometry.PointCloud()
    cloud.points = open3d.utility.Vector3dVector(points)
    return cloud


def nearest_distances(points, to):
    return np.asarray(cloud_of(points).compute_point_cloud_distance(cloud_of(to)))


def test_fused_mesh_lies_on_the_measured_depth_with_the_image_colours(kz_mesh, capture):
    vertices = np.asarray(kz_mesh.vertices)
    colors = np.asarray(kz_mesh.vertex_colors)
    assert len(kz_mesh.triangles) > 10000 and colors.shape == vertices.shape
    assert np.median(depth_errors(vertices, capture)) < 0.5 * VOXEL

    assert colors.min() >= 0.0 and colors.max() <= 1.0
    # Where a frame sees the vertex itself (its measured depth within a
    # voxel), the vertex colour is that pixel's, blurred over a few frames.
    differences = []
    for depth, image, extrinsic in zip(capture["depths"], capture["colors"],
                                       capture["extrinsics"]):
        measured, z, inside = tum.sample(depth, vertices, extrinsic, capture["intrinsic"])
        seen = inside & (np.abs(measured - z) < VOXEL)
        assert seen.mean() > 0.3
        pixels, _, _ = tum.sample(image, vertices[seen], extrinsic, capture["intrinsic"])
        differences.append(np.abs(colors[seen] - pixels / 255.0))
    differences = np.concatenate(differences)
    assert differences.mean() < 0.04 and np.percentile(differences, 90) < 0.08


@pytest.mark.parametrize("poses", [
    pytest.param(lambda extrinsics: [np.eye(4)] * len(extrinsics), id="identity"),
    pytest.param(lambda extrinsics: [np.linalg.inv(e) for e in extrinsics],
                 id="camera-to-world"),
])
def test_wrong_poses_fuse_a_surface_the_frames_disagree_with(kz_mesh, capture, poses):
    # Measured against the poses they were fused with: only world-to-camera
    # extrinsics of the real motion make the frames line up.
    right = np.median(depth_errors(np.asarray(kz_mesh.vertices), capture))
    wrong_capture = with_changes(capture, extrinsics=poses(capture["extrinsics"]))
    wrong = np.median(depth_errors(np.asarray(fuse_kz(wrong_capture).vertices), wrong_capture))
    assert wrong > VOXEL and wrong > 4 * right


def test_scalable_point_cloud_lies_on_the_depth_with_normals_towards_the_cameras(
        scalable, capture):
    cloud = scalable.extract_point_cloud()
    points, normals = np.asarray(cloud.points), np.asarray(cloud.normals)
    assert len(points) > 10000 and normals.shape == points.shape
    assert np.median(depth_errors(points, capture)) < 0.5 * VOXEL
    np.testing.assert_allclose(np.linalg.norm(normals, axis=1), 1.0, atol=1e-6)
    for extrinsic in capture["extrinsics"]:
        rays = points - camera_centre(extrinsic)
        assert (np.einsum("ij,ij->i", normals, rays) < 0).mean() > 0.9


def test_scalable_mesh_is_the_surface_of_mesh_from_images(scalable, kz_mesh):
    # Same grid, same samples: the vertices coincide but for rounding, save
    # where the standard volume's nearest-pixel fallback fuses voxels beside
    # missing depth, which the compact blocks skip.
    mesh = scalable.extract_triangle_mesh()
    standard, compact = np.asarray(mesh.vertices), np.asarray(kz_mesh.vertices)
    to_compact = nearest_distances(standard, compact)
    for distances in (to_compact, nearest_distances(compact, standard)):
        assert (distances < 1e-6).mean() > 0.85
        assert (distances < VOXEL).mean() > 0.99

    # Colours at coincident vertices differ by the compact blocks' 8-bit
    # truncation, a few levels over six frames.
    same = to_compact < 1e-6
    # The tree reads the points of the cloud it is built on: keep that alive.
    compact_cloud = cloud_of(compact)
    tree = open3d.geometry.KDTreeFlann(compact_cloud)
    partner = [tree.search_knn_vector_3d(v, 1)[1][0] for v in standard[same]]
    differences = np.abs(np.asarray(mesh.vertex_colors)[same]
                         - np.asarray(kz_mesh.vertex_colors)[partner])
    assert differences.mean() < 2 / 255 and differences.max() < 0.05


@pytest.mark.parametrize("extract", [
    pytest.param(fuse_kz, id="meshFromImagesKZ"),
    pytest.param(lambda c: fuse_scalable(c).extract_triangle_mesh(), id="ScalableTSDFVolume"),
])
def test_zero_weights_leave_their_half_of_the_image_unobserved(capture, extract):
    # One frame, so no other pixels see the left half.
    one = dict(capture, depths=capture["depths"][:1], colors=capture["colors"][:1],
               extrinsics=capture["extrinsics"][:1])
    half = one["width"] // 2
    fx = one["intrinsic"][0]
    halved = one["weights"][0].copy()
    halved[:, :half] = 0

    for weights, left in ((one["weights"][0], True), (halved, False)):
        mesh = extract(with_changes(one, weights=[weights]))
        vertices = np.asarray(mesh.vertices)
        assert len(mesh.triangles) > 1000
        u, _, z = tum.project(vertices, one["extrinsics"][0], one["intrinsic"])
        # How far left of the halves' border a vertex lies, in voxels at its
        # depth: a vertex between a fused voxel and its neighbour may reach
        # a voxel past it.
        past_border = (half - u) * z / fx / VOXEL
        if left:
            assert (past_border > 5).mean() > 0.3
        else:
            assert past_border.max() < 1.0
