/*
 * Implements the sparse TSDF volume's operations on top of the ScalableVolume base and the shared
 * fusion and extraction helpers. Each entry point runs in a function-try-block that catches a
 * Refusal and raises it again under that operation's own name. Integrate first checks the volume's
 * fields for fusion and then checks the frame against them. It then copies the weights, builds one
 * distance multiplier image, and fuses every block the depth reaches. The extractions check
 * voxel_length for placement, while sampling and the voxel cloud check nothing.
 */
#include "integration/volumes/ScalableTSDFVolume.h"

#include "integration/core/IntegrationError.h"
#include "integration/extraction/BlockMesh.h"
#include "integration/extraction/BlockPoints.h"
#include "integration/fusion/FrameChecks.h"
#include "integration/fusion/WeightedFusion.h"

namespace open3d {
namespace integration {

ScalableTSDFVolume::ScalableTSDFVolume(double voxel_length,
                                       double sdf_trunc,
                                       TSDFVolumeColorType color_type,
                                       int volume_unit_resolution,
                                       int depth_sampling_stride) try
    : ScalableVolume(voxel_length,
                     sdf_trunc,
                     color_type,
                     volume_unit_resolution,
                     depth_sampling_stride) {
} catch (const Refusal &refusal) {
    // Refusals from the base's argument checks are reported under the volume's name, not the
    // base's.
    refusal.RaiseAs(kScalableVolumeName);
}

ScalableTSDFVolume::~ScalableTSDFVolume() {}

void ScalableTSDFVolume::Integrate(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::RGBDImage &weights) try {
    // The fields are checked before the frame, so CheckFrame tests against the colour type the
    // volume fuses by, which may have been written since construction.
    const auto fields = Fields(FieldUse::kFuse);
    CheckFrame(image, intrinsic, fields.color_type);
    // A copy for this call alone: a volume kept by Python holds no frame
    // memory between calls.
    CheckedWeights checked_weights;
    // The weights are checked against the frame's depth image before FuseReachedBlocks runs, so a
    // refusal here leaves every block untouched.
    CopyCheckedWeights(weights.depth_, image.depth_, &checked_weights);
    // One multiplier image per call, shared by every block of the frame.
    const auto multiplier =
            geometry::Image::CreateDepthToCameraDistanceMultiplierFloatImage(
                    intrinsic);
    // Each call receives a reached block's fields with the colour type already overwritten by the
    // volume's.
    FuseReachedBlocks(fields, image.depth_, intrinsic, extrinsic,
                      [&](const GridFields<IndexedTSDFVoxel> &block) {
                          FuseWeightedFrame(block, image, intrinsic, extrinsic,
                                            *multiplier,
                                            checked_weights.Values());
                      });
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableIntegrate);
}

std::shared_ptr<geometry::PointCloud> ScalableTSDFVolume::ExtractPointCloud() try {
    return ExtractBlockPointCloud(Fields(FieldUse::kPlace));
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableExtractPointCloud);
}

std::shared_ptr<geometry::TriangleMesh> ScalableTSDFVolume::ExtractTriangleMesh() try {
    return ExtractBlockMesh(Fields(FieldUse::kPlace));
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableExtractTriangleMesh);
}

std::shared_ptr<geometry::PointCloud> ScalableTSDFVolume::ExtractVoxelPointCloud()
        const {
    // No Fields call here: nothing is checked, and each block places its voxels by its own
    // lengths.
    return ExtractBlockVoxelPointCloud(volume_units_);
}

double ScalableTSDFVolume::SampleTSDF(const Eigen::Vector3d &p) const {
    // A sampler is built on every call from unchecked fields (kSample), over the current view of
    // the blocks.
    return CrossBlockSampler<UniformTSDFVolume>(Fields()).Sample(p);
}

Eigen::Vector3d ScalableTSDFVolume::EstimateNormal(const Eigen::Vector3d &p) const {
    return CrossBlockSampler<UniformTSDFVolume>(Fields()).Normal(p);
}

}  // namespace integration
}  // namespace open3d
