#pragma once

#include <string>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>

#include "integration/core/TSDFVolumeColorType.h"

namespace open3d {
namespace integration {

/// The checks every Integrate runs before it reads a pixel or changes
/// anything. `where` names the reporting operation, e.g.
/// "UniformTSDFVolume::Integrate"; every failure throws through RaiseError
/// with "[<where>] <text>".
///
/// An Integrate runs them in this order: CheckFrame, CopyCheckedWeights
/// (format, then size and values), then (compact volumes, which are handed
/// their multiplier) CheckMultiplier.

/// Whether the frame passes CheckFrame, without raising.
bool IsSupportedFrame(const geometry::RGBDImage &image,
                      const camera::PinholeCameraIntrinsic &intrinsic,
                      TSDFVolumeColorType color_type);

/// Depth format and size, colour format and size by colour type (in that
/// order). Failure: "[<where>] Unsupported image format."
void CheckFrame(const geometry::RGBDImage &image,
                const camera::PinholeCameraIntrinsic &intrinsic,
                TSDFVolumeColorType color_type,
                const std::string &where);

/// "weights don't have 1 channel and 4 bytes per channel." unless the
/// weights image has 1 channel of 4 bytes, else "".
std::string WeightsFormatProblem(const geometry::Image &weights);

/// "weights don't have the depth image's width and height." unless the
/// weights image has the depth image's size, else "".
std::string WeightsSizeProblem(const geometry::Image &weights,
                               const geometry::Image &depth);

/// The weights image has 1 channel of 4 bytes. Failure:
/// "[<where>] " + WeightsFormatProblem.
void CheckWeightsFormat(const geometry::Image &weights,
                        const std::string &where);

/// The largest weight a frame may carry. A voxel's weight is the plain sum of
/// its frames' weights in single precision; with every weight at most 1e20
/// that sum (and the weighted tsdf and colour sums, 255 times as large)
/// stays finite over more than 10^15 frames, where a few weights near the
/// float limit (3.4e38) would turn it infinite and the tsdf NaN.
constexpr float kMaxWeight = 1e20f;

/// The weights image has the depth image's size and every weight is finite,
/// not negative and at most kMaxWeight. Failures, in this order:
/// "[<where>] " + WeightsSizeProblem.
/// "[<where>] " + WeightsFormatProblem (only reachable for a caller
///     without CheckWeightsFormat before it: the values are never read from
///     an image that does not hold floats)
/// "[<where>] weights must be finite, not negative and at most 1e+20."
void CheckWeightsContent(const geometry::Image &weights,
                         const geometry::Image &depth,
                         const std::string &where);

/// CheckWeightsFormat, then CheckWeightsContent, with the values checked in
/// a private copy: `copy` takes the weights' size and format and their
/// width * height floats (reusing its buffer when that is large enough).
/// Every Integrate runs it after the frame checks and fuses from `copy`,
/// never from `weights`: the caller's pixels may change while the call runs
/// (a numpy copy in another Python thread writes without the interpreter
/// lock), and only the copy surely holds the values that passed. Failures
/// as the two checks'; after one, `copy` holds nothing to fuse.
void CopyCheckedWeights(const geometry::Image &weights,
                        const geometry::Image &depth,
                        const std::string &where,
                        geometry::Image *copy);

/// The depth-to-camera-distance multiplier handed to a compact volume has
/// 1 channel of 4 bytes and the intrinsic's width and height. Failure:
/// "[<where>] depth_to_camera_distance_multiplier doesn't match the
/// intrinsic."
void CheckMultiplier(const geometry::Image &depth_to_camera_distance_multiplier,
                     const camera::PinholeCameraIntrinsic &intrinsic,
                     const std::string &where);

/// True for an image of 1 channel with 4 bytes per channel.
bool IsFloatImage(const geometry::Image &image);

}  // namespace integration
}  // namespace open3d
