"""The real RGB-D frames of shared/data/rgbd: 30 TUM `freiburg1_rpy` frames
with their intrinsics and ground-truth poses, loaded as a capture.

The capture is a dict of the package's form (see `captures`) that also
lists the frame "indices". Depths are the 16-bit PNG value / 5000, weights
fall with depth (0 where the depth is 0), and the extrinsics are the
inverses of the camera-to-world poses in poses.txt. `edge_masked_weights`
gives the same weights with the pixels along depth jumps set to 0.

The shared data folder sits beside the checkout: REPO/../shared/data, or
REPO/../../shared/data for a worktree under a folder of worktrees.
"""
import json
import os

import numpy as np

from captures import REPO

SEQUENCE = os.path.join("rgbd", "tum_fr1_rpy")
FRAME_COUNT = 30


def find_sequence(repo=REPO):
    """The folder of the TUM frames beside the checkout, or None."""
    for up in (os.pardir, os.path.join(os.pardir, os.pardir)):
        folder = os.path.normpath(os.path.join(repo, up, "shared", "data", SEQUENCE))
        if os.path.isfile(os.path.join(folder, "associations.txt")):
            return folder
    return None


def weights_of(depth):
    """Weights falling with depth, 1 / depth^2, and 0 where depth is 0."""
    weights = np.zeros_like(depth, dtype=np.float32)
    valid = depth > 0
    weights[valid] = 1.0 / np.square(depth[valid])
    return weights


def edge_masked_weights(depth, jump=0.05, margin=2):
    """`weights_of(depth)`, set to 0 within `margin` pixels of a depth jump:
    two neighbouring pixels (across a row or a column) whose depths differ by
    more than `jump` metres, a measured pixel beside an unmeasured one
    included. Depth along such an edge mixes the near and the far surface,
    and fusing it leaves small floating pieces in the mesh."""
    weights = weights_of(depth)
    across = np.abs(np.diff(depth, axis=1)) > jump
    down = np.abs(np.diff(depth, axis=0)) > jump
    edge = np.zeros(depth.shape, dtype=bool)
    edge[:, 1:] |= across
    edge[:, :-1] |= across
    edge[1:, :] |= down
    edge[:-1, :] |= down
    # Grow by one pixel per step, to the four neighbours.
    for _ in range(margin):
        grown = edge.copy()
        grown[1:, :] |= edge[:-1, :]
        grown[:-1, :] |= edge[1:, :]
        grown[:, 1:] |= edge[:, :-1]
        grown[:, :-1] |= edge[:, 1:]
        edge = grown
    weights[edge] = 0.0
    return weights


def world_to_camera(camera_to_world):
    """The extrinsic of a camera-to-world pose [R t; 0 1]: [R^T -R^T t; 0 1]."""
    rotation = camera_to_world[:3, :3]
    extrinsic = np.eye(4)
    extrinsic[:3, :3] = rotation.T
    extrinsic[:3, 3] = -rotation.T @ camera_to_world[:3, 3]
    return extrinsic


def load(o3d, indices=None, folder=None):
    """The frames `indices` (default all 30, in recording order) as a capture,
    their PNGs read with the io of the given `open3d` module."""
    folder = folder or find_sequence()
    if folder is None:
        raise FileNotFoundError("no shared/data/%s beside %s" % (SEQUENCE, REPO))
    with open(os.path.join(folder, "intrinsics.json")) as f:
        camera = json.load(f)
    with open(os.path.join(folder, "associations.txt")) as f:
        rows = [line.split() for line in f if line.strip()]
    poses = np.loadtxt(os.path.join(folder, "poses.txt")).reshape(-1, 4, 4)
    if len(rows) != len(poses):
        raise ValueError("%d associations but %d poses in %s" % (len(rows), len(poses), folder))
    indices = range(len(rows)) if indices is None else list(indices)

    depths, colors = [], []
    for i in indices:
        _, color_file, _, depth_file = rows[i]
        raw = np.asarray(o3d.io.read_image(os.path.join(folder, depth_file)))
        color = np.asarray(o3d.io.read_image(os.path.join(folder, color_file)))
        if raw.dtype != np.uint16 or color.dtype != np.uint8 or color.ndim != 3:
            raise ValueError("frame %d: expected 16-bit depth and 8-bit RGB, got %s and %s%s"
                             % (i, raw.dtype, color.dtype, color.shape))
        depths.append((raw / np.float32(camera["depth_scale"])).astype(np.float32))
        colors.append(np.ascontiguousarray(color[:, :, :3]))
    return {
        "width": camera["width"],
        "height": camera["height"],
        "intrinsic": (camera["fx"], camera["fy"], camera["cx"], camera["cy"]),
        "depths": depths,
        "colors": colors,
        "weights": [weights_of(d) for d in depths],
        "extrinsics": [world_to_camera(poses[i]) for i in indices],
        "indices": list(indices),
    }


def project(points, extrinsic, intrinsic):
    """Pixel columns, rows (floats, pixel centres at integers) and camera
    depths of world points (N x 3) seen by a camera."""
    fx, fy, cx, cy = intrinsic
    camera = points @ extrinsic[:3, :3].T + extrinsic[:3, 3]
    z = camera[:, 2]
    with np.errstate(divide="ignore", invalid="ignore"):
        return camera[:, 0] * fx / z + cx, camera[:, 1] * fy / z + cy, z


def sample(image, points, extrinsic, intrinsic):
    """For world points: the image value at the nearest pixel, the camera
    depth, and a mask of points in front of the camera inside the image."""
    u, v, z = project(points, extrinsic, intrinsic)
    height, width = image.shape[:2]
    with np.errstate(invalid="ignore"):
        col, row = np.rint(u), np.rint(v)
        inside = (z > 0) & (col >= 0) & (col < width) & (row >= 0) & (row < height)
    col = np.where(inside, col, 0).astype(int)
    row = np.where(inside, row, 0).astype(int)
    return image[row, col], z, inside
