#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace open3d {
namespace integration {

/// A volume argument (usually `self`) that the binding layer has verified to
/// hold a constructed volume.
///
/// An instance of a volume class holds no volume when it was made without a
/// volume constructor: a Python subclass of TSDFVolume whose own __init__
/// touches `self`, or an object made by `__new__` alone. The binding layer
/// would hand such an object to C++ as uninitialised memory; taking
/// `Held<T>` instead of `T &` refuses it with a TypeError first.
template <typename T>
struct Held {
    T *volume = nullptr;
    T &operator*() const { return *volume; }
    T *operator->() const { return volume; }
};

/// Defines on `cls` a read-write property over a plain field of `Volume`.
/// The getter returns a reference into the volume (reference_internal); the
/// setter stores the converted value and recomputes nothing.
template <typename Volume, typename Field, typename Class>
void DefineField(Class &cls,
                 const char *name,
                 Field Volume::*field,
                 const char *doc) {
    cls.def_property(
        name,
        [field](Held<Volume> self) -> Field & { return (*self).*field; },
        [field](Held<Volume> self, Field value) { (*self).*field = value; },
        pybind11::return_value_policy::reference_internal,
        doc);
}

}  // namespace integration
}  // namespace open3d

namespace pybind11 {
namespace detail {

template <typename T>
struct type_caster<open3d::integration::Held<T>> {
    PYBIND11_TYPE_CASTER(open3d::integration::Held<T>, make_caster<T>::name);

    bool load(handle src, bool convert) {
        if (!isinstance<T>(src)) {
            return false;
        }
        auto *inst = reinterpret_cast<instance *>(src.ptr());
        for (const auto &v_h : values_and_holders(inst)) {
            if (!v_h.instance_registered()) {
                const std::string type_name =
                    str(handle(reinterpret_cast<PyObject *>(Py_TYPE(src.ptr())))
                            .attr("__qualname__"));
                throw type_error(type_name +
                                 " object holds no volume: only the "
                                 "UniformTSDFVolume and ScalableTSDFVolume "
                                 "constructors create one.");
            }
        }
        make_caster<T> caster;
        if (!caster.load(src, convert)) {
            return false;
        }
        value.volume = cast_op<T *>(caster);
        return value.volume != nullptr;
    }

    static handle cast(const open3d::integration::Held<T> &src,
                       return_value_policy policy,
                       handle parent) {
        return make_caster<T *>::cast(src.volume, policy, parent);
    }
};

}  // namespace detail
}  // namespace pybind11
