#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <type_traits>

#include "Docstring.h"
#include "Held.h"
#include "PyTSDFVolume.h"
#include "integration/volumes/TSDFVolume.h"

namespace open3d {
namespace integration {

// Members that the volume classes bind alike.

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

template <typename Volume>
using VolumeClass = pybind11::class_<Volume, PyTSDFVolume<Volume>, TSDFVolume>;

/// The copy constructor, __copy__ and __deepcopy__, in that order. All three
/// use the class's copy constructor; the deep-copy memo is neither read nor
/// written.
template <typename Volume>
void DefineCopies(VolumeClass<Volume> &cls) {
    // Instances of Python subclasses would need an alias made from a
    // volume; its absence is what refuses them.
    static_assert(
        !std::is_constructible<PyTSDFVolume<Volume>, Volume &&>::value,
        "a Python subclass must not be able to hold a volume");
    cls.def(pybind11::init(
                [](Held<Volume> other) { return new Volume(*other); }),
            "Copy constructor")
        .def("__copy__",
             [](Held<Volume> self) { return std::make_unique<Volume>(*self); })
        .def("__deepcopy__", [](Held<Volume> self, pybind11::dict) {
            return std::make_unique<Volume>(*self);
        });
}

/// __repr__: `prefix` followed by "without color." or "with color." by the
/// current colour type.
template <typename Volume>
void DefineRepr(VolumeClass<Volume> &cls, const std::string &prefix) {
    cls.def("__repr__", [prefix](Held<Volume> self) {
        return prefix + (self->color_type_ == TSDFVolumeColorType::NoColor
                             ? "without color."
                             : "with color.");
    });
}

/// extract_voxel_point_cloud (its doc is rewritten once the class is done).
template <typename Volume>
void DefineVoxelPointCloud(VolumeClass<Volume> &cls) {
    cls.def(
        "extract_voxel_point_cloud",
        [](Held<Volume> self) { return self->ExtractVoxelPointCloud(); },
        "Debug function to extract the voxel data into a point cloud.");
}

}  // namespace integration
}  // namespace open3d
