#include "integration/volumes/ScalableTSDFVolumeKZ.h"

#include "integration/extraction/BlockMesh.h"
#include "integration/fusion/FrameChecks.h"
#include "integration/volumes/ScalableVolume.h"

namespace open3d {
namespace integration {

ScalableTSDFVolumeKZ::ScalableTSDFVolumeKZ(double voxel_length,
                                           double sdf_trunc,
                                           TSDFVolumeColorType color_type,
                                           int volume_unit_resolution,
                                           int depth_sampling_stride)
    : ScalableVolume(voxel_length,
                     sdf_trunc,
                     color_type,
                     volume_unit_resolution,
                     depth_sampling_stride) {}

ScalableTSDFVolumeKZ::~ScalableTSDFVolumeKZ() {}

void ScalableTSDFVolumeKZ::Integrate(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::Image &weights,
        const geometry::Image &depth_to_camera_distance_multiplier) {
    CheckScalableVolumeFields(kScalableIntegrate, voxel_length_, sdf_trunc_,
                              volume_unit_length_);
    CheckFrame(image, intrinsic, color_type_, kScalableIntegrate);
    CheckWeights(weights, image.depth_, kScalableIntegrate);
    CheckMultiplier(depth_to_camera_distance_multiplier, intrinsic,
                    kScalableIntegrate);
    FuseReachedBlocks(
            image.depth_, intrinsic, extrinsic, kScalableIntegrate,
            [&](UniformTSDFVolumeKZ &block) {
                block.FuseFrame(image, intrinsic, extrinsic,
                                depth_to_camera_distance_multiplier, weights);
            });
}

std::shared_ptr<geometry::TriangleMesh>
ScalableTSDFVolumeKZ::ExtractTriangleMesh() {
    CheckScalableVoxelLength(kScalableExtractTriangleMesh, voxel_length_);
    return ExtractBlockMesh(*this);
}

std::shared_ptr<geometry::TriangleMesh>
ScalableTSDFVolumeKZ::ExtractTriangleMeshReleasingBlocks() {
    CheckScalableVoxelLength(kScalableExtractTriangleMesh, voxel_length_);
    return ExtractBlockMeshReleasingBlocks(*this);
}

}  // namespace integration
}  // namespace open3d
