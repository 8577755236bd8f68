"""meshFromImagesKZ: argument handling, log lines, refused frames, results."""
import fractions

import numpy as np
import pytest

import captures
import open3d
from captures import synthetic
from child_process import run_python

# A coarse grid over a small capture for the argument cases, where only the
# sameness of meshes counts.
VOXEL = 0.02
TRUNC = 0.08
RESOLUTION = 16
LOG_LINES = ["[Open3D INFO] VolumeKZ setup", "[Open3D INFO] Combining images",
             "[Open3D INFO] Making triangle mesh"]
REFUSED_FRAME = "[Open3D ERROR] [ScalableTSDFVolume::Integrate] Unsupported image format."


@pytest.fixture(scope="module")
def capture():
    return synthetic.make_capture(80, 60, 3)


def arguments(capture, **changes):
    """The nine positional arguments for `capture`, fresh objects each time."""
    images, intrinsic, extrinsics, weights = captures.to_open3d(open3d, capture)
    args = dict(voxel=VOXEL, trunc=TRUNC, unused=0, resolution=RESOLUTION, stride=4,
                images=images, intrinsic=intrinsic, extrinsics=extrinsics, weights=weights)
    args.update(changes)
    return list(args.values())


@pytest.fixture(scope="module")
def reference(capture):
    mesh = open3d.meshFromImagesKZ(*arguments(capture))
    assert len(mesh.triangles) > 1000
    return mesh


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


@pytest.fixture(scope="module")
def fine_mesh():
    """A finer capture fused at 1 cm voxels: the dome and the wall around it."""
    capture = synthetic.make_capture(160, 120, 6)
    images, intrinsic, extrinsics, weights = captures.to_open3d(open3d, capture)
    return open3d.meshFromImagesKZ(0.01, 0.04, 0, 16, 4, images, intrinsic, extrinsics,
                                   weights)


def test_capture_fuses_into_a_mesh_on_the_true_surface(fine_mesh):
    vertices, colors, triangles = arrays(fine_mesh)
    assert isinstance(fine_mesh, open3d.geometry.TriangleMesh)
    assert len(triangles) > 50000 and colors.shape == vertices.shape
    assert not fine_mesh.has_vertex_normals()
    # Every vertex lies within a voxel of the true surface, and the dome is
    # there, not only the wall.
    assert synthetic.surface_distance(vertices).max() < 0.01
    above_wall = vertices[:, 2] < synthetic.WALL_Z - 0.02
    assert above_wall.mean() > 0.05
    assert np.linalg.norm(vertices - synthetic.DOME_TOP, axis=1).min() < 0.01
    # Colours are the texture at the vertex, within the blur of about a voxel.
    error = np.abs(colors - synthetic.texture(vertices))
    assert error.mean() < 0.015 and np.percentile(error, 99) < 0.05 and error.max() < 0.15
    # Vertices on block borders (every 16 cm) are shared, never duplicated,
    # and every vertex belongs to a triangle.
    assert len(np.unique(vertices, axis=0)) == len(vertices)
    assert len(np.unique(triangles)) == len(vertices)


def test_voxel_length_is_rounded_to_single_precision(fine_mesh):
    # Two coordinates of every vertex are voxel centres, (k + 0.5) * voxel
    # length, computed in double from the single-precision voxel length (with
    # 0.01 itself they would be off by up to 5e-8).
    vertices = np.asarray(fine_mesh.vertices)
    vl = float(np.float32(0.01))
    centres = (np.round(vertices / vl - 0.5) + 0.5) * vl
    assert np.all((np.abs(centres - vertices) < 1e-12).sum(axis=1) >= 2)


class Remade:
    """A sequence that makes a new copy of its element on every access, so
    nothing but the call itself holds the objects it is handed."""

    def __init__(self, items, copy):
        self.items, self.copy = items, copy

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.copy(self.items[i])


@pytest.mark.parametrize("change", [
    pytest.param(lambda a: a.__setitem__(5, tuple(a[5])), id="tuple of frames"),
    pytest.param(lambda a: (
        a.__setitem__(5, Remade(a[5], lambda f: frame(np.asarray(f.depth), np.asarray(f.color)))),
        a.__setitem__(8, Remade(a[8], lambda w: image(np.asarray(w))))),
        id="sequences of new objects"),
    pytest.param(lambda a: a.__setitem__(7, [e.tolist() for e in a[7]]), id="nested lists"),
    pytest.param(lambda a: a.__setitem__(2, -7), id="unused int negative"),
    pytest.param(lambda a: a.__setitem__(2, 2 ** 31 - 1), id="unused int max"),
    pytest.param(lambda a: a.__setitem__(3, np.int64(RESOLUTION)), id="numpy int"),
    pytest.param(lambda a: a.__setitem__(0, fractions.Fraction(1, 50)), id="float conversion"),
    pytest.param(lambda a: (a[7].extend([np.zeros((4, 4))] * 3),
                            a[8].extend([image(np.zeros((2, 2), np.uint8))] * 2)),
                 id="surplus extrinsics and weights ignored"),
])
def test_accepted_arguments_give_the_same_mesh(capture, reference, change):
    args = arguments(capture)
    change(args)
    assert_same_mesh(open3d.meshFromImagesKZ(*args), reference)


