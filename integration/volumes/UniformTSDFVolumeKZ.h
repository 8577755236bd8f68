#pragma once

#include <vector>

#include "integration/volumes/TSDFVolumeKZ.h"
#include "integration/volumes/UniformVolume.h"
#include "integration/core/TSDFVoxel.h"

namespace open3d {
namespace integration {

/// A cubic block of resolution^3 compact voxels at a world origin; the block
/// type of ScalableTSDFVolumeKZ.
class UniformTSDFVolumeKZ
    : public UniformVolume<TSDFVolumeKZ, CompactTSDFVoxel> {
public:
    /// Refuses arguments as UniformVolume does.
    UniformTSDFVolumeKZ(double length,
                        int resolution,
                        double sdf_trunc,
                        TSDFVolumeColorType color_type,
                        const Eigen::Vector3d &origin = Eigen::Vector3d::Zero());
    /// A block of a scalable volume, its voxels in its volume's slabs and
    /// built later (BlockVoxels).
    UniformTSDFVolumeKZ(double length,
                        int resolution,
                        double sdf_trunc,
                        TSDFVolumeColorType color_type,
                        const Eigen::Vector3d &origin,
                        BlockVoxels block);
    ~UniformTSDFVolumeKZ() override;

public:
    void Integrate(const geometry::RGBDImage &image,
                   const camera::PinholeCameraIntrinsic &intrinsic,
                   const Eigen::Matrix4d &extrinsic,
                   const geometry::Image &weights,
                   const geometry::Image &depth_to_camera_distance_multiplier)
            override;
    /// The block's own surface by marching cubes.
    std::shared_ptr<geometry::TriangleMesh> ExtractTriangleMesh() override;

    /// The weighted fusion without checks: the caller has checked the frame
    /// and the weights. Note the multiplier comes before the weights.
    void FuseFrame(const geometry::RGBDImage &image,
                   const camera::PinholeCameraIntrinsic &intrinsic,
                   const Eigen::Matrix4d &extrinsic,
                   const geometry::Image &depth_to_camera_distance_multiplier,
                   const geometry::Image &weights);
};

}  // namespace integration
}  // namespace open3d
