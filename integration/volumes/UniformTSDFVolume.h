#pragma once

#include <vector>

#include <open3d/geometry/VoxelGrid.h>

#include "integration/volumes/TSDFVolume.h"
#include "integration/volumes/UniformVolume.h"
#include "integration/core/TSDFVoxel.h"

namespace open3d {
namespace integration {

/// The dense weighted volume: a cube of resolution^3 IndexedTSDFVoxel
/// records at a world origin. Also the block type of ScalableTSDFVolume.
class UniformTSDFVolume
    : public UniformVolume<TSDFVolume, IndexedTSDFVoxel> {
public:
    /// Refuses arguments as UniformVolume does.
    UniformTSDFVolume(double length,
                      int resolution,
                      double sdf_trunc,
                      TSDFVolumeColorType color_type,
                      const Eigen::Vector3d &origin = Eigen::Vector3d::Zero());
    /// A block of a scalable volume, its voxels in its volume's slabs and
    /// built later (BlockVoxels).
    UniformTSDFVolume(double length,
                      int resolution,
                      double sdf_trunc,
                      TSDFVolumeColorType color_type,
                      const Eigen::Vector3d &origin,
                      BlockVoxels block);
    UniformTSDFVolume(const UniformTSDFVolume &other) = default;
    ~UniformTSDFVolume() override;

public:
    void Integrate(const geometry::RGBDImage &image,
                   const camera::PinholeCameraIntrinsic &intrinsic,
                   const Eigen::Matrix4d &extrinsic,
                   const geometry::RGBDImage &weights) override;
    std::shared_ptr<geometry::PointCloud> ExtractPointCloud() override;
    std::shared_ptr<geometry::TriangleMesh> ExtractTriangleMesh() override;

    /// One grey point per valid voxel (debug output).
    std::shared_ptr<geometry::PointCloud> ExtractVoxelPointCloud() const;
    /// One grey voxel per valid voxel (debug output).
    std::shared_ptr<geometry::VoxelGrid> ExtractVoxelGrid() const;

    /// The weighted fusion without checks; the depth image of `weights`
    /// holds the weights. The multiplier comes before the weights.
    void FuseFrame(const geometry::RGBDImage &image,
                   const camera::PinholeCameraIntrinsic &intrinsic,
                   const Eigen::Matrix4d &extrinsic,
                   const geometry::Image &depth_to_camera_distance_multiplier,
                   const geometry::RGBDImage &weights);

    /// Trilinear tsdf at a point of the local frame (world minus origin).
    double SampleTSDF(const Eigen::Vector3d &p) const;
    /// Unit tsdf gradient at a local point, or (0, 0, 0).
    Eigen::Vector3d EstimateNormal(const Eigen::Vector3d &p) const;
};

}  // namespace integration
}  // namespace open3d
