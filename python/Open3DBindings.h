#pragma once

#include <pybind11/pybind11.h>

namespace open3d {

/// The installed library's compiled Python bindings (python3-open3d's
/// extension file, located when the build was configured), loaded by file
/// path under their own name "pybind" so that the library's Python package is
/// never imported. The library's own module names are taken out of the
/// interpreter's module table again: only what PresentOpen3DSubmodule hands
/// out is reachable. Loaded once per process; later calls return the same
/// module. Throws std::runtime_error naming the file if it is gone.
pybind11::module_ LoadOpen3DBindings();

/// Presents the library's `submodule` as `<top>.<name>`: sets it as the
/// attribute `name` of `top`, enters it into the interpreter's module table
/// under the full name and renames it, its nested modules and the classes
/// and enums defined in them (nested classes too), so that signatures and
/// text forms read "open3d.geometry.RGBDImage" and the like.
void PresentOpen3DSubmodule(pybind11::module_ &top,
                             const char *name,
                             pybind11::module_ submodule);

}  // namespace open3d
