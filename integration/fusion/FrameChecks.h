#pragma once

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>

#include "integration/core/TSDFVolumeColorType.h"

namespace open3d {
namespace integration {

/// The checks every Integrate runs before it reads a pixel or changes
/// anything, in this order: CheckFrame, CopyCheckedWeights, then (compact
/// volumes, which are handed their multiplier) CheckMultiplier. Each throws
/// RefusedCall (core/IntegrationError.h) with the text given; the Integrate
/// raises it under its own name.

/// Whether the frame passes CheckFrame, without throwing.
bool IsSupportedFrame(const geometry::RGBDImage &image,
                      const camera::PinholeCameraIntrinsic &intrinsic,
                      TSDFVolumeColorType color_type);

/// Depth format and size, colour format and size by colour type (in that
/// order). Refusal: "Unsupported image format."
void CheckFrame(const geometry::RGBDImage &image,
                const camera::PinholeCameraIntrinsic &intrinsic,
                TSDFVolumeColorType color_type);

/// The weights image has 1 channel of 4 bytes, then the depth image's width
/// and height. Refusals, in this order: "weights don't have 1 channel and 4
/// bytes per channel.", "weights don't have the depth image's width and
/// height."
void CheckWeightsFormatAndSize(const geometry::Image &weights,
                               const geometry::Image &depth);

/// CheckWeightsFormatAndSize, then the values, checked in a private copy:
/// `copy` takes the weights' size and format and their width * height
/// floats (reusing its buffer when that is large enough). Every Integrate
/// fuses from `copy`, never from `weights`: the caller's pixels may change
/// while the call runs (a numpy copy in another Python thread writes
/// without the interpreter lock), and only the copy surely holds the values
/// that passed. Refusal of the values: "weights must be finite, not
/// negative and at most 1e+20."; after a refusal, `copy` is not to be
/// fused. Copies on the OpenMP threads, unless called inside a parallel
/// region, where it runs on the calling thread.
void CopyCheckedWeights(const geometry::Image &weights,
                        const geometry::Image &depth,
                        geometry::Image *copy);

/// The depth-to-camera-distance multiplier handed to a compact volume has
/// 1 channel of 4 bytes and the intrinsic's width and height. Refusal:
/// "depth_to_camera_distance_multiplier doesn't match the intrinsic."
void CheckMultiplier(const geometry::Image &depth_to_camera_distance_multiplier,
                     const camera::PinholeCameraIntrinsic &intrinsic);

}  // namespace integration
}  // namespace open3d
