#include "integration/volumes/UniformTSDFVolumeKZ.h"

#include "integration/core/GridLayout.h"
#include "integration/extraction/GridMesh.h"
#include "integration/fusion/FrameChecks.h"
#include "integration/fusion/WeightedFusion.h"

namespace open3d {
namespace integration {

namespace {
const char kIntegrate[] = "UniformTSDFVolumeKZ::Integrate";
}

UniformTSDFVolumeKZ::UniformTSDFVolumeKZ(double length,
                                         int resolution,
                                         double sdf_trunc,
                                         TSDFVolumeColorType color_type,
                                         const Eigen::Vector3d &origin)
    : UniformVolume("UniformTSDFVolumeKZ",
                    length,
                    resolution,
                    sdf_trunc,
                    color_type,
                    origin) {}

UniformTSDFVolumeKZ::UniformTSDFVolumeKZ(double length,
                                         int resolution,
                                         double sdf_trunc,
                                         TSDFVolumeColorType color_type,
                                         const Eigen::Vector3d &origin,
                                         BlockVoxels block)
    : UniformVolume("UniformTSDFVolumeKZ",
                    length,
                    resolution,
                    sdf_trunc,
                    color_type,
                    origin,
                    std::move(block)) {}

UniformTSDFVolumeKZ::~UniformTSDFVolumeKZ() {}

void UniformTSDFVolumeKZ::Integrate(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::Image &weights,
        const geometry::Image &depth_to_camera_distance_multiplier) {
    CheckFrame(image, intrinsic, color_type_, kIntegrate);
    geometry::Image checked_weights;
    CopyCheckedWeights(weights, image.depth_, kIntegrate, &checked_weights);
    CheckMultiplier(depth_to_camera_distance_multiplier, intrinsic, kIntegrate);
    FuseFrame(image, intrinsic, extrinsic, depth_to_camera_distance_multiplier,
              checked_weights);
}

void UniformTSDFVolumeKZ::FuseFrame(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::Image &depth_to_camera_distance_multiplier,
        const geometry::Image &weights) {
    FuseWeightedFrame(voxels_.data(), WalkResolution(), origin_, voxel_length_,
                      sdf_trunc_, color_type_, image, intrinsic, extrinsic,
                      depth_to_camera_distance_multiplier, weights);
}

std::shared_ptr<geometry::TriangleMesh>
UniformTSDFVolumeKZ::ExtractTriangleMesh() {
    return ExtractGridMesh(*this);
}

}  // namespace integration
}  // namespace open3d
