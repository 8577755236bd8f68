/*
 * Implements the dense weighted volume by passing each operation to the shared grid routines over
 * UniformVolume's fields. Integrate checks the frame and a copy of the weights, builds the
 * multiplier from the intrinsic, then fuses; FuseFrame fuses with none of those checks.
 * Constructors and Integrate re-raise any Refusal under the names below.
 */
#include "integration/volumes/UniformTSDFVolume.h"

#include "integration/core/IntegrationError.h"
#include "integration/extraction/GridMesh.h"
#include "integration/extraction/GridPoints.h"
#include "integration/fusion/FrameChecks.h"
#include "integration/fusion/WeightedFusion.h"

namespace open3d {
namespace integration {

namespace {
// The names this class raises its refusals under (Refusal::RaiseAs).
const char kName[] = "UniformTSDFVolume";
const char kIntegrate[] = "UniformTSDFVolume::Integrate";
}  // namespace

UniformTSDFVolume::UniformTSDFVolume(double length,
                                     int resolution,
                                     double sdf_trunc,
                                     TSDFVolumeColorType color_type,
                                     const Eigen::Vector3d &origin) try
    : UniformVolume(length, resolution, sdf_trunc, color_type, origin) {
} catch (const Refusal &refusal) {
    // In a constructor's handler the exception cannot be swallowed: if RaiseAs returned, the
    // language would rethrow the original Refusal.
    refusal.RaiseAs(kName);
}

UniformTSDFVolume::UniformTSDFVolume(double length,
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

UniformTSDFVolume::~UniformTSDFVolume() {}

void UniformTSDFVolume::Integrate(const geometry::RGBDImage &image,
                                  const camera::PinholeCameraIntrinsic &intrinsic,
                                  const Eigen::Matrix4d &extrinsic,
                                  const geometry::RGBDImage &weights) try {
    // Read once, so the check, the weight copy and the fusion all see the same resolution and
    // colour type.
    const GridFields<IndexedTSDFVoxel> grid = FieldsToFuse();
    CheckFrame(image, intrinsic, grid.color_type);
    CheckedWeights checked_weights;
    // The weights travel in the depth image of an RGB-D image, are checked against this frame's
    // depth image, and are fused from the copy.
    CopyCheckedWeights(weights.depth_, image.depth_, &checked_weights);
    // Derived from the intrinsic here; the KZ volume takes it from the caller instead and checks
    // it.
    const auto multiplier =
            geometry::Image::CreateDepthToCameraDistanceMultiplierFloatImage(
                    intrinsic);
    FuseWeightedFrame(grid, image, intrinsic, extrinsic, *multiplier,
                      checked_weights.Values());
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kIntegrate);
}

void UniformTSDFVolume::FuseFrame(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::Image &depth_to_camera_distance_multiplier,
        const geometry::RGBDImage &weights) {
    // Reads the weight depth image's bytes as floats, unchecked: the caller must supply one float
    // per depth pixel of an already checked frame.
    FuseWeightedFrame(FieldsToFuse(), image, intrinsic, extrinsic,
                      depth_to_camera_distance_multiplier,
                      reinterpret_cast<const float *>(weights.depth_.data_.data()));
}

// Each extraction and query reads the const view, whose resolution is bounded by the records held.
std::shared_ptr<geometry::PointCloud> UniformTSDFVolume::ExtractPointCloud() {
    return ExtractGridPointCloud(Fields());
}

std::shared_ptr<geometry::TriangleMesh> UniformTSDFVolume::ExtractTriangleMesh() {
    return ExtractGridMesh(Fields());
}

std::shared_ptr<geometry::PointCloud> UniformTSDFVolume::ExtractVoxelPointCloud()
        const {
    return ExtractGridVoxelPointCloud(Fields());
}

std::shared_ptr<geometry::VoxelGrid> UniformTSDFVolume::ExtractVoxelGrid() const {
    return ExtractGridVoxelGrid(Fields());
}

double UniformTSDFVolume::SampleTSDF(const Eigen::Vector3d &p) const {
    return SampleGridTSDF(Fields(), p);
}

Eigen::Vector3d UniformTSDFVolume::EstimateNormal(const Eigen::Vector3d &p) const {
    return EstimateGridNormal(Fields(), p);
}

}  // namespace integration
}  // namespace open3d
