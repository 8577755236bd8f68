/*
 * Registers the ScalableTSDFVolume Python class on a module. It builds the class over the shared
 * TSDFVolume base and its alias, then adds copies, a constructor, a repr and voxel point-cloud
 * extraction from the shared volume helpers. The method's doc is rewritten only at the end, once
 * that method exists on the class.
 */
#include <pybind11/pybind11.h>

#include "IntegrationRegistration.h"
#include "VolumeClassBindings.h"
#include "integration/volumes/ScalableTSDFVolume.h"

namespace py = pybind11;

namespace open3d {
namespace integration {

void RegisterScalableTSDFVolume(py::module &m) {
    VolumeClass<ScalableTSDFVolume> scalable(
        m, "ScalableTSDFVolume", "The ScalableTSDFVolume function");
    // The copy constructor is registered before the parameter constructor, so pybind11 tries that
    // overload first.
    DefineCopies(scalable);
    // The last two arguments may be omitted: ScalableTSDFVolume(0.01, 0.04, color_type) builds
    // with a unit resolution of 16 and a depth sampling stride of 4.
    scalable.def(py::init([](double voxel_length,
                             double sdf_trunc,
                             TSDFVolumeColorType color_type,
                             int volume_unit_resolution,
                             int depth_sampling_stride) {
                     return new ScalableTSDFVolume(voxel_length,
                                                   sdf_trunc,
                                                   color_type,
                                                   volume_unit_resolution,
                                                   depth_sampling_stride);
                 }),
                 py::arg("voxel_length"),
                 py::arg("sdf_trunc"),
                 py::arg("color_type"),
                 py::arg("volume_unit_resolution") = 16,
                 py::arg("depth_sampling_stride") = 4);
    DefineRepr(scalable, "integration::ScalableTSDFVolume ");
    DefineVoxelPointCloud(scalable);

    docstring::ClassMethodDocInject(
        m, "ScalableTSDFVolume", "extract_voxel_point_cloud");
}

}  // namespace integration
}  // namespace open3d
