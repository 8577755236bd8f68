"""Captures for the tests, benchmarks and examples: a synthetic one rendered
with numpy (`captures.synthetic`) and the real TUM frames beside the checkout
(`captures.tum`).

A capture is a dict: "width", "height", "intrinsic" (fx, fy, cx, cy) and, one
entry per frame, "depths" (float32 camera z in metres, 0 where nothing was
measured), "colors" (uint8 RGB), "weights" (float32) and "extrinsics"
(world-to-camera 4x4). `to_open3d` turns it into the arguments of
meshFromImagesKZ.

Scripts put this folder (REPO/support) on sys.path and `import captures`.
"""
import os

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def to_open3d(o3d, capture):
    """The capture as meshFromImagesKZ takes it: (RGB-D images, intrinsic,
    extrinsics, weight images), built through the given `open3d` module."""
    fx, fy, cx, cy = capture["intrinsic"]
    intrinsic = o3d.camera.PinholeCameraIntrinsic(
        capture["width"], capture["height"], fx, fy, cx, cy)
    frames = []
    for depth, color in zip(capture["depths"], capture["colors"]):
        frame = o3d.geometry.RGBDImage()
        frame.depth = o3d.geometry.Image(depth)
        frame.color = o3d.geometry.Image(color)
        frames.append(frame)
    weights = [o3d.geometry.Image(w) for w in capture["weights"]]
    return frames, intrinsic, list(capture["extrinsics"]), weights
