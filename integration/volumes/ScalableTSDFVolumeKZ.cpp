#include "integration/volumes/ScalableTSDFVolumeKZ.h"

#include "integration/extraction/BlockMesh.h"
#include "integration/fusion/FrameChecks.h"
#include "integration/volumes/ScalableVolume.h"

namespace open3d {
namespace integration {

namespace {
const char kWhere[] = "ScalableTSDFVolumeKZ::Integrate";
// Both scalable volumes refuse a frame with the same words, which name the
// standard class.
const char kFrameWhere[] = "ScalableTSDFVolume::Integrate";
}  // namespace

ScalableTSDFVolumeKZ::ScalableTSDFVolumeKZ(double voxel_length,
                                           double sdf_trunc,
                                           TSDFVolumeColorType color_type,
                                           int volume_unit_resolution,
                                           int depth_sampling_stride)
    : ScalableVolume("ScalableTSDFVolumeKZ",
                     voxel_length,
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
    CheckScalableVolumeFields(voxel_length_, sdf_trunc_, volume_unit_length_,
                              kWhere);
    CheckFrame(image, intrinsic, color_type_, kFrameWhere);
    CheckWeights(weights, image.depth_, kWhere);
    CheckMultiplier(depth_to_camera_distance_multiplier, intrinsic, kWhere);
    FuseReachedBlocks(
            image.depth_, intrinsic, extrinsic, kWhere,
            [&](UniformTSDFVolumeKZ &block) {
                block.FuseFrame(image, intrinsic, extrinsic,
                                depth_to_camera_distance_multiplier, weights);
            });
}

std::shared_ptr<geometry::TriangleMesh>
ScalableTSDFVolumeKZ::ExtractTriangleMesh() {
    return ExtractBlockMesh(*this);
}

}  // namespace integration
}  // namespace open3d
