#include "integration/ScalableTSDFVolume.h"

#include "integration/IntegrationError.h"

namespace open3d {
namespace integration {

// Placeholder until the scalable weighted volume lands.
ScalableTSDFVolume::ScalableTSDFVolume(double voxel_length, double sdf_trunc,
                                       TSDFVolumeColorType color_type,
                                       int volume_unit_resolution,
                                       int depth_sampling_stride)
    : TSDFVolume(voxel_length, sdf_trunc, color_type),
      volume_unit_resolution_(volume_unit_resolution),
      volume_unit_length_(double(volume_unit_resolution) * voxel_length),
      depth_sampling_stride_(depth_sampling_stride) {}
ScalableTSDFVolume::~ScalableTSDFVolume() {}
void ScalableTSDFVolume::Reset() { volume_units_.clear(); }
void ScalableTSDFVolume::Integrate(const geometry::RGBDImage &, const camera::PinholeCameraIntrinsic &,
                                   const Eigen::Matrix4d &, const geometry::RGBDImage &) { RaiseError("not implemented yet"); }
std::shared_ptr<UniformTSDFVolume> ScalableTSDFVolume::AcquireVolumeUnit(const Eigen::Vector3i &) { RaiseError("not implemented yet"); }

}  // namespace integration
}  // namespace open3d
