"""The volume classes of the integration submodule: the base class, the
uniform and scalable volumes, and a weighted capture fused end to end."""
import copy
import gc
import os
import weakref

import numpy as np
import pytest

import open3d
from child_process import run_python

integration = open3d.integration
geometry = open3d.geometry
ColorType = integration.TSDFVolumeColorType
TSDFVolume = integration.TSDFVolume
Uniform = integration.UniformTSDFVolume
Scalable = integration.ScalableTSDFVolume

NOT_INITIALISED = "object is not initialised: no constructor of "
ALIAS_REFUSAL = ("pybind11::init(): unable to convert returned instance to required "
                 "alias class: no `Alias<Class>(Class &&)` constructor available")

# A camera at world (0.5, 0.5, 0) looking along +z at the plane z = PLANE_Z,
# so that the plane lies inside the uniform grid [0, 1]^3.
WIDTH, HEIGHT = 40, 30
FOCAL = 40.0
PLANE_Z = 0.5
VOXEL = 1.0 / 32
SDF_TRUNC = 4 * VOXEL
COLOR = (200, 100, 50)
EXTRINSIC = np.array([[1.0, 0, 0, -0.5],
                      [0, 1.0, 0, -0.5],
                      [0, 0, 1.0, 0],
                      [0, 0, 0, 1.0]])


def rgbd(depth, color=None):
    image = geometry.RGBDImage()
    image.depth = geometry.Image(np.ascontiguousarray(depth, dtype=np.float32))
    if color is None:
        color = np.broadcast_to(np.array(COLOR, np.uint8), depth.shape + (3,))
    image.color = geometry.Image(np.ascontiguousarray(color, dtype=np.uint8))
    return image


def intrinsic():
    return open3d.camera.PinholeCameraIntrinsic(
        WIDTH, HEIGHT, FOCAL, FOCAL, (WIDTH - 1) / 2, (HEIGHT - 1) / 2)


def frame(depth=PLANE_Z, weight=1.0, shift_x=0.0):
    """A plane at `depth` in front of the camera, with uniform weights; the
    camera moved by `shift_x` along world x."""
    extrinsic = EXTRINSIC.copy()
    extrinsic[0, 3] -= shift_x
    return dict(image=rgbd(np.full((HEIGHT, WIDTH), depth)),
                intrinsic=intrinsic(),
                extrinsic=extrinsic,
                weights=rgbd(np.full((HEIGHT, WIDTH), weight)))


def uniform(color_type=ColorType.RGB8):
    return Uniform(1.0, 32, SDF_TRUNC, color_type)


def scalable(color_type=ColorType.RGB8, **kwargs):
    return Scalable(VOXEL, SDF_TRUNC, color_type, **kwargs)


def points(volume, extraction="extract_point_cloud"):
    """Points of an extraction, sorted so that block order does not matter."""
    pts = np.asarray(getattr(volume, extraction)().points)
    return pts[np.lexsort(pts.T[::-1])] if len(pts) else pts


# --- base class ----------------------------------------------------------

def test_base_class_cannot_be_constructed():
    with pytest.raises(TypeError, match="^open3d.integration.TSDFVolume: No constructor defined!$"):
        TSDFVolume()

    class Derived(TSDFVolume):
        pass

    with pytest.raises(TypeError, match=r"Derived: No constructor defined!$"):
        Derived()


def test_concrete_classes_inherit_the_base_members():
    for cls in (Uniform, Scalable):
        assert issubclass(cls, TSDFVolume)
        for name in ("reset", "integrate", "extract_point_cloud", "extract_triangle_mesh",
                     "voxel_length", "sdf_trunc", "color_type"):
            assert getattr(cls, name) is getattr(TSDFVolume, name)


class OwnInit(TSDFVolume):
    def __init__(self):  # never calls a volume constructor
        self.touched = True


