/*
 * Defines a dense volume of resolution^3 voxels whose minimum corner is origin, with voxel length
 * length / resolution. The constructor builds the voxel array through BuildUniformGrid and stores
 * the count it returns in voxel_num_. Integrate checks the frame and the weights, builds the
 * distance-multiplier image and calls FuseFrame. The scalable volume also calls FuseFrame on each
 * of its blocks, passing one shared multiplier image. Every walk over the grid uses
 * WalkResolution, which caps resolution_ at the edge of the array that was actually built.
 */
#include "integration/UniformTSDFVolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "integration/FrameChecks.h"
#include "integration/WeightedFusion.h"

namespace open3d {
namespace integration {

namespace {
const char kIntegrate[] = "UniformTSDFVolume::Integrate";
}

UniformTSDFVolume::UniformTSDFVolume(double length,
                                     int resolution,
                                     double sdf_trunc,
                                     TSDFVolumeColorType color_type,
                                     const Eigen::Vector3d &origin)
    : TSDFVolume(length / double(resolution), sdf_trunc, color_type),
      origin_(origin),
      length_(length),
      resolution_(resolution),
      voxel_num_(0) {
    voxel_num_ = BuildUniformGrid("UniformTSDFVolume", length, resolution, sdf_trunc,
                                  color_type, voxels_);
}

UniformTSDFVolume::~UniformTSDFVolume() {}

void UniformTSDFVolume::Reset() {
    // Keeps the array's size and overwrites every record with a default voxel, so the grid keeps
    // the memory and edge it was built with.
    voxels_.assign(voxels_.size(), IndexedTSDFVoxel());
}

void UniformTSDFVolume::Integrate(const geometry::RGBDImage &image,
                                  const camera::PinholeCameraIntrinsic &intrinsic,
                                  const Eigen::Matrix4d &extrinsic,
                                  const geometry::RGBDImage &weights) {
    CheckFrame(image, intrinsic, color_type_, kIntegrate);
    CheckWeights(weights.depth_, image.depth_, kIntegrate);
    const auto multiplier =
            geometry::Image::CreateDepthToCameraDistanceMultiplierFloatImage(
                    intrinsic);
    FuseFrame(image, intrinsic, extrinsic, *multiplier, weights);
}

void UniformTSDFVolume::FuseFrame(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::Image &depth_to_camera_distance_multiplier,
        const geometry::RGBDImage &weights) {
    // FuseWeightedFrame visits WalkResolution()^3 records and finds voxel (x, y, z) at record (x *
    // r + y) * r + z.
    FuseWeightedFrame(voxels_.data(), WalkResolution(), origin_, voxel_length_,
                      sdf_trunc_, color_type_, image, intrinsic, extrinsic,
                      depth_to_camera_distance_multiplier, weights.depth_);
}

int UniformTSDFVolume::WalkResolution() const {
    if (resolution_ <= 0) return 0;
    // resolution_ may have been written after construction: never walk past
    // the array that was built. Cheap enough for the extraction's hot paths.
    const int64_t size = int64_t(voxels_.size());
    // Takes the integer cube root of the array size by rounding the floating-point cbrt and then
    // correcting it in both directions. For 1000 records, cbrt gives about 10 and 10^3 = 1000
    // fits, so built stays 10. For 999 records, cbrt rounds to 10, 1000 > 999 lowers built to 9,
    // and 1000 is still above 999, so built stays 9.
    int64_t built = std::llround(std::cbrt(double(size)));
    while (built * built * built > size) --built;
    while ((built + 1) * (built + 1) * (built + 1) <= size) ++built;
    // For example, a resolution_ of 12 over an array of 1000 records walks 10 voxels per edge.
    return int(std::min<int64_t>(resolution_, built));
}

}  // namespace integration
}  // namespace open3d