def test_integer_voxel_length_and_integer_extrinsics():
    # One frame from a camera at the origin facing +z, whose extrinsic is the
    # identity, with depths in centimetres so that 1 is a sensible voxel length.
    depth, color, weights = synthetic.render(np.eye(4), 64, 48)
    fx, fy, cx, cy = synthetic.intrinsic_of(64, 48)
    intrinsic = open3d.camera.PinholeCameraIntrinsic(64, 48, fx, fy, cx, cy)

    def fuse(voxel, extrinsic):
        return open3d.meshFromImagesKZ(voxel, 4.0, 0, 32, 4, [frame(depth * 100, color)],
                                       intrinsic, [extrinsic], [image(weights)])

    identity = [[int(i == j) for j in range(4)] for i in range(4)]
    mesh = fuse(1, identity)
    assert len(mesh.triangles) > 1000
    assert_same_mesh(mesh, fuse(1.0, np.eye(4)))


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
    (lambda a: a[7].pop(), r"extrinsics holds 2 matrices for 3 frames"),
    (lambda a: a[8].pop(), r"weight_images holds 2 images for 3 frames"),
    (lambda a: a[8].__setitem__(2, image(np.ones((60, 80), np.uint16))),
     r"weight_images\[2\]: weights don't have 1 channel and 4 bytes per channel\.$"),
    (lambda a: a[8].__setitem__(2, image(np.ones((60, 80, 3), np.float32))),
     r"weight_images\[2\]: weights don't have 1 channel and 4 bytes per channel\.$"),
    (lambda a: a[8].__setitem__(1, image(np.ones((60, 81), np.float32))),
     r"weight_images\[1\]: weights don't have the depth image's width and height\.$"),
])
def test_lists_that_do_not_fit_the_frames_are_value_errors(capture, capfd, change, name):
    args = arguments(capture)
    change(args)
    with pytest.raises(ValueError, match=name):
        open3d.meshFromImagesKZ(*args)
    assert capfd.readouterr().out == ""


def test_log_lines_follow_the_library_verbosity(capture, reference, capfd, verbosity):
    capfd.readouterr()
    open3d.meshFromImagesKZ(*arguments(capture))
    assert capfd.readouterr().out.splitlines() == LOG_LINES

    verbosity(open3d.utility.VerbosityLevel.Warning)
    quiet = open3d.meshFromImagesKZ(*arguments(capture))
    assert capfd.readouterr().out == ""
    assert_same_mesh(quiet, reference)


def narrower(depth):
    return depth[:, :-1]


@pytest.mark.parametrize("bad_depth", [
    pytest.param(lambda d: (d * 1000).astype(np.uint16), id="2-byte depth"),
    pytest.param(narrower, id="depth narrower than the intrinsic"),
    pytest.param(lambda d: d[:-1], id="depth a row shorter than the intrinsic"),
    pytest.param(lambda d: None, id="depth missing"),
])
@pytest.mark.parametrize("weights_shape", ["depth", "intrinsic"])
def test_refused_frame_ends_the_call(capture, capfd, bad_depth, weights_shape):
    # Weights shaped like the intrinsic or like the bad depth image: either
    # way the frame check speaks first.
    args = arguments(capture)
    depth = bad_depth(capture["depths"][1])
    args[5][1] = frame(depth if depth is not None else np.zeros((0, 0), np.float32),
                       capture["colors"][1])
    shape = depth.shape if weights_shape == "depth" and depth is not None else (60, 80)
    args[8][1] = image(np.ones(shape, np.float32))
    capfd.readouterr()
    with pytest.raises(RuntimeError) as error:
        open3d.meshFromImagesKZ(*args)
    assert str(error.value) == REFUSED_FRAME
    assert capfd.readouterr().out.splitlines() == LOG_LINES[:2]