@pytest.mark.parametrize("call", [
    lambda v: v.reset(),
    lambda v: v.integrate(**frame()),
    lambda v: v.extract_point_cloud(),
    lambda v: v.extract_triangle_mesh(),
    lambda v: v.voxel_length,
    lambda v: setattr(v, "sdf_trunc", 1.0),
    lambda v: v.color_type,
    lambda v: setattr(v, "color_type", ColorType.NoColor),
], ids=["reset", "integrate", "point_cloud", "mesh", "get", "set", "get_color", "set_color"])
def test_an_object_without_a_volume_is_refused(call):
    bare = OwnInit.__new__(OwnInit)
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        call(bare)
    # Touching self inside __init__ hits the same refusal.
    class Calls(TSDFVolume):
        def __init__(self):
            call(self)
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        Calls()


def test_objects_made_without_a_constructor_are_refused_by_every_class_member():
    for cls in (Uniform, Scalable):
        bare = cls.__new__(cls)
        for call in (repr, copy.copy, cls, lambda v: v.extract_voxel_point_cloud()):
            with pytest.raises(TypeError, match=NOT_INITIALISED):
                call(bare)
    bare = Uniform.__new__(Uniform)
    with pytest.raises(TypeError, match=NOT_INITIALISED):
        bare.resolution = 1


@pytest.mark.parametrize("other", [None, object(), ColorType.RGB8])
def test_methods_taken_from_the_class_refuse_other_objects(other):
    with pytest.raises(TypeError):
        TSDFVolume.reset(other)
    with pytest.raises(TypeError):
        TSDFVolume.voxel_length.fget(other)
    with pytest.raises(TypeError):
        TSDFVolume.color_type.fset(other, ColorType.RGB8)


# --- integrate -------------------------------------------------------------

@pytest.mark.parametrize("make", [uniform, scalable])
def test_integrate_takes_four_arguments_by_position_or_keyword(make):
    f = frame()
    by_position = make()
    by_position.integrate(f["image"], f["intrinsic"], f["extrinsic"], f["weights"])
    by_keyword = make()
    by_keyword.integrate(weights=f["weights"], extrinsic=f["extrinsic"],
                         image=f["image"], intrinsic=f["intrinsic"])
    assert len(points(by_position)) > 0
    np.testing.assert_array_equal(points(by_keyword), points(by_position))

    with pytest.raises(TypeError):
        make().integrate(f["image"], f["intrinsic"], f["extrinsic"])
    with pytest.raises(TypeError):
        make().integrate(f["image"], f["intrinsic"], f["extrinsic"], f["weights"],
                         image=f["image"])


@pytest.mark.parametrize("make", [uniform, scalable])
def test_integrate_refuses_bad_arguments_and_leaves_the_volume_unchanged(make):
    volume = make()
    volume.integrate(**frame())
    before = points(volume)
    bad = [dict(image=None), dict(intrinsic=None), dict(extrinsic=None), dict(weights=None),
           dict(extrinsic=np.eye(4).ravel()), dict(extrinsic=np.zeros((4, 3))),
           dict(extrinsic="eye"), dict(image=frame()["intrinsic"])]
    for change in bad:
        arguments = frame(depth=0.4)
        arguments.update(change)
        with pytest.raises(TypeError, match="incompatible function arguments"):
            volume.integrate(**arguments)
    np.testing.assert_array_equal(points(volume), before)


def test_extrinsic_as_nested_int_lists_acts_like_the_float_matrix():
    as_ints = uniform()
    arguments = frame()
    arguments["extrinsic"] = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
    as_ints.integrate(**arguments)
    as_floats = uniform()
    arguments["extrinsic"] = np.eye(4)
    as_floats.integrate(**arguments)
    assert len(points(as_floats)) > 0
    np.testing.assert_array_equal(points(as_ints), points(as_floats))


def test_refused_frame_raises_the_volume_message():
    arguments = frame()
    arguments["image"] = rgbd(np.full((HEIGHT, WIDTH - 1), PLANE_Z))
    with pytest.raises(RuntimeError, match=r"^\[Open3D ERROR\] \[UniformTSDFVolume::Integrate\] "
                                           r"Unsupported image format\.$"):
        uniform().integrate(**arguments)


# --- properties ----------------------------------------------------------

@pytest.mark.parametrize("make", [uniform, scalable])
@pytest.mark.parametrize("name", ["voxel_length", "sdf_trunc"])
def test_float_properties(make, name):
    volume = make()
    setattr(volume, name, 0.5)
    assert getattr(volume, name) == 0.5
    setattr(volume, name, 2)
    value = getattr(volume, name)
    assert value == 2.0 and type(value) is float
    with pytest.raises(TypeError):
        setattr(volume, name, "0.5")
    assert getattr(volume, name) == 2.0
    with pytest.raises(AttributeError):
        delattr(volume, name)


