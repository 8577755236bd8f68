#pragma once

#include "integration/volumes/ScalableVolume.h"
#include "integration/volumes/TSDFVolume.h"
#include "integration/volumes/UniformTSDFVolume.h"

namespace open3d {
namespace integration {

/// Sparse weighted volume of UniformTSDFVolume blocks. A copy shares the
/// blocks that exist at the time of the copy.
class ScalableTSDFVolume
    : public ScalableVolume<TSDFVolume, UniformTSDFVolume> {
public:
    /// Refuses (std::invalid_argument) arguments outside the ranges of
    /// CheckScalableVolumeArguments (core/Arguments.h).
    ScalableTSDFVolume(double voxel_length,
                       double sdf_trunc,
                       TSDFVolumeColorType color_type,
                       int volume_unit_resolution = 16,
                       int depth_sampling_stride = 4);
    ScalableTSDFVolume(const ScalableTSDFVolume &other) = default;
    ~ScalableTSDFVolume() override;

public:
    void Integrate(const geometry::RGBDImage &image,
                   const camera::PinholeCameraIntrinsic &intrinsic,
                   const Eigen::Matrix4d &extrinsic,
                   const geometry::RGBDImage &weights) override;
    /// Both extractions place points by the volume's voxel_length, and
    /// refuse one that is not positive and finite (Fields, kPlace).
    std::shared_ptr<geometry::PointCloud> ExtractPointCloud() override;
    std::shared_ptr<geometry::TriangleMesh> ExtractTriangleMesh() override;
    /// The blocks' voxel point clouds, concatenated (debug output); placed
    /// by the lengths the blocks were made with.
    std::shared_ptr<geometry::PointCloud> ExtractVoxelPointCloud() const;

    /// Trilinear tsdf at a world point, across blocks (CrossBlockSampler);
    /// 0 where the block is absent.
    double SampleTSDF(const Eigen::Vector3d &p) const;
    /// Unit tsdf gradient at a world point, or (0, 0, 0).
    Eigen::Vector3d EstimateNormal(const Eigen::Vector3d &p) const;
};

}  // namespace integration
}  // namespace open3d
