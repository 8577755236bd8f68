#include <pybind11/pybind11.h>

// Placeholder entry until the module assembly lands.
PYBIND11_MODULE(open3d, m) { m.doc() = "Python binding of Open3D"; }