def test_voxel_length_write_recomputes_nothing():
    volume = Uniform(1.0, 8, 0.04, ColorType.NoColor)
    assert volume.voxel_length == 0.125
    volume.voxel_length = 0.5
    assert (volume.length, volume.resolution) == (1.0, 8)


@pytest.mark.parametrize("name, value", [
    ("sdf_trunc", float("nan")), ("sdf_trunc", float("inf")), ("sdf_trunc", -0.01),
    ("voxel_length", float("nan")), ("voxel_length", 0.0), ("voxel_length", -VOXEL),
])
def test_scalable_integrate_refuses_written_lengths_by_name(name, value):
    volume = scalable()
    volume.integrate(**frame())
    before = points(volume)
    setattr(volume, name, value)
    with pytest.raises(RuntimeError, match=r"^\[Open3D ERROR\] \[ScalableTSDFVolume::Integrate\] "
                                           + name + " must be "):
        volume.integrate(**frame(depth=0.4))
    setattr(volume, name, VOXEL if name == "voxel_length" else SDF_TRUNC)
    np.testing.assert_array_equal(points(volume), before)


@pytest.mark.parametrize("method, where", [
    ("extract_point_cloud", "ExtractPointCloud"),
    ("extract_triangle_mesh", "ExtractTriangleMesh"),
    ("extract_voxel_point_cloud", None),  # placed by the blocks' own lengths
])
@pytest.mark.parametrize("value", [float("nan"), float("inf"), 0.0, -VOXEL])
def test_scalable_extractions_refuse_a_written_voxel_length(method, where, value):
    volume = scalable()
    volume.integrate(**frame())

    def extract():
        result = getattr(volume, method)()
        return np.asarray(result.points if hasattr(result, "points") else result.vertices)

    before = extract()
    assert len(before) and np.isfinite(before).all()
    volume.voxel_length = value
    if where is None:
        np.testing.assert_array_equal(extract(), before)
    else:
        with pytest.raises(RuntimeError, match=r"^\[Open3D ERROR\] \[ScalableTSDFVolume::%s\] "
                                               r"voxel_length must be positive and finite, got "
                                               % where):
            extract()
    volume.voxel_length = VOXEL
    np.testing.assert_array_equal(extract(), before)


@pytest.mark.parametrize("build", [
    "Scalable(1e-9, 0.04, ColorType.RGB8)",
    "Scalable(0.01, 10, ColorType.NoColor, 1, 1)",
    "v = Scalable(VOXEL, SDF_TRUNC, ColorType.RGB8); v.sdf_trunc = 1e6; v.integrate(**frame())",
])
def test_truncation_of_many_block_lengths_is_refused_at_once(build):
    # Each point would reach billions of blocks: the call would hang with
    # memory climbing. The refusal comes at once, in a child process so that
    # a regression fails instead of hanging the run.
    out = run_python("""
        from test_integration_volumes import *
        try:
            %s
            print("accepted")
        except Exception as e:
            print(type(e).__name__, e)
        """ % build, timeout=60, path=os.path.dirname(__file__))
    assert out.returncode == 0, out.stderr
    kind, where = (("RuntimeError", "ScalableTSDFVolume::Integrate") if "integrate" in build
                   else ("ValueError", "ScalableTSDFVolume"))
    assert out.stdout.startswith(
        "%s [Open3D ERROR] [%s] sdf_trunc must be at most 7.5 block lengths" % (kind, where))


@pytest.mark.parametrize("make", [uniform, scalable])
def test_color_type_property(make):
    volume = make(ColorType.RGB8)
    kept = volume.color_type
    assert kept == ColorType.RGB8
    assert volume.color_type is kept  # read again while kept: the same object

    volume.color_type = ColorType.NoColor
    assert int(kept) == 0  # it refers to the volume's own field
    assert volume.color_type == ColorType.NoColor

    with pytest.raises(TypeError):
        volume.color_type = 1
    with pytest.raises(ValueError, match="color_type must be NoColor, RGB8 or Gray32, got 7"):
        volume.color_type = ColorType(7)
    with pytest.raises(ValueError, match="got 3"):
        kept.__setstate__(3)  # the kept object writes the volume's field
    assert volume.color_type == ColorType.NoColor

    kept.__setstate__(2)
    assert volume.color_type == ColorType.Gray32


