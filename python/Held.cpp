#include "Held.h"

#include <string>

namespace py = pybind11;

namespace open3d {

void RequireConstructed(py::handle src, const py::detail::type_info *type) {
    auto *inst = reinterpret_cast<py::detail::instance *>(src.ptr());
    for (const auto &v_h : py::detail::values_and_holders(inst)) {
        if (v_h.instance_registered()) continue;
        const std::string name =
            py::str(py::handle(reinterpret_cast<PyObject *>(type->type))
                        .attr("__name__"));
        const std::string made_as = py::str(
            py::handle(reinterpret_cast<PyObject *>(Py_TYPE(src.ptr())))
                .attr("__qualname__"));
        throw py::type_error(made_as + " object is not initialised: no "
                             "constructor of " + name + " has run on it.");
    }
}

}  // namespace open3d
