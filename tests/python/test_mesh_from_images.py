"""meshFromImagesKZ: argument handling, log lines, refused frames, results."""
import os
import sys

import numpy as np
import pytest

import open3d

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "examples"))
import synthetic_capture  # noqa: E402

VOXEL = 0.01
TRUNC = 0.04
RESOLUTION = 8  # small blocks: the sphere and the wall cross many block borders
LOG_LINES = ["[Open3D INFO] VolumeKZ setup", "[Open3D INFO] Combining images",
             "[Open3D INFO] Making triangle mesh"]
REFUSED_FRAME = "[Open3D ERROR] [ScalableTSDFVolume::Integrate] Unsupported image format."


@pytest.fixture(scope="module")
def capture():
    return synthetic_capture.make_capture(160, 120, 6)


def arguments(capture, **changes):
    """The nine positional arguments for `capture`, fresh objects each time."""
    images, intrinsic, extrinsics, weights = synthetic_capture.to_open3d(open3d, capture)
    args = dict(voxel=VOXEL, trunc=TRUNC, unused=0, resolution=RESOLUTION, stride=4,
                images=images, intrinsic=intrinsic, extrinsics=extrinsics, weights=weights)
    args.update(changes)
    return list(args.values())


@pytest.fixture(scope="module")
def reference(capture):
    return open3d.meshFromImagesKZ(*arguments(capture))


def arrays(mesh):
    return (np.asarray(mesh.vertices), np.asarray(mesh.vertex_colors),
            np.asarray(mesh.triangles))


def assert_same_mesh(a, b):
    for x, y in zip(arrays(a), arrays(b)):
        assert x.shape == y.shape and np.array_equal(x, y)


def image(array):
    return open3d.geometry.Image(np.ascontiguousarray(array))


def frame(depth, color):
    out = open3d.geometry.RGBDImage()
    out.depth = image(depth)
    out.color = image(color)
    return out


@pytest.fixture()
def verbosity():
    level = open3d.utility.get_verbosity_level()
    yield open3d.utility.set_verbosity_level
    open3d.utility.set_verbosity_level(level)


@pytest.mark.parametrize("change", [
    pytest.param(lambda a: a.__setitem__(5, "frames"), id="str as frames"),
    pytest.param(lambda a: a.__setitem__(3, 16.0), id="float resolution"),
    pytest.param(lambda a: a.__setitem__(4, 4.0), id="float stride"),
    pytest.param(lambda a: a.__setitem__(2, 2 ** 31), id="unused int beyond 32 bits"),
    pytest.param(lambda a: a.__setitem__(0, "0.01"), id="str voxel length"),
    pytest.param(lambda a: a.__setitem__(6, None), id="None intrinsic"),
    pytest.param(lambda a: a[5].__setitem__(1, None), id="None frame"),
    pytest.param(lambda a: a[7].__setitem__(1, None), id="None extrinsic"),
    pytest.param(lambda a: a[8].__setitem__(1, None), id="None weights"),
    pytest.param(lambda a: a[7].__setitem__(1, np.eye(3)), id="3x3 extrinsic"),
    pytest.param(lambda a: a.pop(), id="eight arguments"),
])
def test_unconvertible_arguments_are_type_errors_before_anything_runs(capture, capfd, change):
    args = arguments(capture)
    change(args)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        open3d.meshFromImagesKZ(*args)
    assert capfd.readouterr().out == ""


def test_keywords_are_refused(capture):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        open3d.meshFromImagesKZ(*arguments(capture)[:8], arg8=arguments(capture)[8])


@pytest.mark.parametrize("changes, name", [
    (dict(voxel=0.0), "voxel_length"),
    (dict(voxel=-0.01), "voxel_length"),
    (dict(voxel=float("nan")), "voxel_length"),
    (dict(voxel=float("inf")), "voxel_length"),
    (dict(voxel=1e-50), "voxel_length"),  # zero in single precision
    (dict(trunc=0.0), "sdf_trunc"),
    (dict(trunc=-1.0), "sdf_trunc"),
    (dict(resolution=0), "volume_unit_resolution"),
    (dict(resolution=1291), "volume_unit_resolution"),
    (dict(stride=0), "depth_sampling_stride"),
    (dict(stride=-4), "depth_sampling_stride"),
])
def test_parameters_outside_the_working_range_are_value_errors(capture, capfd, changes, name):
    with pytest.raises(ValueError, match=r"^\[Open3D ERROR\] \[meshFromImagesKZ\] " + name):
        open3d.meshFromImagesKZ(*arguments(capture, **changes))
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("change, name", [
    (lambda a: a[7].pop(), r"extrinsics holds 5 matrices for 6 frames"),
    (lambda a: a[8].pop(), r"weight_images holds 5 images for 6 frames"),
    (lambda a: a[8].__setitem__(2, image(np.ones((120, 160), np.uint16))), r"weight_images\[2\]"),
    (lambda a: a[8].__setitem__(2, image(np.ones((120, 160, 3), np.float32))),
     r"weight_images\[2\]"),
    (lambda a: a[8].__setitem__(3, image(np.ones((120, 161), np.float32))),
     r"weight_images\[3\] is 161x120"),
])
def test_lists_that_do_not_fit_the_frames_are_value_errors(capture, capfd, change, name):
    args = arguments(capture)
    change(args)
    with pytest.raises(ValueError, match=name):
        open3d.meshFromImagesKZ(*args)
    assert capfd.readouterr().out == ""
