#pragma once

#include "integration/volumes/ScalableVolume.h"
#include "integration/volumes/TSDFVolumeKZ.h"
#include "integration/volumes/UniformTSDFVolumeKZ.h"

namespace open3d {
namespace integration {

/// Sparse volume of compact voxel blocks created around each frame's depth
/// points; the volume meshFromImagesKZ fuses into.
class ScalableTSDFVolumeKZ
    : public ScalableVolume<TSDFVolumeKZ, UniformTSDFVolumeKZ> {
public:
    /// Refuses (std::invalid_argument) values outside the working range:
    /// voxel_length not positive and finite, sdf_trunc negative or not
    /// finite, volume_unit_resolution outside 1..1290, depth_sampling_stride
    /// < 1, an unknown colour type.
    ScalableTSDFVolumeKZ(double voxel_length,
                         double sdf_trunc,
                         TSDFVolumeColorType color_type,
                         int volume_unit_resolution = 16,
                         int depth_sampling_stride = 4);
    ~ScalableTSDFVolumeKZ() override;

public:
    void Integrate(const geometry::RGBDImage &image,
                   const camera::PinholeCameraIntrinsic &intrinsic,
                   const Eigen::Matrix4d &extrinsic,
                   const geometry::Image &weights,
                   const geometry::Image &depth_to_camera_distance_multiplier)
            override;
    std::shared_ptr<geometry::TriangleMesh> ExtractTriangleMesh() override;
};

}  // namespace integration
}  // namespace open3d
