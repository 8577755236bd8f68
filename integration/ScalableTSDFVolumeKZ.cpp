/*
 * Defines the compact scalable volume. The constructor derives the block edge length as
 * volume_unit_resolution * voxel_length and, unlike ScalableTSDFVolume's constructor, runs no
 * argument check. Reset clears volume_units_. Integrate and AcquireVolumeUnit raise an error
 * through RaiseError and leave the volume unchanged.
 */
#include "integration/ScalableTSDFVolumeKZ.h"

#include "integration/IntegrationError.h"

namespace open3d {
namespace integration {

// Placeholder until the scalable compact volume lands.
ScalableTSDFVolumeKZ::ScalableTSDFVolumeKZ(double voxel_length, double sdf_trunc,
                                           TSDFVolumeColorType color_type,
                                           int volume_unit_resolution,
                                           int depth_sampling_stride)
    : TSDFVolumeKZ(voxel_length, sdf_trunc, color_type),
      volume_unit_resolution_(volume_unit_resolution),
      volume_unit_length_(double(volume_unit_resolution) * voxel_length),
      depth_sampling_stride_(depth_sampling_stride) {}
ScalableTSDFVolumeKZ::~ScalableTSDFVolumeKZ() {}
void ScalableTSDFVolumeKZ::Reset() { volume_units_.clear(); }
// All five arguments are ignored, so no frame reaches any block, and the weight and multiplier
// images are never read.
void ScalableTSDFVolumeKZ::Integrate(const geometry::RGBDImage &, const camera::PinholeCameraIntrinsic &,
                                     const Eigen::Matrix4d &, const geometry::Image &,
                                     const geometry::Image &) { RaiseError("not implemented yet"); }
std::shared_ptr<UniformTSDFVolumeKZ> ScalableTSDFVolumeKZ::AcquireVolumeUnit(const Eigen::Vector3i &) { RaiseError("not implemented yet"); }

}  // namespace integration
}  // namespace open3d
