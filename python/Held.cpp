/*
 * Builds the TypeError that Held uses to refuse objects on which no constructor has run.
 */
#include "Held.h"

#include <string>

#include "Pybind11Internals.h"

namespace py = pybind11;

namespace open3d {

void RequireConstructed(py::handle object, py::handle type) {
    if (pybind11_internals::IsConstructed(object)) return;
    const std::string name = py::str(type.attr("__name__"));
    // The object's own class, which may be a Python subclass of `type`.
    const std::string made_as = py::str(
        py::type::handle_of(object).attr("__qualname__"));
    throw py::type_error(made_as + " object is not initialised: no "
                         "constructor of " + name + " has run on it.");
}

}  // namespace open3d
