#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "IntegrationRegistration.h"
#include "integration/IntegrationError.h"
#include "integration/TSDFVolumeColorType.h"

namespace py = pybind11;

namespace open3d {
namespace integration {

namespace {

using ColorType = TSDFVolumeColorType;
using Scalar = std::underlying_type_t<ColorType>;

/// "TSDFVolumeColorType.RGB8", or "TSDFVolumeColorType.???" for an integer
/// that no entry holds.
py::str Repr(const py::object &value) {
    return py::str("{}.{}").format(py::type::handle_of(value).attr("__name__"),
                                   py::detail::enum_name(value));
}

/// Stores `state` into the value in place. A value that was made by
/// `__new__` alone (as pickling and copying do) gets its storage built
/// here. A value read from a volume's `color_type` refers to that volume's
/// field, so it only takes the three named colour types.
void SetState(const py::handle &self, Scalar state) {
    const py::handle type = py::type::of<ColorType>();
    if (!py::isinstance(self, type)) {
        throw py::type_error("__setstate__() requires a TSDFVolumeColorType");
    }
    auto *inst = reinterpret_cast<py::detail::instance *>(self.ptr());
    auto v_h = inst->get_value_and_holder(
        py::detail::get_type_info(typeid(ColorType)));
    const auto value = static_cast<ColorType>(state);
    if (!v_h.instance_registered()) {
        v_h.value_ptr() = new ColorType(value);
        v_h.type->init_instance(inst, nullptr);
        return;
    }
    if (!inst->owned) RequireNamedColorType(value);
    *v_h.value_ptr<ColorType>() = value;
}

}  // namespace

void RequireNamedColorType(TSDFVolumeColorType type) {
    if (!IsValidColorType(type)) {
        RaiseInvalidArgument(
            "[TSDFVolume] color_type must be NoColor, RGB8 or Gray32, got " +
            std::to_string(static_cast<Scalar>(type)) + ".");
    }
}

void RegisterColorType(py::module &m) {
    py::enum_<ColorType> color_type(m, "TSDFVolumeColorType", py::arithmetic());
    color_type.value("NoColor", ColorType::NoColor)
        .value("RGB8", ColorType::RGB8)
        .value("Gray32", ColorType::Gray32)
        .export_values();

    // The binding layer's own doc property would list the entries; this
    // one answers the same text on the type and on every value.
    const py::handle static_property(reinterpret_cast<PyObject *>(
        py::detail::get_internals().static_property_type));
    color_type.attr("__doc__") = static_property(
        py::cpp_function([](const py::handle &) {
            return py::str("Enum class for TSDFVolumeColorType.");
        }),
        py::none(),
        py::none(),
        "");

    // Assigned rather than def()'d so that they replace the generated
    // members instead of joining them as overloads.
    color_type.attr("__repr__") = py::cpp_function(
        &Repr, py::name("__repr__"), py::is_method(color_type));
    py::cpp_function set_state(&SetState,
                               py::name("__setstate__"),
                               py::is_method(color_type),
                               py::arg("state"));
    // The binding layer runs every function of this name as a constructor,
    // which skips values that already exist; this one is a plain method.
    const py::handle function = py::detail::get_function(set_state);
    auto record = py::reinterpret_borrow<py::capsule>(
        PyCFunction_GET_SELF(function.ptr()));
    record.get_pointer<py::detail::function_record>()->is_constructor = false;
    color_type.attr("__setstate__") = set_state;
}

}  // namespace integration
}  // namespace open3d
