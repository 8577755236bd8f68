#include "integration/UniformTSDFVolume.h"

#include "integration/IntegrationError.h"

namespace open3d {
namespace integration {

// Placeholder until the standard uniform fusion lands.
UniformTSDFVolume::UniformTSDFVolume(double length, int resolution, double sdf_trunc,
                                     TSDFVolumeColorType color_type,
                                     const Eigen::Vector3d &origin)
    : TSDFVolume(length / resolution, sdf_trunc, color_type),
      origin_(origin), length_(length), resolution_(resolution),
      voxel_num_(resolution * resolution * resolution) {
    voxels_.resize(voxel_num_);
}
UniformTSDFVolume::~UniformTSDFVolume() {}
void UniformTSDFVolume::Reset() { RaiseError("not implemented yet"); }
void UniformTSDFVolume::Integrate(const geometry::RGBDImage &, const camera::PinholeCameraIntrinsic &,
                                  const Eigen::Matrix4d &, const geometry::RGBDImage &) { RaiseError("not implemented yet"); }
void UniformTSDFVolume::FuseFrame(const geometry::RGBDImage &, const camera::PinholeCameraIntrinsic &,
                                  const Eigen::Matrix4d &, const geometry::Image &,
                                  const geometry::RGBDImage &) { RaiseError("not implemented yet"); }
int UniformTSDFVolume::WalkResolution() const { return resolution_; }

}  // namespace integration
}  // namespace open3d
