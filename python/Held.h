#pragma once

#include <pybind11/pybind11.h>

namespace open3d {

/// Refuses, with pybind11::type_error, `object`, an instance of the
/// registered class `type` (or of a class derived from it), when it holds
/// no constructed object: one made by `__new__` alone, or by a Python
/// subclass whose own __init__ runs no constructor of `type`. The binding
/// layer would otherwise hand its storage, unconstructed, to C++. Text:
/// "<class of object> object is not initialised: no constructor of <type>
/// has run on it."
void RequireConstructed(pybind11::handle object, pybind11::handle type);

/// An argument (`self` of a volume, or an image, intrinsic or volume taken
/// as an argument) that the binding layer has verified to hold a
/// constructed T: taking `Held<T>` instead of `T &` adds
/// RequireConstructed to the ordinary conversion. Signatures name it as
/// they name T.
template <typename T>
struct Held {
    T *object = nullptr;
    T &operator*() const { return *object; }
    T *operator->() const { return object; }
};

}  // namespace open3d

namespace pybind11 {
namespace detail {

template <typename T>
struct type_caster<open3d::Held<T>> {
    PYBIND11_TYPE_CASTER(open3d::Held<T>, make_caster<T>::name);

    bool load(handle src, bool convert) {
        if (!isinstance<T>(src)) {
            return false;
        }
        open3d::RequireConstructed(src, pybind11::type::of<T>());
        make_caster<T> caster;
        if (!caster.load(src, convert)) {
            return false;
        }
        value.object = cast_op<T *>(caster);
        return value.object != nullptr;
    }

    static handle cast(const open3d::Held<T> &src,
                       return_value_policy policy,
                       handle parent) {
        return make_caster<T *>::cast(src.object, policy, parent);
    }
};

}  // namespace detail
}  // namespace pybind11
