#pragma once

#include <string>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>

#include "integration/TSDFVolumeColorType.h"

namespace open3d {
namespace integration {

/// The checks every Integrate runs before it reads a pixel or changes
/// anything. `where` names the reporting operation, e.g.
/// "UniformTSDFVolume::Integrate"; every failure throws through RaiseError
/// with "[<where>] <text>".

/// Depth format and size, colour format and size by colour type (in that
/// order). Failure: "[<where>] Unsupported image format."
void CheckFrame(const geometry::RGBDImage &image,
                const camera::PinholeCameraIntrinsic &intrinsic,
                TSDFVolumeColorType color_type,
                const std::string &where);

/// The weights image has 1 channel of 4 bytes. Failure:
/// "[<where>] weights don't have 1 channel and 4 bytes per channel."
void CheckWeightsFormat(const geometry::Image &weights,
                        const std::string &where);

/// The weights image has the depth image's size and every weight is finite
/// and not negative.
void CheckWeightsContent(const geometry::Image &weights,
                         const geometry::Image &depth,
                         const std::string &where);

/// True for an image of 1 channel with 4 bytes per channel.
bool IsFloatImage(const geometry::Image &image);

}  // namespace integration
}  // namespace open3d
