#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "IntegrationRegistration.h"
#include "Pybind11Internals.h"
#include "integration/core/Arguments.h"
#include "integration/core/IntegrationError.h"
#include "integration/core/TSDFVolumeColorType.h"

namespace py = pybind11;

namespace open3d {
namespace integration {

namespace {

using ColorType = TSDFVolumeColorType;
using Scalar = std::underlying_type_t<ColorType>;

/// The members below take `self` as a plain object; this refuses any other
/// object that is handed to them (taken from the class and called).
void RequireColorTypeValue(const py::handle &self, const char *member) {
    if (!py::isinstance(self, py::type::of<ColorType>())) {
        throw py::type_error(std::string(member) +
                             "() requires a TSDFVolumeColorType");
    }
}

/// "TSDFVolumeColorType.RGB8", or "TSDFVolumeColorType.???" for an integer
/// that no entry holds.
py::str Repr(const py::object &value) {
    RequireColorTypeValue(value, "__repr__");
    return py::str("{}.{}").format(py::type::handle_of(value).attr("__name__"),
                                   pybind11_internals::EnumEntryName(value));
}

/// Stores `state` into the value in place. A value that was made by
/// `__new__` alone gets its storage built here. A value read from a
/// volume's `color_type` refers to that volume's field, so it only takes
/// the three named colour types.
void SetState(const py::handle &self, Scalar state) {
    RequireColorTypeValue(self, "__setstate__");
    namespace internals = pybind11_internals;
    void *&slot = internals::ValueSlot(self, typeid(ColorType));
    const auto value = static_cast<ColorType>(state);
    if (!internals::IsConstructed(self)) {
        if (slot == nullptr) {
            slot = new ColorType(value);
        } else {
            *static_cast<ColorType *>(slot) = value;
        }
        internals::RegisterConstructed(self, typeid(ColorType));
        return;
    }
    if (!internals::OwnsValue(self)) CheckColorTypeField(value);
    *static_cast<ColorType *>(slot) = value;
}

/// Rebuilds the value from its integer through the integer constructor.
/// The binding layer's generic reduction would go through copyreg, which at
/// protocols 0 and 1 instantiates the binding layer's base class and ends
/// the process; with this, every protocol pickles and copies the value.
py::tuple Reduce(const py::object &value) {
    return py::make_tuple(py::type::handle_of(value),
                          py::make_tuple(py::int_(value)));
}

}  // namespace

void CheckColorTypeField(TSDFVolumeColorType type) {
    try {
        RequireNamedColorType(type);
    } catch (const Refusal &refusal) {
        refusal.RaiseAs("TSDFVolume");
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
    const py::handle static_property = pybind11_internals::StaticPropertyType();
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
    pybind11_internals::MakePlainMethod(set_state);
    color_type.attr("__setstate__") = set_state;
    color_type.def("__reduce__", &Reduce);
}

}  // namespace integration
}  // namespace open3d