def test_color_type_read_keeps_its_volume_alive():
    volume = uniform(ColorType.Gray32)
    alive = weakref.ref(volume)
    kept = volume.color_type
    del volume
    gc.collect()
    assert alive() is not None and kept == ColorType.Gray32
    del kept
    gc.collect()
    assert alive() is None


@pytest.mark.parametrize("where, refuse", [
    ("UniformTSDFVolume", lambda c: Uniform(1.0, 8, 0.04, c)),
    ("ScalableTSDFVolume", lambda c: Scalable(0.01, 0.04, c)),
    ("TSDFVolume", lambda c: setattr(uniform(), "color_type", c)),
    ("TSDFVolume", lambda c: scalable().color_type.__setstate__(int(c))),
])
def test_unknown_color_types_are_refused_in_one_wording(where, refuse):
    with pytest.raises(ValueError) as error:
        refuse(ColorType(3))
    assert str(error.value) == (f"[Open3D ERROR] [{where}] color_type must be NoColor, "
                                "RGB8 or Gray32, got 3.")


def test_length_and_resolution_are_plain_fields():
    volume = Uniform(1.0, 8, 0.04, ColorType.NoColor)
    volume.length = 2.0
    assert volume.length == 2.0 and volume.voxel_length == 0.125
    assert copy.copy(volume).length == 2.0
    volume.resolution = 4
    assert volume.resolution == 4 and volume.voxel_length == 0.125
    volume.resolution = 8
    assert volume.resolution == 8


def test_resolution_cannot_exceed_the_built_one():
    volume = Uniform(1.0, 8, 0.04, ColorType.NoColor)
    with pytest.raises(ValueError, match=r"built with \(8\), got 9"):
        volume.resolution = 9
    assert volume.resolution == 8
    with pytest.raises(TypeError):
        volume.resolution = 2.5


def test_lowered_resolution_limits_the_walks():
    volume = uniform()
    # Seen from x = 0.05, the plane covers the first records of the array.
    volume.integrate(**frame(shift_x=-0.45))
    full = points(volume, "extract_voxel_point_cloud")
    assert len(full) > 0 and full[:, 2].max() > 16 * VOXEL
    volume.resolution = 16
    lowered = points(volume, "extract_voxel_point_cloud")
    assert len(lowered) > 0 and np.all(lowered < 16 * VOXEL)
    volume.resolution = 0
    assert len(points(volume, "extract_voxel_point_cloud")) == 0


# --- constructors, copies, text form --------------------------------------

def test_uniform_grid_starts_at_the_origin():
    volume = Uniform(1.0, 8, 0.04, ColorType.RGB8)
    assert volume.voxel_length == 0.125
    grid = volume.extract_voxel_grid()
    np.testing.assert_array_equal(grid.origin, [0, 0, 0])
    assert grid.voxel_size == 0.125
    assert len(grid.get_voxels()) == 0
    assert len(volume.extract_voxel_point_cloud().points) == 0


def test_scalable_defaults_and_keywords():
    f = frame()
    results = []
    for volume in (scalable(), scalable(volume_unit_resolution=16, depth_sampling_stride=4),
                   Scalable(voxel_length=VOXEL, sdf_trunc=SDF_TRUNC, color_type=ColorType.RGB8,
                            depth_sampling_stride=4)):
        volume.integrate(**f)
        results.append(points(volume, "extract_voxel_point_cloud"))
    assert len(results[0]) > 0
    for other in results[1:]:
        np.testing.assert_array_equal(other, results[0])


def test_factory_and_copy_constructor_argument_errors():
    with pytest.raises(TypeError):
        Uniform(1.0, 8, 0.04)
    with pytest.raises(TypeError):
        Uniform(scalable())
    with pytest.raises(TypeError):
        Scalable(uniform())
    with pytest.raises(TypeError):
        Uniform(other=uniform())  # the copy's argument is positional only


