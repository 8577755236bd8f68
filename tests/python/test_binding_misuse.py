"""Careless use of the integration bindings that the binding layer's generic
machinery would answer by ending the interpreter: pickling, reassigning an
object's class, and objects made by `__new__` alone. Every case runs in a child
interpreter (child_process.outcomes), so a regression fails its test instead
of ending the run."""
import pytest

from child_process import outcomes

SETUP = """
import copy, pickle
import numpy as np
import open3d
I = open3d.integration
G = open3d.geometry
C = I.TSDFVolumeColorType
uniform = I.UniformTSDFVolume(1.0, 8, 0.04, C.RGB8)
scalable = I.ScalableTSDFVolume(0.01, 0.04, C.RGB8)
intrinsic = open3d.camera.PinholeCameraIntrinsic(4, 3, 4.0, 4.0, 1.5, 1.0)

def frame():
    image = G.RGBDImage()
    image.depth = G.Image(np.full((3, 4), 0.5, np.float32))
    image.color = G.Image(np.zeros((3, 4, 3), np.uint8))
    return image

def bare(cls):
    return cls.__new__(cls)

def round_trip(value, protocol):
    back = pickle.loads(pickle.dumps(value, protocol))
    assert type(back) is C and back == value and int(back) == int(value), (value, protocol)
"""

PROTOCOLS = range(6)


def test_color_type_pickles_and_copies_at_every_protocol():
    values = ["C.NoColor", "C.RGB8", "C.Gray32", "C(7)", "uniform.color_type"]
    cases = [[f"{v} protocol {p}", f"round_trip({v}, {p})"] for v in values for p in PROTOCOLS]
    cases += [["reduce", "C.RGB8.__reduce__() == (C, (1,)) or 1/0"],
              ["reduce_ex 0", "C.Gray32.__reduce_ex__(0) == (C, (2,)) or 1/0"],
              ["copy", "copy.copy(C.RGB8) == C.RGB8 or 1/0"],
              ["deepcopy", "copy.deepcopy([C(7)]) == [C(7)] or 1/0"]]
    assert outcomes(SETUP, cases) == {label: "ok" for label, _ in cases}


@pytest.mark.parametrize("name", ["uniform", "scalable"])
def test_volumes_refuse_pickling_at_every_protocol(name):
    cases = [[f"protocol {p}", f"pickle.dumps({name}, {p})"] for p in PROTOCOLS]
    cases += [[f"reduce_ex {p}", f"{name}.__reduce_ex__({p})"] for p in PROTOCOLS]
    cases += [["reduce", f"{name}.__reduce__()"],
              ["not initialised", f"pickle.dumps(bare(type({name})), 0)"]]
    refusal = f"TypeError: cannot pickle 'open3d.integration.{type_name(name)}' object"
    assert outcomes(SETUP, cases) == {label: refusal for label, _ in cases}


def type_name(name):
    return {"uniform": "UniformTSDFVolume", "scalable": "ScalableTSDFVolume"}[name]


# Each row: an object, a class of ours it is not (or, last, a class of the
# library's), and a member of that class that would read it as that class.
CLASS_MEMBERS = [
    ("scalable", "I.UniformTSDFVolume", "I.UniformTSDFVolume.length.fget(obj)"),
    ("scalable", "I.UniformTSDFVolume", "I.UniformTSDFVolume.resolution.fset(obj, 1)"),
    ("scalable", "I.UniformTSDFVolume", "I.UniformTSDFVolume.extract_voxel_grid(obj)"),
    ("scalable", "I.UniformTSDFVolume", "I.UniformTSDFVolume.__copy__(obj)"),
    ("uniform", "I.ScalableTSDFVolume", "I.ScalableTSDFVolume.extract_voxel_point_cloud(obj)"),
    ("uniform", "I.ScalableTSDFVolume", "I.ScalableTSDFVolume(obj)"),
    ("uniform", "C", "C.__int__(obj)"),
    ("uniform", "C", "C.__setstate__(obj, 2)"),
    ("C(1)", "I.UniformTSDFVolume", "I.TSDFVolume.reset(obj)"),
    ("C(1)", "I.UniformTSDFVolume", "I.UniformTSDFVolume.length.fset(obj, 2.0)"),
    ("G.Image()", "I.ScalableTSDFVolume", "I.TSDFVolume.extract_triangle_mesh(obj)"),
    ("G.Image()", "C", "C.__repr__(obj)"),
    ("uniform", "G.Image", "G.Image.__repr__(obj)"),
]


