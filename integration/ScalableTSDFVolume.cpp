/*
 * Builds a volume from uniform blocks kept in volume_units_ by block index, and fuses RGB-D frames
 * into those blocks. The constructor sets the block edge length to volume_unit_resolution *
 * voxel_length and then checks every argument. Integrate checks the fields, the frame and the
 * weight image, and builds one depth-to-distance multiplier image. It then passes
 * FuseReachedVolumeUnits a callback that runs UniformTSDFVolume::FuseFrame on each block the frame
 * reaches.
 */
#include "integration/ScalableTSDFVolume.h"

#include "integration/FrameChecks.h"
#include "integration/ScalableVolumeUnits.h"

namespace open3d {
namespace integration {

namespace {
const char kWhere[] = "ScalableTSDFVolume::Integrate";
}  // namespace

ScalableTSDFVolume::ScalableTSDFVolume(double voxel_length,
                                       double sdf_trunc,
                                       TSDFVolumeColorType color_type,
                                       int volume_unit_resolution,
                                       int depth_sampling_stride)
    : TSDFVolume(voxel_length, sdf_trunc, color_type),
      volume_unit_resolution_(volume_unit_resolution),
      volume_unit_length_(double(volume_unit_resolution) * voxel_length),
      depth_sampling_stride_(depth_sampling_stride) {
    CheckScalableVolumeArguments("ScalableTSDFVolume", voxel_length, sdf_trunc,
                                 color_type, volume_unit_resolution,
                                 depth_sampling_stride);
}

ScalableTSDFVolume::~ScalableTSDFVolume() {}

void ScalableTSDFVolume::Reset() { volume_units_.clear(); }

void ScalableTSDFVolume::Integrate(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::RGBDImage &weights) {
    // The fields are checked again on every call, before any block is touched, and kWhere goes to
    // each check as the caller's name.
    CheckScalableVolumeFields(voxel_length_, sdf_trunc_, volume_unit_length_,
                              kWhere);
    CheckFrame(image, intrinsic, color_type_, kWhere);
    // FuseWeightedFrame checks nothing itself, so the frame and the weight image must pass these
    // checks before any block is fused.
    CheckWeights(weights.depth_, image.depth_, kWhere);
    // One multiplier image per call, shared by every block of the frame.
    const auto multiplier =
            geometry::Image::CreateDepthToCameraDistanceMultiplierFloatImage(
                    intrinsic);
    FuseReachedVolumeUnits(*this, image.depth_, intrinsic, extrinsic, kWhere,
                           [&](UniformTSDFVolume &block) {
                               block.FuseFrame(image, intrinsic, extrinsic,
                                               *multiplier, weights);
                           });
}

// Forwards the block length, block resolution, truncation and colour type, so each block is built
// with this volume's parameters.
std::shared_ptr<UniformTSDFVolume> ScalableTSDFVolume::AcquireVolumeUnit(
        const Eigen::Vector3i &index) {
    return AcquireVolumeUnitIn(volume_units_, index, volume_unit_length_,
                               volume_unit_resolution_, sdf_trunc_,
                               color_type_);
}

}  // namespace integration
}  // namespace open3d
