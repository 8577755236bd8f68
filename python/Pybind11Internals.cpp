/*
 * Reads and changes pybind11's own bookkeeping directly: whether an instance's values are
 * registered, whether it owns its value, its raw value pointer for one registered type, and a
 * bound function's docstring and constructor flag. The handles are cast without any check, so each
 * must already be a pybind11 instance or function.
 */
#include "Pybind11Internals.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace py = pybind11;

namespace open3d {
namespace pybind11_internals {

namespace {

py::detail::instance *Instance(py::handle object) {
    return reinterpret_cast<py::detail::instance *>(object.ptr());
}

py::detail::value_and_holder ValueAndHolder(py::handle object,
                                            const std::type_info &type) {
    return Instance(object)->get_value_and_holder(
        py::detail::get_type_info(type));
}

}  // namespace

void CreateInternals() { py::detail::get_internals(); }

// An instance counts as constructed only when every value in it is registered, so a multiply
// derived instance with one unbuilt base reports false.
bool IsConstructed(py::handle object) {
    for (const auto &v_h : py::detail::values_and_holders(Instance(object))) {
        if (!v_h.instance_registered()) return false;
    }
    return true;
}

bool OwnsValue(py::handle object) { return Instance(object)->owned; }

void *&ValueSlot(py::handle object, const std::type_info &type) {
    return ValueAndHolder(object, type).value_ptr();
}

// Passes a null holder to the type's init_instance, which registers the instance, so fill the
// value slot through ValueSlot first.
void RegisterConstructed(py::handle object, const std::type_info &type) {
    ValueAndHolder(object, type).type->init_instance(Instance(object), nullptr);
}

// Clearing the record's constructor flag stops the dispatcher from treating calls to this function
// as the construction of `self`.
void MakePlainMethod(const py::cpp_function &function) {
    const py::handle object = py::detail::get_function(function);
    auto record = py::reinterpret_borrow<py::capsule>(
        PyCFunction_GET_SELF(object.ptr()));
    record.get_pointer<py::detail::function_record>()->is_constructor = false;
}

// Returns null unless the attribute, after unwrapping an instancemethod, is a built-in function
// whose self is a pybind11 function-record capsule.
PyCFunctionObject *BoundFunction(PyObject *attribute) {
    if (PyInstanceMethod_Check(attribute)) {
        attribute = PyInstanceMethod_GET_FUNCTION(attribute);
    }
    if (!PyCFunction_Check(attribute)) return nullptr;
    py::handle self = PyCFunction_GET_SELF(attribute);
    if (!self || !py::isinstance<py::capsule>(self) ||
        !py::detail::is_function_record_capsule(
            py::reinterpret_borrow<py::capsule>(self))) {
        return nullptr;
    }
    return reinterpret_cast<PyCFunctionObject *>(attribute);
}

void ReplaceDoc(PyCFunctionObject *function, const std::string &doc) {
    // The copy is made before the old text is freed, so a failed allocation leaves the old
    // docstring in place.
    char *copy = strdup(doc.c_str());
    if (copy == nullptr) throw std::bad_alloc();
    std::free(const_cast<char *>(function->m_ml->ml_doc));
    function->m_ml->ml_doc = copy;
}

py::handle StaticPropertyType() {
    return reinterpret_cast<PyObject *>(
        py::detail::get_internals().static_property_type);
}

std::string EnumEntryName(py::handle value) {
    return py::detail::enum_name(value);
}

}  // namespace pybind11_internals
}  // namespace open3d
