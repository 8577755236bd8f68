/*
 * Defines the compact uniform volume. The constructor sets the voxel length to length / resolution
 * and voxel_num_ to resolution^3, then sizes voxels_ to that count with default records, and it
 * checks no argument. Reset, Integrate and FuseFrame raise an error through RaiseError and leave
 * the voxels unchanged.
 */
#include "integration/UniformTSDFVolumeKZ.h"

#include "integration/IntegrationError.h"

namespace open3d {
namespace integration {

// Placeholder until the compact block fusion lands.
UniformTSDFVolumeKZ::UniformTSDFVolumeKZ(double length, int resolution, double sdf_trunc,
                                         TSDFVolumeColorType color_type,
                                         const Eigen::Vector3d &origin)
    : TSDFVolumeKZ(length / resolution, sdf_trunc, color_type),
      origin_(origin), length_(length), resolution_(resolution),
      voxel_num_(resolution * resolution * resolution) {
    // Mesh extraction walks this volume with resolution_ as stored, so voxels_ must keep
    // resolution_^3 records.
    voxels_.resize(voxel_num_);
}
UniformTSDFVolumeKZ::~UniformTSDFVolumeKZ() {}
void UniformTSDFVolumeKZ::Reset() { RaiseError("not implemented yet"); }
void UniformTSDFVolumeKZ::Integrate(const geometry::RGBDImage &, const camera::PinholeCameraIntrinsic &,
                                    const Eigen::Matrix4d &, const geometry::Image &,
                                    const geometry::Image &) { RaiseError("not implemented yet"); }
void UniformTSDFVolumeKZ::FuseFrame(const geometry::RGBDImage &, const camera::PinholeCameraIntrinsic &,
                                    const Eigen::Matrix4d &, const geometry::Image &,
                                    const geometry::Image &) { RaiseError("not implemented yet"); }

}  // namespace integration
}  // namespace open3d
