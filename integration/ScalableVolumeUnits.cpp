/*
 * Checks the construction arguments of a scalable volume. A failing check raises an
 * invalid-argument error built by RaiseOutOfRange, and the message names the class, the argument,
 * the requirement and the value received. The checks run in a fixed order, so only the first
 * failing one is reported.
 */
#include "integration/ScalableVolumeUnits.h"

#include <cmath>
#include <sstream>

#include "integration/FrameChecks.h"
#include "integration/IntegrationError.h"

namespace open3d {
namespace integration {

namespace {

// Builds "[class] argument must be requirement, got value." and never returns, so the callers' if
// statements need no else branch.
template <typename Value>
[[noreturn]] void RaiseOutOfRange(const std::string &class_name,
                                  const char *argument,
                                  const char *requirement,
                                  Value value) {
    std::ostringstream text;
    text << "[" << class_name << "] " << argument << " must be " << requirement
         << ", got " << value << ".";
    RaiseInvalidArgument(text.str());
}

}  // namespace

void CheckScalableVolumeArguments(const std::string &class_name,
                                  double voxel_length,
                                  double sdf_trunc,
                                  TSDFVolumeColorType color_type,
                                  int volume_unit_resolution,
                                  int depth_sampling_stride) {
    // The condition is written as a negated conjunction so that NaN fails too, because NaN > 0.0
    // is false.
    if (!(std::isfinite(voxel_length) && voxel_length > 0.0)) {
        RaiseOutOfRange(class_name, "voxel_length",
                        "finite and greater than 0", voxel_length);
    }
    if (!(std::isfinite(sdf_trunc) && sdf_trunc >= 0.0)) {
        RaiseOutOfRange(class_name, "sdf_trunc", "finite and not negative",
                        sdf_trunc);
    }
    // The message states 1290 as literal text, so it is accurate only while kMaxUniformResolution
    // holds that value.
    if (volume_unit_resolution < 1 ||
        volume_unit_resolution > kMaxUniformResolution) {
        RaiseOutOfRange(class_name, "volume_unit_resolution",
                        "between 1 and 1290", volume_unit_resolution);
    }
    // Both factors can be finite while their product overflows. Resolution 1000 and voxel_length
    // 1e306 give 1e309, which is infinity, so the block length is checked as well.
    if (!std::isfinite(double(volume_unit_resolution) * voxel_length)) {
        RaiseOutOfRange(class_name, "voxel_length",
                        "small enough that volume_unit_resolution * "
                        "voxel_length is finite",
                        voxel_length);
    }
    if (depth_sampling_stride < 1) {
        RaiseOutOfRange(class_name, "depth_sampling_stride", "at least 1",
                        depth_sampling_stride);
    }
    if (!IsValidColorType(color_type)) {
        // The colour type is printed as its int32_t value.
        RaiseOutOfRange(class_name, "color_type",
                        "NoColor (0), RGB8 (1) or Gray32 (2)",
                        static_cast<int32_t>(color_type));
    }
}

}  // namespace integration
}  // namespace open3d
