#pragma once

#include <Eigen/Core>
#include <memory>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/PointCloud.h>
#include <open3d/geometry/RGBDImage.h>
#include <open3d/geometry/TriangleMesh.h>

#include "integration/core/TSDFVolumeColorType.h"

namespace open3d {
namespace integration {

/// Base of the weighted standard volumes (UniformTSDFVolume,
/// ScalableTSDFVolume). A frame's weights come as an RGB-D image whose depth
/// image holds one float weight per depth pixel.
class TSDFVolume {
public:
    TSDFVolume(double voxel_length,
               double sdf_trunc,
               TSDFVolumeColorType color_type)
        : voxel_length_(voxel_length),
          sdf_trunc_(sdf_trunc),
          color_type_(color_type) {}
    virtual ~TSDFVolume() {}

public:
    /// Returns the volume to its freshly constructed, empty state.
    virtual void Reset() = 0;

    /// Checks the frame and fuses it. `extrinsic` maps world to camera
    /// coordinates; the depth image of `weights` holds the per-pixel weights.
    virtual void Integrate(const geometry::RGBDImage &image,
                           const camera::PinholeCameraIntrinsic &intrinsic,
                           const Eigen::Matrix4d &extrinsic,
                           const geometry::RGBDImage &weights) = 0;

    virtual std::shared_ptr<geometry::PointCloud> ExtractPointCloud() = 0;

    virtual std::shared_ptr<geometry::TriangleMesh> ExtractTriangleMesh() = 0;

public:
    double voxel_length_;
    double sdf_trunc_;
    TSDFVolumeColorType color_type_;
};

}  // namespace integration
}  // namespace open3d
