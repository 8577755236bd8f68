"""Prints the path of the Open3D library's compiled Python bindings, the
open3d/cpu/pybind<suffix>.so of Debian's python3-open3d, or nothing when it
is not installed. python/CMakeLists.txt runs it with the interpreter the
module is built for. It looks for the file instead of importing the package,
which would load the whole library."""
import os
import site
import sysconfig

suffix = sysconfig.get_config_var("EXT_SUFFIX")
paths = sysconfig.get_paths()
folders = site.getsitepackages() + [
    paths["purelib"],
    paths["platlib"],
    "/usr/lib/python3/dist-packages",
]
for folder in folders:
    candidate = os.path.join(folder, "open3d", "cpu", "pybind" + suffix)
    if os.path.isfile(candidate):
        print(candidate)
        break
