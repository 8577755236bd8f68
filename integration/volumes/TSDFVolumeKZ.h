#pragma once

#include <Eigen/Core>
#include <memory>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>
#include <open3d/geometry/TriangleMesh.h>

#include "integration/core/TSDFVolumeColorType.h"

namespace open3d {
namespace integration {

/// Base of the compact volumes (UniformTSDFVolumeKZ, ScalableTSDFVolumeKZ)
/// that meshFromImagesKZ drives. Weights come as a plain float image and the
/// caller hands in the depth-to-camera-distance multiplier image.
class TSDFVolumeKZ {
public:
    TSDFVolumeKZ(double voxel_length,
                 double sdf_trunc,
                 TSDFVolumeColorType color_type)
        : voxel_length_(voxel_length),
          sdf_trunc_(sdf_trunc),
          color_type_(color_type) {}
    virtual ~TSDFVolumeKZ() {}

public:
    virtual void Reset() = 0;

    virtual void Integrate(
            const geometry::RGBDImage &image,
            const camera::PinholeCameraIntrinsic &intrinsic,
            const Eigen::Matrix4d &extrinsic,
            const geometry::Image &weights,
            const geometry::Image &depth_to_camera_distance_multiplier) = 0;

    virtual std::shared_ptr<geometry::TriangleMesh> ExtractTriangleMesh() = 0;

public:
    double voxel_length_;
    double sdf_trunc_;
    TSDFVolumeColorType color_type_;
};

}  // namespace integration
}  // namespace open3d
