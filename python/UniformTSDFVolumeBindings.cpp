/*
 * Registers UniformTSDFVolume with the same class setup as the other volumes. It adds a
 * constructor, voxel-grid extraction, and length and resolution properties. Writing `resolution`
 * is checked against the grid that is already built. A refused value is re-raised under the class
 * name before anything is stored, so the volume keeps its old resolution.
 */
#include <pybind11/pybind11.h>

#include "IntegrationRegistration.h"
#include "VolumeClassBindings.h"
#include "integration/core/Arguments.h"
#include "integration/core/GridLayout.h"
#include "integration/core/IntegrationError.h"
#include "integration/volumes/UniformTSDFVolume.h"

namespace py = pybind11;

namespace open3d {
namespace integration {

void RegisterUniformTSDFVolume(py::module &m) {
    VolumeClass<UniformTSDFVolume> uniform(
        m,
        "UniformTSDFVolume",
        "UniformTSDFVolume implements the classic TSDF volume with uniform "
        "voxel grid (Curless and Levoy 1996).");
    DefineCopies(uniform);
    // The grid origin is not a Python argument: every volume built here starts at
    // Eigen::Vector3d::Zero().
    uniform.def(py::init([](double length,
                            int resolution,
                            double sdf_trunc,
                            TSDFVolumeColorType color_type) {
                    return new UniformTSDFVolume(length,
                                                 resolution,
                                                 sdf_trunc,
                                                 color_type,
                                                 Eigen::Vector3d::Zero());
                }),
                py::arg("length"),
                py::arg("resolution"),
                py::arg("sdf_trunc"),
                py::arg("color_type"));
    DefineRepr(uniform, "integration::UniformTSDFVolume ");
    DefineVoxelPointCloud(uniform);
    uniform.def(
        "extract_voxel_grid",
        [](Held<UniformTSDFVolume> self) { return self->ExtractVoxelGrid(); },
        "Debug function to extract the voxel data VoxelGrid.");
    // The field lives in the shared uniform grid; the property is bound to
    // this class.
    DefineField<UniformTSDFVolume, double>(
        uniform,
        "length",
        &UniformTSDFVolume::length_,
        "Total length, where ``voxel_length = length / resolution``.");
    // Unlike the plain fields bound through DefineField, this setter validates the new value
    // before writing it.
    uniform.def_property(
        "resolution",
        [](Held<UniformTSDFVolume> self) -> int & { return self->resolution_; },
        [](Held<UniformTSDFVolume> self, int value) {
            try {
                // The check compares `value` with a resolution derived from the number of voxels
                // currently allocated, not with the stored resolution_ field, so it sees the grid
                // as it is actually built.
                RequireWritableResolution(value,
                                          BuiltResolution(self->voxels_.size()));
            } catch (const Refusal &refusal) {
                // The refusal is reported under the Python class name, giving text of the form
                // "[Open3D ERROR] [UniformTSDFVolume] <reason>".
                refusal.RaiseAs("UniformTSDFVolume");
            }
            // Only the field is written; the voxel storage and the other fields are left as they
            // are.
            self->resolution_ = value;
        },
        "Resolution over the total length, where ``voxel_length = "
        "length / resolution``");

    // This runs after extract_voxel_point_cloud is defined, because the method is found by its
    // class and method name.
    docstring::ClassMethodDocInject(
        m, "UniformTSDFVolume", "extract_voxel_point_cloud");
}

}  // namespace integration
}  // namespace open3d