def test_an_object_is_only_read_as_its_own_class():
    cases = []
    for row, (obj, cls, member) in enumerate(CLASS_MEMBERS):
        cases += [[f"{row} assign", f"setattr(obj := {obj}, '__class__', {cls})"],
                  [f"{row} member", member.replace("obj", obj)]]
    results = outcomes(SETUP, cases)
    for row, (obj, cls, member) in enumerate(CLASS_MEMBERS):
        assert results[f"{row} assign"] == ("TypeError: __class__ assignment only supported "
                                            "for mutable types or ModuleType subclasses"), row
        assert results[f"{row} member"].startswith("TypeError: "), (row, results[f"{row} member"])


def test_classes_take_no_new_attributes():
    results = outcomes(SETUP, [["set", "setattr(I.UniformTSDFVolume, 'extra', 1)"],
                               ["subclass", "type('Sub', (I.UniformTSDFVolume,), {}).extra2 is None"]])
    assert results["set"].startswith("TypeError: cannot set 'extra' attribute of immutable type")
    assert results["subclass"].startswith("AttributeError")  # a subclass is declared as usual


# Calls handed an object of the right class that no constructor has run on.
HALF_MADE = [
    ("frame list", "open3d.meshFromImagesKZ(0.01, 0.04, 0, 16, 4, [bare(G.RGBDImage)], "
                   "intrinsic, [np.eye(4)], [G.Image(np.ones((3, 4), np.float32))])", "RGBDImage"),
    ("weight list", "open3d.meshFromImagesKZ(0.01, 0.04, 0, 16, 4, [frame()], intrinsic, "
                    "[np.eye(4)], [bare(G.Image)])", "Image"),
    ("intrinsic", "open3d.meshFromImagesKZ(0.01, 0.04, 0, 16, 4, [], bare(open3d.camera."
                  "PinholeCameraIntrinsic), [], [])", "PinholeCameraIntrinsic"),
    ("integrate image", "uniform.integrate(bare(G.RGBDImage), intrinsic, np.eye(4), frame())",
     "RGBDImage"),
    ("integrate intrinsic", "scalable.integrate(frame(), bare(open3d.camera."
                            "PinholeCameraIntrinsic), np.eye(4), frame())",
     "PinholeCameraIntrinsic"),
    ("integrate weights", "uniform.integrate(frame(), intrinsic, np.eye(4), bare(G.RGBDImage))",
     "RGBDImage"),
    ("int", "int(bare(C))", "TSDFVolumeColorType"),
    ("repr", "repr(bare(C))", "TSDFVolumeColorType"),
    ("hash", "hash(bare(C))", "TSDFVolumeColorType"),
    ("equal", "C.RGB8 == bare(C)", "TSDFVolumeColorType"),
    ("order", "C.RGB8 < bare(C)", "TSDFVolumeColorType"),
    ("name", "bare(C).name", "TSDFVolumeColorType"),
    ("pickle", "pickle.dumps(bare(C), 2)", "TSDFVolumeColorType"),
    ("uniform constructor", "I.UniformTSDFVolume(1.0, 8, 0.04, bare(C))", "TSDFVolumeColorType"),
    ("scalable constructor", "I.ScalableTSDFVolume(0.01, 0.04, bare(C))", "TSDFVolumeColorType"),
    ("color_type setter", "setattr(uniform, 'color_type', bare(C))", "TSDFVolumeColorType"),
    ("copy constructor", "I.UniformTSDFVolume(bare(I.UniformTSDFVolume))", "UniformTSDFVolume"),
]


def test_objects_made_by_new_alone_are_refused():
    results = outcomes(SETUP, [[label, call] for label, call, _ in HALF_MADE] + [
        ["volumes unchanged", "uniform.color_type == C.RGB8 and "
                              "len(uniform.extract_voxel_point_cloud().points) == 0 or 1/0"],
        # __setstate__ gives a value made by __new__ its integer.
        ["made whole", "C.__setstate__(v := bare(C), 2) or v == C.Gray32 or 1/0"]])
    for label, _, cls in HALF_MADE:
        assert results[label] == (f"TypeError: {cls} object is not initialised: "
                                  f"no constructor of {cls} has run on it."), label
    assert results["volumes unchanged"] == "ok"
    assert results["made whole"] == "ok"