@pytest.mark.parametrize("cls, arguments", [
    (Uniform, (1.0, 8, 0.04, ColorType.RGB8)),
    (Scalable, (0.01, 0.04, ColorType.RGB8)),
])
def test_python_subclasses_cannot_be_initialised(cls, arguments):
    class Derived(cls):
        pass

    with pytest.raises(TypeError) as factory:
        Derived(*arguments)
    with pytest.raises(TypeError) as copied:
        Derived(cls(*arguments))
    assert str(factory.value) == str(copied.value) == ALIAS_REFUSAL


@pytest.mark.parametrize("make, name", [(uniform, "UniformTSDFVolume"),
                                        (scalable, "ScalableTSDFVolume")])
def test_repr_follows_the_current_color_type(make, name):
    prefix = f"integration::{name} "
    assert repr(make(ColorType.Gray32)) == prefix + "with color."
    volume = make(ColorType.NoColor)
    assert repr(volume) == prefix + "without color."
    for color_type, text in [(ColorType.RGB8, "with color."), (ColorType.Gray32, "with color."),
                             (ColorType.NoColor, "without color.")]:
        volume.color_type = color_type
        assert repr(volume) == prefix + text


@pytest.mark.parametrize("make_copy", [copy.copy, copy.deepcopy, Uniform,
                                       lambda v: v.__deepcopy__({})])
def test_uniform_copies_are_independent(make_copy):
    source = uniform()
    source.integrate(**frame())
    before = points(source, "extract_voxel_point_cloud")
    duplicate = make_copy(source)
    assert type(duplicate) is Uniform
    np.testing.assert_array_equal(points(duplicate, "extract_voxel_point_cloud"), before)
    duplicate.integrate(**frame(depth=0.45))
    assert not np.array_equal(points(duplicate, "extract_voxel_point_cloud"), before)
    duplicate.color_type = ColorType.NoColor
    np.testing.assert_array_equal(points(source, "extract_voxel_point_cloud"), before)
    assert source.color_type == ColorType.RGB8
    duplicate.reset()
    np.testing.assert_array_equal(points(source, "extract_voxel_point_cloud"), before)


@pytest.mark.parametrize("make_copy", [copy.copy, copy.deepcopy, Scalable])
def test_scalable_copies_share_existing_blocks_only(make_copy):
    source = scalable()
    source.integrate(**frame())
    before = points(source)
    duplicate = make_copy(source)
    assert type(duplicate) is Scalable

    # Another view of the same plane touches only the shared blocks.
    duplicate.integrate(**frame(depth=PLANE_Z + VOXEL / 2))
    shared_change = points(source)
    assert not np.array_equal(shared_change, before)
    np.testing.assert_array_equal(points(duplicate), shared_change)

    # A region the source never saw: new blocks belong to the copy alone.
    duplicate.integrate(**frame(shift_x=2.0))
    np.testing.assert_array_equal(points(source), shared_change)
    assert points(duplicate)[:, 0].max() > 2.0

    source.reset()
    assert len(points(source)) == 0
    assert points(duplicate)[:, 0].max() > 2.0
    assert points(duplicate)[:, 0].min() < 0.6


def test_deepcopy_needs_a_dict():
    for volume in (uniform(), scalable()):
        assert type(volume.__deepcopy__({})) is type(volume)
        with pytest.raises(TypeError):
            volume.__deepcopy__(None)


def test_no_attributes_beyond_the_members():
    for volume in (uniform(), scalable()):
        for name in ("origin", "anything"):
            with pytest.raises(AttributeError):
                setattr(volume, name, 1)
        assert not hasattr(volume, "__dict__")
    volume = scalable()
    for name in ("extract_voxel_grid", "length", "resolution", "volume_unit_resolution"):
        with pytest.raises(AttributeError):
            getattr(volume, name)


# --- docs ------------------------------------------------------------------

def test_class_and_member_docs():
    assert TSDFVolume.__doc__ == "Base class of the TSDF"
    assert Scalable.__doc__ == "The ScalableTSDFVolume function"
    assert Uniform.__doc__.startswith(
        "UniformTSDFVolume implements the classic TSDF volume with uniform voxel grid (")
    assert Uniform.__doc__.endswith(").")
    assert TSDFVolume.voxel_length.__doc__ == "float: Voxel size."
    assert TSDFVolume.color_type.__doc__ == \
        "integration.TSDFVolumeColorType: Color type of the TSDF volume."
    assert Uniform.resolution.__doc__ == \
        "Resolution over the total length, where ``voxel_length = length / resolution``"
    assert "Debug function to extract the voxel data VoxelGrid." in Uniform.extract_voxel_grid.__doc__


