#include "integration/volumes/ScalableTSDFVolumeKZ.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "integration/core/IntegrationError.h"
#include "integration/extraction/BlockMesh.h"
#include "integration/fusion/FrameChecks.h"
#include "integration/fusion/WeightedFusion.h"

namespace open3d {
namespace integration {

namespace {

/// Frees the image's pixels, their pages given back to the system first:
/// freed heap memory stays resident, and the mesh walk's threads allocate
/// in arenas of their own, so the hole would add to the walk's peak.
void ReleasePixels(geometry::Image &image) {
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t start =
            reinterpret_cast<std::uintptr_t>(image.data_.data());
    const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + image.data_.size()) & ~(page - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
    }
    std::vector<uint8_t>().swap(image.data_);
}

}  // namespace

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
    CopyCheckedWeights(weights, image.depth_, &checked_weights_);
    CheckMultiplier(depth_to_camera_distance_multiplier, intrinsic);
    FuseReachedBlocks(fields, image.depth_, intrinsic, extrinsic,
                      [&](const GridFields<CompactTSDFVoxel> &block) {
                          FuseWeightedFrame(block, image, intrinsic, extrinsic,
                                            depth_to_camera_distance_multiplier,
                                            checked_weights_);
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
    const auto fields = Fields(FieldUse::kPlace);
    ReleasePixels(checked_weights_);
    return ExtractBlockMesh(fields, [this] { Reset(); });
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableExtractTriangleMesh);
}

}  // namespace integration
}  // namespace open3d
