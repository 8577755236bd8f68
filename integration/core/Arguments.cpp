/*
 * Checks the arguments and fields of uniform and scalable volumes. Each Require function tests one
 * rule and throws RefusedArgument with the text "<name> must be <requirement>, got <value>.". The
 * Check functions run these rules in a fixed order, so the first rule broken decides the message.
 * The field checks apply the constructor's rules again but rethrow the refusal as RefusedCall with
 * the same text.
 */
#include "integration/core/Arguments.h"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "integration/core/IntegrationError.h"

namespace open3d {
namespace integration {

namespace {

template <typename Value>
[[noreturn]] void Refuse(const char *name,
                         const std::string &requirement,
                         Value value) {
    std::ostringstream text;
    // The value goes through an ostringstream at its default precision, so a double is shown with
    // six significant digits.
    text << name << " must be " << requirement << ", got " << value << ".";
    throw RefusedArgument(text.str());
}

// The lengths both scalable checks start with.
void RequireScalableLengths(double voxel_length, double sdf_trunc) {
    RequirePositive("voxel_length", voxel_length);
    RequireNotNegative("sdf_trunc", sdf_trunc);
}

}  // namespace

// Each test is written so that NaN fails it.

void RequirePositive(const char *name, double value) {
    // Besides failing NaN, isfinite also refuses +inf and -inf, which would otherwise pass the
    // comparison with 0.
    if (!(std::isfinite(value) && value > 0.0)) {
        Refuse(name, "positive and finite", value);
    }
}

void RequireNotNegative(const char *name, double value) {
    if (!(std::isfinite(value) && value >= 0.0)) {
        Refuse(name, "finite and not negative", value);
    }
}

void RequireBetween(const char *name, int value, int lo, int hi) {
    // Both bounds are inclusive: with lo 1, the value 1 passes and 0 is refused.
    if (value < lo || value > hi) {
        Refuse(name,
               "between " + std::to_string(lo) + " and " + std::to_string(hi),
               value);
    }
}

void RequireAtLeast(const char *name, int value, int lo) {
    if (value < lo) Refuse(name, "at least " + std::to_string(lo), value);
}

void RequireNamedColorType(TSDFVolumeColorType color_type) {
    if (!IsValidColorType(color_type)) {
        // A color type outside the named ones is shown as its int32 value.
        Refuse("color_type", "NoColor, RGB8 or Gray32",
               static_cast<int32_t>(color_type));
    }
}

void RequireFiniteBlockLength(double voxel_length,
                              int volume_unit_resolution) {
    // The product is computed in double, so a voxel_length large enough to overflow becomes inf
    // and is refused.
    if (!std::isfinite(double(volume_unit_resolution) * voxel_length)) {
        Refuse("voxel_length",
               "small enough that volume_unit_resolution * voxel_length is "
               "finite",
               voxel_length);
    }
}

void RequireBlockSpan(double sdf_trunc, double block_length) {
    // A point reaches floor((p + t) / L) - floor((p - t) / L) + 1 blocks per
    // axis, at most ceil(2t / L) + 1; kMaxBlockSpan of them allow
    // 2t / L up to kMaxBlockSpan - 1.
    const double spans = 0.5 * (kMaxBlockSpan - 1);
    const double most = spans * block_length;
    // A value exactly on the limit passes. With kMaxBlockSpan K, spans is (K - 1) / 2, so with L =
    // 1 any sdf_trunc up to (K - 1) / 2 is accepted.
    if (sdf_trunc <= most) return;
    std::ostringstream requirement;
    requirement << "at most " << spans << " block lengths (" << most
                << " here), so that one depth point reaches at most "
                << kMaxBlockSpan * kMaxBlockSpan * kMaxBlockSpan << " blocks";
    Refuse("sdf_trunc", requirement.str(), sdf_trunc);
}

void RequireWritableResolution(int resolution, int built_resolution) {
    // The built resolution itself is accepted, and there is no lower bound here.
    if (resolution > built_resolution) {
        throw RefusedArgument(
                "resolution can't exceed the resolution the volume was built "
                "with (" +
                std::to_string(built_resolution) + "), got " +
                std::to_string(resolution) + ".");
    }
}

void CheckUniformVolumeArguments(double length,
                                 int resolution,
                                 double sdf_trunc,
                                 TSDFVolumeColorType color_type) {
    // This allows a resolution of 0, while the scalable check starts at 1.
    RequireBetween("resolution", resolution, 0, kMaxUniformResolution);
    RequirePositive("length", length);
    RequireNotNegative("sdf_trunc", sdf_trunc);
    RequireNamedColorType(color_type);
}

void CheckScalableVolumeArguments(double voxel_length,
                                  double sdf_trunc,
                                  TSDFVolumeColorType color_type,
                                  int volume_unit_resolution,
                                  int depth_sampling_stride) {
    RequireScalableLengths(voxel_length, sdf_trunc);
    RequireBetween("volume_unit_resolution", volume_unit_resolution, 1,
                   kMaxUniformResolution);
    // The finiteness of the block length is checked before RequireBlockSpan, so the span limit
    // never works with an infinite L.
    RequireFiniteBlockLength(voxel_length, volume_unit_resolution);
    RequireBlockSpan(sdf_trunc, double(volume_unit_resolution) * voxel_length);
    RequireAtLeast("depth_sampling_stride", depth_sampling_stride, 1);
    RequireNamedColorType(color_type);
}

void CheckMeshFromImagesArguments(double voxel_length,
                                  double sdf_trunc,
                                  int volume_unit_resolution,
                                  int depth_sampling_stride) {
    RequirePositive("voxel_length", voxel_length);
    // This is stricter than the scalable check: an sdf_trunc of 0 is refused here as "positive and
    // finite", before the scalable rules, which allow 0, run.
    RequirePositive("sdf_trunc", sdf_trunc);
    CheckScalableVolumeArguments(voxel_length, sdf_trunc,
                                 TSDFVolumeColorType::RGB8,
                                 volume_unit_resolution, depth_sampling_stride);
}

// The fields' rules are the constructor's, but a field that breaks one was
// written since construction: the call is refused, not an argument.

void CheckScalableVolumeFields(double voxel_length,
                               double sdf_trunc,
                               double block_length) {
    try {
        // The block length is not recomputed. The caller passes the length fixed at construction,
        // and only the two fields are checked against it.
        RequireScalableLengths(voxel_length, sdf_trunc);
        RequireBlockSpan(sdf_trunc, block_length);
    } catch (const RefusedArgument &refusal) {
        // Only the exception type changes: the message stays the same, with no caller name added.
        throw RefusedCall(refusal.what());
    }
}

void CheckScalableVoxelLength(double voxel_length) {
    // Only voxel_length is checked here. sdf_trunc and the block span are not checked.
    try {
        RequirePositive("voxel_length", voxel_length);
    } catch (const RefusedArgument &refusal) {
        throw RefusedCall(refusal.what());
    }
}

}  // namespace integration
}  // namespace open3d
