/*
 * Implements the compact sparse volume, which keeps one weights buffer across Integrate calls and
 * takes the distance multiplier image from the caller. Before fusing, it checks that multiplier
 * against the intrinsic. Every refusal is raised again under the standard volume's names.
 * ExtractTriangleMeshReleasingBlocks frees that buffer and passes Reset to the mesh walk, leaving
 * the volume empty.
 */
#include "integration/volumes/ScalableTSDFVolumeKZ.h"

#include "integration/core/IntegrationError.h"
#include "integration/extraction/BlockMesh.h"
#include "integration/fusion/FrameChecks.h"
#include "integration/fusion/WeightedFusion.h"

namespace open3d {
namespace integration {

ScalableTSDFVolumeKZ::ScalableTSDFVolumeKZ(double voxel_length,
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
    refusal.RaiseAs(kScalableVolumeName);
}

ScalableTSDFVolumeKZ::~ScalableTSDFVolumeKZ() {}

void ScalableTSDFVolumeKZ::Integrate(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::Image &weights,
        const geometry::Image &depth_to_camera_distance_multiplier) try {
    const auto fields = Fields(FieldUse::kFuse);
    CheckFrame(image, intrinsic, fields.color_type);
    // The member buffer is reused, so each call overwrites the previous frame's weights.
    CopyCheckedWeights(weights, image.depth_, &checked_weights_);
    // This check, like the earlier ones, runs before any block is made, so a refused multiplier
    // changes nothing.
    CheckMultiplier(depth_to_camera_distance_multiplier, intrinsic);
    FuseReachedBlocks(fields, image.depth_, intrinsic, extrinsic,
                      [&](const GridFields<CompactTSDFVoxel> &block) {
                          FuseWeightedFrame(block, image, intrinsic, extrinsic,
                                            depth_to_camera_distance_multiplier,
                                            checked_weights_.Values());
                      });
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableIntegrate);
}

std::shared_ptr<geometry::TriangleMesh>
ScalableTSDFVolumeKZ::ExtractTriangleMesh() try {
    return ExtractBlockMesh(Fields(FieldUse::kPlace));
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableExtractTriangleMesh);
}

std::shared_ptr<geometry::TriangleMesh>
ScalableTSDFVolumeKZ::ExtractTriangleMeshReleasingBlocks() try {
    // Fields is checked first, so a refused voxel_length leaves the weights buffer and the blocks
    // in place.
    const auto fields = Fields(FieldUse::kPlace);
    checked_weights_.Release();
    // Reset runs from inside the extraction, so the blocks go before the finished mesh is
    // returned.
    return ExtractBlockMesh(fields, [this] { Reset(); });
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableExtractTriangleMesh);
}

}  // namespace integration
}  // namespace open3d