@pytest.mark.parametrize("change", [
    # Frame 1 is refused: the bad weights of frame 2 are never reached.
    pytest.param(lambda a: (a[5].__setitem__(1, frame(narrower(np.ones((60, 80), np.float32)),
                                                      np.zeros((60, 79, 3), np.uint8))),
                            a[8].__setitem__(2, image(np.ones((60, 81), np.float32)))),
                 id="bad weights after a refused frame"),
    # Usable, but not the frames' size.
    pytest.param(lambda a: a.__setitem__(6, open3d.camera.PinholeCameraIntrinsic(
        81, 60, 50.0, 50.0, 40.0, 30.0)), id="intrinsic wider than the frames"),
])
def test_frame_check_comes_before_the_weights_check(capture, capfd, change):
    args = arguments(capture)
    change(args)
    capfd.readouterr()
    with pytest.raises(RuntimeError) as error:
        open3d.meshFromImagesKZ(*args)
    assert str(error.value) == REFUSED_FRAME
    assert capfd.readouterr().out.splitlines() == LOG_LINES[:2]


@pytest.mark.parametrize("extrinsic", [
    pytest.param(np.zeros((4, 4)), id="all zero"),
    pytest.param(np.vstack([np.eye(4)[:3], np.zeros(4)]), id="3x4 pose padded with zeros"),
])
def test_singular_extrinsic_ends_the_call(capture, capfd, extrinsic):
    # Finite, but no camera pose: every depth point would be lost and the
    # mesh come back empty.
    args = arguments(capture)
    args[7][1] = extrinsic
    capfd.readouterr()
    with pytest.raises(RuntimeError) as error:
        open3d.meshFromImagesKZ(*args)
    assert str(error.value) == ("[Open3D ERROR] [ScalableTSDFVolume::Integrate] "
                                "extrinsic must be invertible.")
    assert capfd.readouterr().out.splitlines() == LOG_LINES[:2]


def run_refused(call, timeout=60):
    """Runs `call` (meshFromImagesKZ's arguments built from `depth`, `color`,
    `weights`, `eye` and the 80x60 `intrinsic` it can use) in a child process:
    a crash or hang fails the test. Returns the child's report of the
    refusal."""
    out = run_python("""
        import numpy as np, open3d
        def image(a):
            return open3d.geometry.Image(np.ascontiguousarray(a))
        rgbd = open3d.geometry.RGBDImage()
        rgbd.depth = image(np.ones((60, 80), np.float32))
        rgbd.color = image(np.zeros((60, 80, 3), np.uint8))
        weights = image(np.ones((60, 80), np.float32))
        eye = np.eye(4)
        intrinsic = open3d.camera.PinholeCameraIntrinsic(80, 60, 50.0, 50.0, 40.0, 30.0)
        try:
            %s
            print("accepted")
        except Exception as e:
            print(type(e).__name__, e)
        """ % call, timeout=timeout)
    assert out.returncode == 0, out.stderr
    return out.stdout


@pytest.mark.parametrize("width, height", [(65536, 16384), (46341, 46341), (-1, 60), (80, -1)])
def test_unusable_intrinsic_is_a_value_error_before_anything_runs(width, height):
    # The library's image size would wrap its int, and the multiplier's fill
    # write past the buffer, even without frames.
    report = run_refused("open3d.meshFromImagesKZ(0.02, 0.08, 0, 16, 4, [], "
                         "open3d.camera.PinholeCameraIntrinsic(%d, %d, 50.0, 50.0, 40.0, 30.0), "
                         "[], [])" % (width, height))
    assert report == (
        "ValueError [Open3D ERROR] [meshFromImagesKZ] intrinsic is %dx%d: its width and "
        "height must not be negative and its float image (width * height * 4 bytes) must "
        "fit in 2147483647 bytes.\n" % (width, height))


def test_truncation_of_many_block_lengths_is_a_value_error_at_once():
    # One point would reach 2001^3 blocks of 1 mm: a hang, not a mesh.
    report = run_refused("open3d.meshFromImagesKZ(0.001, 1.0, 0, 1, 1, [rgbd], intrinsic, "
                         "[eye], [weights])")
    assert report.startswith("ValueError [Open3D ERROR] [meshFromImagesKZ] sdf_trunc must be "
                             "at most 7.5 block lengths (0.0075 here), so that one depth point "
                             "reaches at most 4096 blocks, got 1.")


def test_empty_frame_list_gives_an_empty_mesh(capture, capfd):
    images, intrinsic, extrinsics, weights = captures.to_open3d(open3d, capture)
    capfd.readouterr()
    for extra in ([], []), (extrinsics, weights):
        mesh = open3d.meshFromImagesKZ(VOXEL, TRUNC, 0, RESOLUTION, 4, [], intrinsic, *extra)
        assert len(mesh.vertices) == 0 and len(mesh.triangles) == 0
        assert capfd.readouterr().out.splitlines() == LOG_LINES
