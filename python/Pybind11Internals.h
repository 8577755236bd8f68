#pragma once

// Every use the bindings make of pybind11 beyond its documented interface,
// in one place. They were checked against pybind11 2.10.3 (Debian bookworm's
// pybind11-dev); tests/cpp/test_python_pybind11_internals.cpp fails when the
// installed pybind11 is another release or when any of them behaves
// differently. After an upgrade, re-check each function here against the
// new release's detail headers, then update kCheckedPybind11VersionHex.
//
// What the bindings rely on:
// - The instance layout (detail/common.h `instance`, detail/type_caster_base.h
//   `values_and_holders`): an instance holds one value-and-holder per
//   registered type it derives from; `__new__` alone leaves each unregistered
//   with no value (the storage is allocated, unconstructed, by the first cast
//   that asks for it); a constructor, or `type_info::init_instance`, registers
//   it. `instance::owned` is false for an object that refers to C++ memory
//   it does not own (a `reference_internal` result).
// - The constructor flag (`function_record::is_constructor`): pybind11 sets it
//   on every function named `__init__` or `__setstate__`, and its dispatcher
//   then returns None without calling the function when `self` is already
//   registered.
// - The function record: a bound function's `self` is a capsule holding its
//   `function_record` (`detail::is_function_record_capsule`), and its
//   `ml_doc` is a heap string that pybind11 frees with `std::free`.
// - `detail::get_internals().static_property_type`: the type of the
//   properties that answer on a class and on its instances alike.
// - `detail::enum_name`: the entry name of an enum value, or "???".
// - `detail::get_internals`: creates the process-wide internals that every
//   module built with this pybind11 (the library's bindings among them)
//   shares.

#include <Python.h>
#include <pybind11/pybind11.h>

#include <string>
#include <typeinfo>

namespace open3d {
namespace pybind11_internals {

/// Creates pybind11's process-wide internals, as PYBIND11_MODULE does before
/// it makes a module.
void CreateInternals();

/// The pybind11 release (PYBIND11_VERSION_HEX) these functions were checked
/// against.
constexpr unsigned long kCheckedPybind11VersionHex = 0x020A0300;  // 2.10.3

/// True when a constructor has run on `object` (an instance of a registered
/// class) for every registered type it derives from.
bool IsConstructed(pybind11::handle object);

/// Whether `object` owns its value (false for an object that refers into
/// another object's memory).
bool OwnsValue(pybind11::handle object);

/// The storage of the `type` value of `object`, an instance of a class
/// registered for `type`; null while nothing has allocated it.
void *&ValueSlot(pybind11::handle object, const std::type_info &type);

/// Registers `object` as constructed once its `type` value has been built in
/// ValueSlot, as a constructor would; a holder is made for it.
void RegisterConstructed(pybind11::handle object, const std::type_info &type);

/// Clears the constructor flag of `function`, so that a method named
/// `__setstate__` runs on values that already exist.
void MakePlainMethod(const pybind11::cpp_function &function);

/// The function object of a method attribute (unwrapping an instance
/// method) when pybind11 made it, else null.
PyCFunctionObject *BoundFunction(PyObject *attribute);

/// Replaces the doc of `function`, a BoundFunction, freeing the old one as
/// pybind11 would.
void ReplaceDoc(PyCFunctionObject *function, const std::string &doc);

/// The type of pybind11's static properties.
pybind11::handle StaticPropertyType();

/// The entry name of `value`, an instance of a pybind11 enum, or "???".
std::string EnumEntryName(pybind11::handle value);

}  // namespace pybind11_internals
}  // namespace open3d
