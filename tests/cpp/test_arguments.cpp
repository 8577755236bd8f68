/*
 * Tests the argument rules. Each Require function either returns or throws RefusedArgument with a
 * fixed text naming the value it got. The Check functions combine those rules for one operation,
 * and RaiseAs turns a refusal into std::invalid_argument prefixed with "[Open3D ERROR] [name]".
 * Fields checked after construction raise std::runtime_error instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "integration/core/Arguments.h"
#include "integration/core/IntegrationError.h"
#include "support/ErrorOf.h"

namespace open3d {
namespace integration {
namespace {

using support::ErrorOf;

// The non-finite values print as "nan" and "inf" in the expected texts.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The reason a rule refuses its value with, or "" when it accepts it.
std::string ReasonOf(const std::function<void()> &rule) {
    // Only RefusedArgument is caught; any other exception escapes and fails the test.
    try {
        rule();
    } catch (const RefusedArgument &refusal) {
        return refusal.what();
    }
    return "";
}

TEST(Arguments, EachRuleHasOneTextAndAcceptsItsRange) {
    struct Case {
        std::string problem, text;
    };
    // Casting a plain int lets values with no named enumerator, such as 3 and -1, reach the rule.
    const auto color = [](int value) {
        return ReasonOf([value] {
            RequireNamedColorType(static_cast<TSDFVolumeColorType>(value));
        });
    };
    // Each case pairs the reason a rule gave with the expected text, where "" means accepted, and
    // each range is probed on both sides of its edge. For the block span, 7.5 × 0.001 = 0.0075, so
    // 0.0075 passes and 0.0076 is refused. For the block length, 16 × 1e308 overflows to infinity
    // and is refused, while 16 × 1e307 = 1.6e308 stays finite. For NaN only the first 26
    // characters are compared. The writable-resolution rule accepts -3, since only the upper bound
    // against 8 is checked.
    const std::vector<Case> cases = {
            {ReasonOf([] { RequirePositive("length", 0.0); }),
             "length must be positive and finite, got 0."},
            {ReasonOf([] { RequirePositive("length", kNaN); }),
             "length must be positive and finite, got nan."},
            {ReasonOf([] { RequirePositive("length", kInf); }),
             "length must be positive and finite, got inf."},
            {ReasonOf([] { RequirePositive("length", 1e-300); }), ""},
            {ReasonOf([] { RequireNotNegative("sdf_trunc", -0.5); }),
             "sdf_trunc must be finite and not negative, got -0.5."},
            {ReasonOf([] { RequireNotNegative("sdf_trunc", kNaN); }),
             "sdf_trunc must be finite and not negative, got nan."},
            {ReasonOf([] { RequireNotNegative("sdf_trunc", 0.0); }), ""},
            {ReasonOf([] {
                 // The expected texts show kMaxUniformResolution as 1290, so 1290 is accepted and
                 // 1291 refused.
                 RequireBetween("resolution", 1291, 0, kMaxUniformResolution);
             }),
             "resolution must be between 0 and 1290, got 1291."},
            {ReasonOf([] {
                 RequireBetween("resolution", -1, 0, kMaxUniformResolution);
             }),
             "resolution must be between 0 and 1290, got -1."},
            {ReasonOf([] {
                 RequireBetween("resolution", 1290, 0, kMaxUniformResolution);
             }),
             ""},
            {ReasonOf([] { RequireAtLeast("depth_sampling_stride", 0, 1); }),
             "depth_sampling_stride must be at least 1, got 0."},
            {ReasonOf([] { RequireAtLeast("depth_sampling_stride", 1, 1); }),
             ""},
            {color(3), "color_type must be NoColor, RGB8 or Gray32, got 3."},
            {color(-1), "color_type must be NoColor, RGB8 or Gray32, got -1."},
            {color(0), ""},
            {color(2), ""},
            {ReasonOf([] { RequireFiniteBlockLength(1e308, 16); }),
             "voxel_length must be small enough that volume_unit_resolution * "
             "voxel_length is finite, got 1e+308."},
            {ReasonOf([] { RequireFiniteBlockLength(1e307, 16); }), ""},
            {ReasonOf([] { RequireBlockSpan(0.0076, 0.001); }),
             "sdf_trunc must be at most 7.5 block lengths (0.0075 here), so "
             "that one depth point reaches at most 4096 blocks, got 0.0076."},
            {ReasonOf([] { RequireBlockSpan(kNaN, 0.001); }).substr(0, 26),
             "sdf_trunc must be at most "},
            {ReasonOf([] { RequireBlockSpan(0.0075, 0.001); }), ""},
            {ReasonOf([] { RequireWritableResolution(9, 8); }),
             "resolution can't exceed the resolution the volume was built "
             "with (8), got 9."},
            {ReasonOf([] { RequireWritableResolution(8, 8); }), ""},
            {ReasonOf([] { RequireWritableResolution(-3, 8); }), ""},
    };
    // EXPECT_EQ rather than ASSERT_EQ, so every failing case is reported in one run.
    for (const Case &c : cases) EXPECT_EQ(c.problem, c.text);
}

// The first value out of range is refused, as RefusedArgument; the operation
// that checks raises it under its name as std::invalid_argument.
std::string Refusal(const char *name, void (*check)()) {
    // The inner handler converts the refusal under the caller's name, and the outer one returns
    // the resulting text. "accepted" means nothing was thrown.
    try {
        try {
            check();
        } catch (const RefusedArgument &refusal) {
            refusal.RaiseAs(name);
        }
    } catch (const std::invalid_argument &e) {
        return e.what();
    }
    return "accepted";
}

TEST(Arguments, CallersRefuseTheFirstValueOutOfRangeUnderTheirName) {
    // Every argument here is invalid (-1, 1291, -1 and colour type 5), yet only the resolution is
    // named in the text.
    EXPECT_EQ(Refusal("Grid",
                      [] {
                          CheckUniformVolumeArguments(-1.0, 1291, -1.0,
                                                      TSDFVolumeColorType(5));
                      }),
              "[Open3D ERROR] [Grid] resolution must be between 0 and 1290, "
              "got 1291.");
    // With the other three arguments valid, the unnamed colour type 5 is the one reported.
    EXPECT_EQ(Refusal("Grid",
                      [] {
                          CheckUniformVolumeArguments(1.0, 8, 0.1,
                                                      TSDFVolumeColorType(5));
                      }),
              "[Open3D ERROR] [Grid] color_type must be NoColor, RGB8 or "
              "Gray32, got 5.");
    // Here the refused depth_sampling_stride of 0 is the value reported.
    EXPECT_EQ(Refusal("Blocks",
                      [] {
                          CheckScalableVolumeArguments(
                                  0.01, 0.04, TSDFVolumeColorType(5), 16, 0);
                      }),
              "[Open3D ERROR] [Blocks] depth_sampling_stride must be at least "
              "1, got 0.");
    // meshFromImagesKZ also wants a truncation above 0.
    EXPECT_EQ(Refusal("Fuse",
                      [] { CheckMeshFromImagesArguments(0.01, 0.0, 16, 4); }),
              "[Open3D ERROR] [Fuse] sdf_trunc must be positive and finite, "
              "got 0.");
    // A truncation of 0 passes here, because it only has to be not negative, while the
    // mesh-from-images check above refuses it.
    EXPECT_EQ(Refusal("Blocks",
                      [] {
                          CheckScalableVolumeArguments(
                                  0.01, 0.0, TSDFVolumeColorType::RGB8, 16, 4);
                      }),
              "accepted");
    // Fields written after construction are a runtime error of the call,
    // with the rule's text.
    EXPECT_THROW(CheckScalableVolumeFields(0.01, 2.0, 0.16),
                 std::runtime_error);
    // With the other two values unchanged, a truncation of 0.04 passes where 2.0 throws.
    EXPECT_NO_THROW(CheckScalableVolumeFields(0.01, 0.04, 0.16));
    // The voxel length is checked on its own at extraction, and its text appears under the
    // extraction's qualified name.
    EXPECT_EQ(ErrorOf("Blocks::ExtractPointCloud",
                      [] { CheckScalableVoxelLength(-1.0); }),
              "[Open3D ERROR] [Blocks::ExtractPointCloud] voxel_length must be "
              "positive and finite, got -1.");
}

}  // namespace
}  // namespace integration
}  // namespace open3d
