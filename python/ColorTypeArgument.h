#pragma once

// How the bindings take a TSDFVolumeColorType from Python. Every file that
// converts the colour type includes this header before it does so, so that
// all of them use the conversion below.

#include <pybind11/pybind11.h>

#include "Held.h"
#include "integration/core/TSDFVolumeColorType.h"

namespace pybind11 {
namespace detail {

/// The enum's own conversion, except that a value made by `__new__` alone,
/// whose integer was never set, is refused (RequireConstructed) wherever a
/// colour type is taken: by the volumes' constructors and `color_type`
/// setter, and by the enum's members (`__int__`, and through it comparison,
/// hashing, `name` and the text form).
template <>
struct type_caster<open3d::integration::TSDFVolumeColorType>
    : type_caster_base<open3d::integration::TSDFVolumeColorType> {
    bool load(handle src, bool convert) {
        const handle cls =
            pybind11::type::of<open3d::integration::TSDFVolumeColorType>();
        if (isinstance(src, cls)) open3d::RequireConstructed(src, cls);
        return type_caster_base::load(src, convert);
    }
};

}  // namespace detail
}  // namespace pybind11
