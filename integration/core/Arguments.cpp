#include "integration/core/Arguments.h"

#include <cmath>
#include <cstdint>
#include <sstream>

#include "integration/core/IntegrationError.h"

namespace open3d {
namespace integration {

namespace {

template <typename Value>
std::string Problem(const char *name,
                    const std::string &requirement,
                    Value value) {
    std::ostringstream text;
    text << name << " must be " << requirement << ", got " << value << ".";
    return text.str();
}

// The lengths both scalable checks start with.
std::string ScalableLengthsProblem(double voxel_length, double sdf_trunc) {
    std::string problem = PositiveProblem("voxel_length", voxel_length);
    if (problem.empty()) problem = NotNegativeProblem("sdf_trunc", sdf_trunc);
    return problem;
}

}  // namespace

// Each test is written so that NaN fails it.

std::string PositiveProblem(const char *name, double value) {
    if (std::isfinite(value) && value > 0.0) return "";
    return Problem(name, "positive and finite", value);
}

std::string NotNegativeProblem(const char *name, double value) {
    if (std::isfinite(value) && value >= 0.0) return "";
    return Problem(name, "finite and not negative", value);
}

std::string BetweenProblem(const char *name, int value, int lo, int hi) {
    if (value >= lo && value <= hi) return "";
    return Problem(name,
                   "between " + std::to_string(lo) + " and " +
                           std::to_string(hi),
                   value);
}

std::string AtLeastProblem(const char *name, int value, int lo) {
    if (value >= lo) return "";
    return Problem(name, "at least " + std::to_string(lo), value);
}

std::string ColorTypeProblem(TSDFVolumeColorType color_type) {
    if (IsValidColorType(color_type)) return "";
    return Problem("color_type", "NoColor, RGB8 or Gray32",
                   static_cast<int32_t>(color_type));
}

std::string VolumeUnitLengthProblem(double voxel_length,
                                    int volume_unit_resolution) {
    if (std::isfinite(double(volume_unit_resolution) * voxel_length)) {
        return "";
    }
    return Problem("voxel_length",
                   "small enough that volume_unit_resolution * voxel_length "
                   "is finite",
                   voxel_length);
}

std::string SpanProblem(double sdf_trunc, double block_length) {
    // A point reaches floor((p + t) / L) - floor((p - t) / L) + 1 blocks per
    // axis, at most ceil(2t / L) + 1; kMaxBlockSpan of them allow
    // 2t / L up to kMaxBlockSpan - 1.
    const double spans = 0.5 * (kMaxBlockSpan - 1);
    const double most = spans * block_length;
    if (sdf_trunc <= most) return "";
    std::ostringstream requirement;
    requirement << "at most " << spans << " block lengths (" << most
                << " here), so that one depth point reaches at most "
                << kMaxBlockSpan * kMaxBlockSpan * kMaxBlockSpan
                << " blocks";
    return Problem("sdf_trunc", requirement.str(), sdf_trunc);
}

void RefuseArgument(const std::string &where, const std::string &problem) {
    if (!problem.empty()) RaiseInvalidArgument("[" + where + "] " + problem);
}

void CheckUniformVolumeArguments(const std::string &where,
                                 double length,
                                 int resolution,
                                 double sdf_trunc,
                                 TSDFVolumeColorType color_type) {
    RefuseArgument(where, BetweenProblem("resolution", resolution, 0,
                                         kMaxUniformResolution));
    RefuseArgument(where, PositiveProblem("length", length));
    RefuseArgument(where, NotNegativeProblem("sdf_trunc", sdf_trunc));
    RefuseArgument(where, ColorTypeProblem(color_type));
}

void CheckScalableVolumeArguments(const std::string &where,
                                  double voxel_length,
                                  double sdf_trunc,
                                  TSDFVolumeColorType color_type,
                                  int volume_unit_resolution,
                                  int depth_sampling_stride) {
    RefuseArgument(where, ScalableLengthsProblem(voxel_length, sdf_trunc));
    RefuseArgument(where,
                   BetweenProblem("volume_unit_resolution",
                                  volume_unit_resolution, 1,
                                  kMaxUniformResolution));
    RefuseArgument(where, VolumeUnitLengthProblem(voxel_length,
                                                  volume_unit_resolution));
    RefuseArgument(where,
                   SpanProblem(sdf_trunc,
                               double(volume_unit_resolution) * voxel_length));
    RefuseArgument(where, AtLeastProblem("depth_sampling_stride",
                                         depth_sampling_stride, 1));
    RefuseArgument(where, ColorTypeProblem(color_type));
}

void CheckMeshFromImagesArguments(const std::string &where,
                                  double voxel_length,
                                  double sdf_trunc,
                                  int volume_unit_resolution,
                                  int depth_sampling_stride) {
    RefuseArgument(where, PositiveProblem("voxel_length", voxel_length));
    RefuseArgument(where, PositiveProblem("sdf_trunc", sdf_trunc));
    CheckScalableVolumeArguments(where, voxel_length, sdf_trunc,
                                 TSDFVolumeColorType::RGB8,
                                 volume_unit_resolution, depth_sampling_stride);
}

void CheckScalableVolumeFields(const std::string &where,
                               double voxel_length,
                               double sdf_trunc,
                               double block_length) {
    std::string problem = ScalableLengthsProblem(voxel_length, sdf_trunc);
    if (problem.empty()) problem = SpanProblem(sdf_trunc, block_length);
    if (!problem.empty()) RaiseError("[" + where + "] " + problem);
}

void CheckScalableVoxelLength(const std::string &where, double voxel_length) {
    const std::string problem = PositiveProblem("voxel_length", voxel_length);
    if (!problem.empty()) RaiseError("[" + where + "] " + problem);
}

}  // namespace integration
}  // namespace open3d
