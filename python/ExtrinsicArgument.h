#pragma once

#include <Eigen/Core>
#include <pybind11/eigen.h>
#include <pybind11/pybind11.h>

namespace open3d {

/// A 4x4 world-to-camera matrix as the bindings take it from Python.
///
/// It converts exactly like Eigen::Matrix4d (anything numpy makes into a
/// two-dimensional 4x4 array of numbers, copied into float64), but
/// signatures and the docs built from them name it
/// "numpy.ndarray[float64[4, 4]]": the binding layer's own Eigen conversion
/// would spell the element type "numpy.float64".
struct ExtrinsicArgument {
    Eigen::Matrix4d matrix;
};

}  // namespace open3d

namespace pybind11 {
namespace detail {

template <>
struct type_caster<open3d::ExtrinsicArgument> {
    PYBIND11_TYPE_CASTER(open3d::ExtrinsicArgument,
                         const_name("numpy.ndarray[float64[4, 4]]"));

    bool load(handle src, bool convert) {
        make_caster<Eigen::Matrix4d> matrix;
        if (!matrix.load(src, convert)) {
            return false;
        }
        value.matrix = cast_op<const Eigen::Matrix4d &>(matrix);
        return true;
    }
};

}  // namespace detail
}  // namespace pybind11
