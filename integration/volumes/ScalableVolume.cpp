#include "integration/volumes/ScalableVolume.h"

#include <omp.h>

#include <cmath>
#include <sstream>

#include "integration/fusion/FrameChecks.h"
#include "integration/core/IntegrationError.h"
#include "integration/core/ParallelFor.h"

namespace open3d {
namespace integration {

namespace {

template <typename Value>
std::string OutOfRange(const char *argument,
                       const std::string &requirement,
                       Value value) {
    std::ostringstream text;
    text << argument << " must be " << requirement << ", got " << value
         << ".";
    return text.str();
}

[[noreturn]] void RaiseArgument(const std::string &class_name,
                                const std::string &text) {
    RaiseInvalidArgument("[" + class_name + "] " + text);
}

}  // namespace

std::string LengthsOutOfRange(double voxel_length, double sdf_trunc) {
    if (!(std::isfinite(voxel_length) && voxel_length > 0.0)) {
        return OutOfRange("voxel_length", "finite and greater than 0",
                          voxel_length);
    }
    if (!(std::isfinite(sdf_trunc) && sdf_trunc >= 0.0)) {
        return OutOfRange("sdf_trunc", "finite and not negative", sdf_trunc);
    }
    return "";
}

void CheckScalableVolumeArguments(const std::string &class_name,
                                  double voxel_length,
                                  double sdf_trunc,
                                  TSDFVolumeColorType color_type,
                                  int volume_unit_resolution,
                                  int depth_sampling_stride) {
    const std::string lengths = LengthsOutOfRange(voxel_length, sdf_trunc);
    if (!lengths.empty()) RaiseArgument(class_name, lengths);
    if (volume_unit_resolution < 1 ||
        volume_unit_resolution > kMaxUniformResolution) {
        RaiseArgument(class_name,
                      OutOfRange("volume_unit_resolution", "between 1 and 1290",
                                 volume_unit_resolution));
    }
    const double volume_unit_length =
            double(volume_unit_resolution) * voxel_length;
    if (!std::isfinite(volume_unit_length)) {
        RaiseArgument(class_name,
                      OutOfRange("voxel_length",
                                 "small enough that volume_unit_resolution * "
                                 "voxel_length is finite",
                                 voxel_length));
    }
    const std::string span = SpanOutOfRange(sdf_trunc, volume_unit_length);
    if (!span.empty()) RaiseArgument(class_name, span);
    if (depth_sampling_stride < 1) {
        RaiseArgument(class_name, OutOfRange("depth_sampling_stride",
                                             "at least 1",
                                             depth_sampling_stride));
    }
    if (!IsValidColorType(color_type)) {
        RaiseArgument(class_name,
                      OutOfRange("color_type",
                                 "NoColor (0), RGB8 (1) or Gray32 (2)",
                                 static_cast<int32_t>(color_type)));
    }
}

void CheckScalableVolumeFields(double voxel_length,
                               double sdf_trunc,
                               double volume_unit_length,
                               const std::string &where) {
    std::string problem = LengthsOutOfRange(voxel_length, sdf_trunc);
    if (problem.empty()) {
        problem = SpanOutOfRange(sdf_trunc, volume_unit_length);
    }
    if (!problem.empty()) RaiseError("[" + where + "] " + problem);
}

void FuseEachBlock(int count, const std::function<void(int)> &fuse) {
    if (count < omp_get_max_threads()) {
        for (int i = 0; i < count; ++i) fuse(i);
        return;
    }
    ParallelFor(count, fuse);
}

}  // namespace integration
}  // namespace open3d
