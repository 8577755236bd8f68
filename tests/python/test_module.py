"""Import of the built `open3d`: its submodules, names and failure handling."""
import os
import re
import shutil
import subprocess
import sys

import pytest

import open3d
from child_process import run_python

SUBMODULES = ["utility", "camera", "color_map", "geometry", "integration",
              "io", "registration", "odometry", "visualization"]
LIBRARY_SUBMODULES = [n for n in SUBMODULES if n != "integration"]

SIGNATURE = (
    "meshFromImagesKZ(arg0: float, arg1: float, arg2: int, arg3: int, arg4: int, "
    "arg5: List[open3d.geometry.RGBDImage], arg6: open3d.camera.PinholeCameraIntrinsic, "
    "arg7: List[numpy.ndarray[float64[4, 4]]], arg8: List[open3d.geometry.Image]) "
    "-> open3d.geometry.TriangleMesh\n")


def test_is_the_built_module_with_its_doc():
    assert open3d.__file__.startswith(os.path.dirname(open3d.__file__) + os.sep)
    assert os.path.basename(os.path.dirname(open3d.__file__)) == "python"
    assert open3d.__doc__ == "Python binding of Open3D"


def test_nine_submodules_in_order_then_the_function():
    public = [k for k in vars(open3d) if not k.startswith("__")]
    assert public == SUBMODULES + ["meshFromImagesKZ"]
    table = [k for k in sys.modules if k in {"open3d." + n for n in SUBMODULES}]
    assert table == ["open3d." + n for n in SUBMODULES]
    for name in SUBMODULES:
        sub = getattr(open3d, name)
        assert sys.modules["open3d." + name] is sub
        assert sub.__name__ == "open3d." + name


def test_function_only_at_top_level_with_generated_doc():
    assert open3d.meshFromImagesKZ.__doc__ == SIGNATURE
    assert open3d.meshFromImagesKZ.__name__ == "meshFromImagesKZ"
    holders = [k for k, m in sys.modules.items()
               if k.startswith("open3d.") and hasattr(m, "meshFromImagesKZ")]
    assert holders == []


def test_exports_no_function_but_its_init():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm (binutils) is not installed")
    out = subprocess.run([nm, "-D", "--defined-only", "-C", open3d.__file__],
                         capture_output=True, text=True, check=True)
    functions = [line.split(" ", 2)[2] for line in out.stdout.splitlines()
                 if line.split(" ")[1] in ("T", "W")]
    # Instances of the standard library's templates (demangled with or
    # without their result type) are exported by every C++ extension;
    # nothing of ours may be.
    assert [f for f in functions if not re.match(r"(\S+ )?std::", f)] == ["PyInit_open3d"]


def test_library_classes_read_as_ours():
    cases = [
        (open3d.geometry.RGBDImage, "open3d.geometry"),
        (open3d.geometry.KDTreeSearchParam.Type, "open3d.geometry"),  # nested enum
        (open3d.camera.PinholeCameraIntrinsic, "open3d.camera"),
        (open3d.utility.VerbosityLevel, "open3d.utility"),
        (open3d.color_map.NonRigidOptimizerOption, "open3d.color_map"),
        (open3d.registration.ICPConvergenceCriteria, "open3d.registration"),
        (open3d.odometry.OdometryOption, "open3d.odometry"),
        (open3d.visualization.Visualizer, "open3d.visualization"),
        (open3d.visualization.gui.Application, "open3d.visualization.gui"),
    ]
    for cls, module in cases:
        assert cls.__module__ == module, cls
    assert sys.modules["open3d.visualization.gui"] is open3d.visualization.gui


def test_library_package_and_its_integration_stay_hidden():
    # Our module is the only `open3d`: the library's Python package was never
    # imported, and its own module names (with its integration classes) are
    # not in the module table.
    out = run_python("""
        import open3d, os, sys
        for name, m in list(sys.modules.items()):
            path = getattr(m, "__file__", None) or ""
            if name.split(".")[0] in ("pybind", "open3d") and name != "open3d":
                print("entry", name)
            if "dist-packages" + os.sep + "open3d" in path:
                print("file", name, path)
        for name in %r:
            sub = getattr(open3d, name)
            for attr in ("integration", "pipelines", "TSDFVolume"):
                if hasattr(sub, attr):
                    print("attr", name, attr)
    """ % (LIBRARY_SUBMODULES,))
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert all(l.startswith("entry open3d.") for l in lines), lines
    for cls in vars(open3d.integration).values():
        if isinstance(cls, type):
            assert cls.__module__ == "open3d.integration"


def test_failed_assembly_is_an_import_error_and_leaves_nothing():
    out = run_python("""
        import importlib.util, sys
        real = importlib.util.module_from_spec
        def broken(spec):
            raise RuntimeError("bindings unreadable")
        importlib.util.module_from_spec = broken
        for attempt in range(2):
            try:
                import open3d
            except ImportError as e:
                # The binding layer's text of the error, traceback after it.
                print("ImportError:", str(e).splitlines()[0])
            print(sorted(k for k in sys.modules if k.split(".")[0] == "open3d"))
        importlib.util.module_from_spec = real
        import open3d
        print(open3d.__doc__, open3d.geometry.__name__)
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        "ImportError: RuntimeError: bindings unreadable", "[]",
        "ImportError: RuntimeError: bindings unreadable", "[]",
        "Python binding of Open3D open3d.geometry",
    ]


def test_failing_registration_is_an_import_error_and_restores_the_module_table(tmp_path):
    # A second copy of the module registers the integration types again, which
    # the binding layer refuses after four submodules are already in place.
    copy = tmp_path / os.path.basename(open3d.__file__)
    shutil.copy(open3d.__file__, copy)
    out = run_python("""
        import importlib.util, sys, types
        import open3d
        for name in [k for k in sys.modules if k.split(".")[0] == "open3d"]:
            del sys.modules[name]
        earlier = sys.modules["open3d.geometry"] = types.ModuleType("open3d.geometry")
        spec = importlib.util.spec_from_file_location("open3d", %r)
        try:
            importlib.util.module_from_spec(spec)
        except ImportError as e:
            print("ImportError:", e)
        left = {k: m for k, m in sys.modules.items() if k.split(".")[0] == "open3d"}
        print(list(left), left["open3d.geometry"] is earlier)
    """ % str(copy))
    assert out.returncode == 0, out.stderr
    error, left = out.stdout.splitlines()
    assert re.fullmatch(r'ImportError: generic_type: type "\w+" is already registered!', error)
    assert left == "['open3d.geometry'] True"