def test_rewritten_method_docs():
    doc = TSDFVolume.integrate.__doc__
    assert doc.startswith("integrate(self, image, intrinsic, extrinsic, weights)")
    assert "Function to integrate an RGB-D image into the volume" in doc
    image_type = geometry.RGBDImage.__module__ + ".RGBDImage"
    for line in [f"image ({image_type}): RGBD image.",
                 "intrinsic (" + open3d.camera.PinholeCameraIntrinsic.__module__
                 + ".PinholeCameraIntrinsic): Pinhole camera intrinsic parameters.",
                 "extrinsic (numpy.ndarray[float64[4, 4]]): Extrinsic parameters.",
                 f"weights ({image_type}): RGBD image holding integration weights."]:
        assert "\n    " + line + "\n" in doc
    assert doc.index("Args:") < doc.index("Returns:\n    None")

    reset = TSDFVolume.reset.__doc__
    assert "Function to reset the integration::TSDFVolume" in reset
    assert "Args:" not in reset and "Returns:\n    None" in reset
    for cls in (Uniform, Scalable):
        doc = cls.extract_voxel_point_cloud.__doc__
        assert doc.startswith("extract_voxel_point_cloud(self)\n")
        assert "Returns:\n    " + geometry.PointCloud.__module__ + ".PointCloud" in doc
    # Exactly six methods are rewritten; every other method keeps the doc the
    # binding layer generated, with the typed signature and no sections.
    rewritten = {(TSDFVolume, "extract_point_cloud"), (TSDFVolume, "extract_triangle_mesh"),
                 (TSDFVolume, "integrate"), (TSDFVolume, "reset"),
                 (Uniform, "extract_voxel_point_cloud"), (Scalable, "extract_voxel_point_cloud")}
    methods = [(cls, name, member) for cls in (TSDFVolume, Uniform, Scalable, ColorType)
               for name, member in vars(cls).items() if type(member).__name__ == "instancemethod"]
    assert {(cls, name) for cls, name, _ in methods} >= rewritten
    for cls, name, member in methods:
        is_rewritten = (cls, name) in rewritten
        assert ("\nReturns:\n" in member.__doc__) == is_rewritten, (cls.__name__, name)
        assert ("self: " in member.__doc__) != is_rewritten, (cls.__name__, name)


# --- end to end -----------------------------------------------------------

@pytest.mark.parametrize("make", [uniform, scalable])
def test_weighted_capture_gives_the_surface_where_weights_are_positive(make):
    volume = make()
    arguments = frame()
    # Weights 0 on the left half of the image: nothing is fused there.
    weights = np.ones((HEIGHT, WIDTH), np.float32)
    weights[:, : WIDTH // 2] = 0
    arguments["weights"] = rgbd(weights)
    volume.integrate(**arguments)

    mesh = volume.extract_triangle_mesh()
    vertices = np.asarray(mesh.vertices)
    assert len(mesh.triangles) > 0
    np.testing.assert_allclose(vertices[:, 2], PLANE_Z, atol=VOXEL / 2)
    assert vertices[:, 0].min() > 0.5 - 2 * VOXEL  # camera centre at x = 0.5
    np.testing.assert_allclose(np.asarray(mesh.vertex_colors), [np.array(COLOR) / 255] *
                               len(vertices), atol=1e-6)

    cloud = volume.extract_point_cloud()
    pts = np.asarray(cloud.points)
    assert len(pts) > 0
    np.testing.assert_allclose(pts[:, 2], PLANE_Z, atol=VOXEL / 2)
    assert pts[:, 0].min() > 0.5 - 2 * VOXEL
    normals = np.asarray(cloud.normals)
    assert np.all(np.abs(normals[:, 2]) > 0.95)  # tilted only at the border

    volume.reset()
    assert len(volume.extract_triangle_mesh().vertices) == 0
