/*
 * Implements the compact uniform volume, the block type of the scalable KZ volume, by handing work
 * to the shared grid routines. Integrate checks the frame, copies the checked weights from a plain
 * float image and checks the caller's multiplier before fusing. FuseFrame skips all checks.
 * Refusals are re-raised under the names below.
 */
#include "integration/volumes/UniformTSDFVolumeKZ.h"

#include "integration/core/IntegrationError.h"
#include "integration/extraction/GridMesh.h"
#include "integration/fusion/FrameChecks.h"
#include "integration/fusion/WeightedFusion.h"

namespace open3d {
namespace integration {

namespace {
// The names this class raises its refusals under (Refusal::RaiseAs).
const char kName[] = "UniformTSDFVolumeKZ";
const char kIntegrate[] = "UniformTSDFVolumeKZ::Integrate";
}  // namespace

UniformTSDFVolumeKZ::UniformTSDFVolumeKZ(double length,
                                         int resolution,
                                         double sdf_trunc,
                                         TSDFVolumeColorType color_type,
                                         const Eigen::Vector3d &origin) try
    : UniformVolume(length, resolution, sdf_trunc, color_type, origin) {
} catch (const Refusal &refusal) {
    // If RaiseAs returned, the language would still rethrow the Refusal at the end of this
    // constructor handler.
    refusal.RaiseAs(kName);
}

UniformTSDFVolumeKZ::UniformTSDFVolumeKZ(double length,
                                         int resolution,
                                         double sdf_trunc,
                                         TSDFVolumeColorType color_type,
                                         const Eigen::Vector3d &origin,
                                         BlockVoxels block) try
    : UniformVolume(length,
                    resolution,
                    sdf_trunc,
                    color_type,
                    origin,
                    std::move(block)) {
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kName);
}

UniformTSDFVolumeKZ::~UniformTSDFVolumeKZ() {}

void UniformTSDFVolumeKZ::Integrate(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::Image &weights,
        const geometry::Image &depth_to_camera_distance_multiplier) try {
    // One snapshot of the fields serves both the colour-type check and the fusion.
    const GridFields<CompactTSDFVoxel> grid = FieldsToFuse();
    CheckFrame(image, intrinsic, grid.color_type);
    CheckedWeights checked_weights;
    // Unlike the standard volume, the weights are a plain image, checked against this frame's
    // depth image and fused from the copy.
    CopyCheckedWeights(weights, image.depth_, &checked_weights);
    // The multiplier comes from the caller here, so it is checked against the intrinsic before any
    // voxel is written.
    CheckMultiplier(depth_to_camera_distance_multiplier, intrinsic);
    FuseWeightedFrame(grid, image, intrinsic, extrinsic,
                      depth_to_camera_distance_multiplier,
                      checked_weights.Values());
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kIntegrate);
}

void UniformTSDFVolumeKZ::FuseFrame(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::Image &depth_to_camera_distance_multiplier,
        const geometry::Image &weights) {
    // Treats the weight image's bytes as floats with no check; the multiplier argument precedes
    // the weights.
    FuseWeightedFrame(FieldsToFuse(), image, intrinsic, extrinsic,
                      depth_to_camera_distance_multiplier,
                      reinterpret_cast<const float *>(weights.data_.data()));
}

std::shared_ptr<geometry::TriangleMesh>
UniformTSDFVolumeKZ::ExtractTriangleMesh() {
    return ExtractGridMesh(Fields());
}

}  // namespace integration
}  // namespace open3d
