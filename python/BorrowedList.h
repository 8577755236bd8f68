#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <vector>

#include "Held.h"

namespace open3d {

/// A Python sequence of bound library objects taken without copying them:
/// `items` refers to the C++ objects inside the caller's Python objects, and
/// `owners` holds a reference to each of those Python objects, so the items
/// stay alive for the call even when the sequence makes a new object on
/// every access.
///
/// It converts like the binding layer's std::vector<T>: any sequence except
/// str and bytes, every element a T (None is refused), and signatures name
/// it "List[T]"; an element made by `__new__` alone is refused (Held).
///
/// The objects may change during the call. The interpreter lock keeps other
/// Python code from resizing or replacing them only while the call runs no
/// Python code itself (it does when a log line goes to a Python sys.stdout
/// and when it runs signal handlers), so an item is checked where it is
/// used, not once up front.
/// Pixels are not covered at all: a numpy copy in another thread writes
/// them without the lock, so a pixel value whose check matters is copied,
/// then checked and used in the copy (the volumes do so with the weights;
/// any depth or colour value is safe to fuse).
template <typename T>
struct BorrowedList {
    std::vector<pybind11::object> owners;
    std::vector<std::reference_wrapper<const T>> items;
};

}  // namespace open3d

namespace pybind11 {
namespace detail {

template <typename T>
struct type_caster<open3d::BorrowedList<T>> {
    PYBIND11_TYPE_CASTER(open3d::BorrowedList<T>,
                         const_name("List[") + make_caster<T>::name +
                                 const_name("]"));

    bool load(handle src, bool convert) {
        if (!isinstance<sequence>(src) || isinstance<bytes>(src) ||
            isinstance<str>(src)) {
            return false;
        }
        const auto elements = reinterpret_borrow<sequence>(src);
        value.owners.clear();
        value.items.clear();
        value.owners.reserve(elements.size());
        value.items.reserve(elements.size());
        for (auto element : elements) {
            make_caster<open3d::Held<T>> item;
            if (!item.load(element, convert)) return false;
            const T &borrowed = *cast_op<open3d::Held<T> &>(item);
            value.owners.push_back(reinterpret_borrow<object>(element));
            value.items.push_back(std::cref(borrowed));
        }
        return true;
    }
};

}  // namespace detail
}  // namespace pybind11
