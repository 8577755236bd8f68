// The checks every Integrate runs before it touches anything: their order,
// their exact messages, and that a refused frame leaves the volume as it was.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "integration/fusion/FrameChecks.h"
#include "integration/volumes/UniformTSDFVolume.h"
#include "integration/volumes/UniformTSDFVolumeKZ.h"
#include "support/ErrorOf.h"
#include "support/Frame.h"
#include "support/Voxels.h"

using namespace open3d;
using namespace open3d::integration;
using namespace support;

namespace {

constexpr int kWidth = 4;
constexpr int kHeight = 3;

geometry::Image ColorImageFor(TSDFVolumeColorType type) {
    if (type == TSDFVolumeColorType::Gray32) return FloatImage(kWidth, kHeight, 0.5f);
    if (type == TSDFVolumeColorType::RGB8) {
        geometry::Image image = MakeImage(kWidth, kHeight, 3, 1);
        std::fill(image.data_.begin(), image.data_.end(), 200);
        return image;
    }
    return geometry::Image();  // NoColor: an empty colour image is fine
}

// A frame that every volume accepts and that fuses into the test volume.
Frame ValidFrame(TSDFVolumeColorType type) {
    return MakeFrame(geometry::RGBDImage(ColorImageFor(type), FloatImage(kWidth, kHeight, 1.0f)),
                     camera::PinholeCameraIntrinsic(kWidth, kHeight, 2.0, 2.0, 1.5, 1.0),
                     FloatImage(kWidth, kHeight, 1.0f));
}

using Mutation = std::function<void(Frame &)>;

const char kFormat[] = "Unsupported image format.";
const char kWeightsFormat[] =
        "weights don't have 1 channel and 4 bytes per channel.";
const char kWeightsSize[] =
        "weights don't have the depth image's width and height.";
const char kWeightsValue[] = "weights must be finite, not negative and at most 1e+20.";
const char kMultiplier[] =
        "depth_to_camera_distance_multiplier doesn't match the intrinsic.";

struct Case {
    const char *name;
    TSDFVolumeColorType color_type;
    Mutation mutate;
    // Text after "[<Class>::Integrate] " for the uniform volumes' Integrate; nullptr
    // when the frame is accepted.
    const char *uniform_error;
    // Whether CheckFrame alone (the scalable volumes' frame checks) refuses.
    bool frame_refused;
    // The standard volume builds its own multiplier, so a wrong one handed
    // in only concerns the compact block.
    bool compact_only = false;
};

void SetPoke(geometry::Image &image, float value) { SetFloat(image, 1, 1, value); }

const CheckedWeights::Memory kMemories[] = {CheckedWeights::Memory::kHeap,
                                            CheckedWeights::Memory::kOwnPages};

bool HoldsTheWeights(const CheckedWeights &copy, const geometry::Image &weights) {
    return copy.Values() != nullptr &&
           std::memcmp(copy.Values(), weights.data_.data(), weights.data_.size()) == 0;
}

const auto kRGB8 = TSDFVolumeColorType::RGB8;
const auto kGray32 = TSDFVolumeColorType::Gray32;
const auto kNoColor = TSDFVolumeColorType::NoColor;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::vector<Case> Cases() {
    return {
            {"valid RGB8", kRGB8, [](Frame &) {}, nullptr, false},
            {"valid Gray32", kGray32, [](Frame &) {}, nullptr, false},
            {"NoColor ignores an empty colour image", kNoColor, [](Frame &) {},
             nullptr, false},
            {"NoColor ignores any colour format and size", kNoColor,
             [](Frame &f) { f.image.color_ = MakeImage(9, 2, 4, 2); }, nullptr,
             false},
            {"16-bit depth", kRGB8,
             [](Frame &f) { f.image.depth_ = MakeImage(kWidth, kHeight, 1, 2); },
             kFormat, true},
            {"3-channel float depth", kNoColor,
             [](Frame &f) { f.image.depth_ = MakeImage(kWidth, kHeight, 3, 4); },
             kFormat, true},
            {"depth one pixel narrower", kRGB8,
             [](Frame &f) { f.image.depth_ = FloatImage(kWidth - 1, kHeight, 1); },
             kFormat, true},
            {"depth one row shorter", kNoColor,
             [](Frame &f) { f.image.depth_ = FloatImage(kWidth, kHeight - 1, 1); },
             kFormat, true},
            {"depth buffer shorter than its size", kNoColor,
             [](Frame &f) { f.image.depth_.data_.resize(8); }, kFormat, true},
            {"RGB8 with 4 channels", kRGB8,
             [](Frame &f) { f.image.color_ = MakeImage(kWidth, kHeight, 4, 1); },
             kFormat, true},
            {"RGB8 with a float colour", kRGB8,
             [](Frame &f) { f.image.color_ = FloatImage(kWidth, kHeight, 1); },
             kFormat, true},
            {"RGB8 with 2-byte channels", kRGB8,
             [](Frame &f) { f.image.color_ = MakeImage(kWidth, kHeight, 3, 2); },
             kFormat, true},
            {"Gray32 with an RGB colour", kGray32,
             [](Frame &f) { f.image.color_ = MakeImage(kWidth, kHeight, 3, 1); },
             kFormat, true},
            {"RGB8 colour of another height", kRGB8,
             [](Frame &f) { f.image.color_ = MakeImage(kWidth, kHeight + 1, 3, 1); },
             kFormat, true},
            {"Gray32 colour of another width", kGray32,
             [](Frame &f) { f.image.color_ = FloatImage(kWidth + 1, kHeight, 1); },
             kFormat, true},
            {"16-bit weights", kRGB8,
             [](Frame &f) { f.weights = MakeImage(kWidth, kHeight, 1, 2); },
             kWeightsFormat, false},
            {"3-channel weights", kNoColor,
             [](Frame &f) { f.weights = MakeImage(kWidth, kHeight, 3, 4); },
             kWeightsFormat, false},
            {"wrong depth and wrong weights: the frame message wins", kRGB8,
             [](Frame &f) {
                 f.image.depth_ = MakeImage(kWidth, kHeight, 1, 2);
                 f.weights = MakeImage(kWidth, kHeight, 1, 2);
             },
             kFormat, true},
            {"weights of another size", kRGB8,
             [](Frame &f) { f.weights = FloatImage(kWidth, kHeight + 1, 1); },
             kWeightsSize, false},
            {"wrong weight format before wrong size", kRGB8,
             [](Frame &f) { f.weights = MakeImage(kWidth + 1, kHeight, 1, 2); },
             kWeightsFormat, false},
            {"negative weight", kRGB8, [](Frame &f) { SetPoke(f.weights, -1); },
             kWeightsValue, false},
            {"NaN weight", kGray32, [](Frame &f) { SetPoke(f.weights, kNaN); },
             kWeightsValue, false},
            {"infinite weight", kNoColor,
             [](Frame &f) { SetPoke(f.weights, kInf); }, kWeightsValue, false},
            // Two frames of weights near the float limit would make the
            // weight sum infinite and the tsdf NaN.
            {"weight above 1e20", kRGB8,
             [](Frame &f) { SetPoke(f.weights, 3e38f); }, kWeightsValue, false},
            {"weight of 1e20 is fine", kRGB8,
             [](Frame &f) { SetPoke(f.weights, 1e20f); }, nullptr, false},
            {"wrong weight size before bad values", kRGB8,
             [](Frame &f) {
                 f.weights = FloatImage(kWidth + 1, kHeight, 1);
                 SetPoke(f.weights, -1);
             },
             kWeightsSize, false},
            {"zero weights are fine", kRGB8,
             [](Frame &f) { f.weights = FloatImage(kWidth, kHeight, 0); },
             nullptr, false},
            {"multiplier of another size", kRGB8,
             [](Frame &f) { f.multiplier = FloatImage(kWidth, kHeight + 1, 1); },
             kMultiplier, false, true},
            {"16-bit multiplier", kNoColor,
             [](Frame &f) { f.multiplier = MakeImage(kWidth, kHeight, 1, 2); },
             kMultiplier, false, true},
            {"bad weights before a bad multiplier", kRGB8,
             [](Frame &f) {
                 SetPoke(f.weights, -1);
                 f.multiplier = FloatImage(1, 1, 1);
             },
             kWeightsValue, false},
    };
}

std::string Expected(const std::string &where, const char *text) {
    return "[Open3D ERROR] [" + where + "] " + text;
}

// A volume in front of the test camera that the valid frame reaches.
template <typename Volume>
Volume MakeVolume(TSDFVolumeColorType type) {
    return Volume(1.0, 4, 0.5, type, Eigen::Vector3d(-0.5, -0.5, 0.5));
}

// How each uniform volume takes a frame: the compact block its weights and
// multiplier as plain images, the standard volume its weights as the depth
// image of an RGB-D image and no multiplier (it builds its own).
struct CompactBlock {
    using Volume = UniformTSDFVolumeKZ;
    static constexpr const char *kWhere = "UniformTSDFVolumeKZ::Integrate";
    static constexpr bool kTakesMultiplier = true;
    static void Integrate(Volume &volume, const Frame &f) {
        volume.Integrate(f.image, f.intrinsic, Eigen::Matrix4d::Identity(),
                         f.weights, f.multiplier);
    }
};

struct StandardVolume {
    using Volume = UniformTSDFVolume;
    static constexpr const char *kWhere = "UniformTSDFVolume::Integrate";
    static constexpr bool kTakesMultiplier = false;
    static void Integrate(Volume &volume, const Frame &f) {
        // The colour image of the weights is never read.
        volume.Integrate(f.image, f.intrinsic, Eigen::Matrix4d::Identity(),
                         geometry::RGBDImage(MakeImage(7, 1, 2, 2), f.weights));
    }
};

template <typename Class>
void ExpectRefusalsLeaveTheVolumeAsItWas() {
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        auto volume = MakeVolume<typename Class::Volume>(c.color_type);
        Class::Integrate(volume, ValidFrame(c.color_type));
        ASSERT_TRUE(AnyObserved(volume.voxels_));
        const auto before = AllFields(volume.voxels_);

        Frame frame = ValidFrame(c.color_type);
        c.mutate(frame);
        const std::string error =
                ErrorOf([&] { Class::Integrate(volume, frame); });
        const bool refused = c.uniform_error &&
                             (Class::kTakesMultiplier || !c.compact_only);
        if (refused) {
            EXPECT_EQ(error, Expected(Class::kWhere, c.uniform_error));
            EXPECT_TRUE(AllFields(volume.voxels_) == before);
        } else {
            EXPECT_EQ(error, "");
        }
    }
}

TEST(FrameChecks, UniformTSDFVolumeKZRefusesBeforeChangingAnything) {
    ExpectRefusalsLeaveTheVolumeAsItWas<CompactBlock>();
}

TEST(FrameChecks, UniformTSDFVolumeRefusesBeforeChangingAnything) {
    ExpectRefusalsLeaveTheVolumeAsItWas<StandardVolume>();
}

// The scalable volumes (standard and compact) both report their frame
// checks as ScalableTSDFVolume::Integrate; their weights checks come after
// (test_scalable_volumes).
TEST(FrameChecks, ScalableVolumesCheckFramesOnly) {
    const std::string where = "ScalableTSDFVolume::Integrate";
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        Frame frame = ValidFrame(c.color_type);
        c.mutate(frame);
        const std::string error = ErrorOf(where, [&] {
            CheckFrame(frame.image, frame.intrinsic, c.color_type);
        });
        EXPECT_EQ(error, c.frame_refused ? Expected(where, kFormat) : "");
    }
}

// The values are never read from an image that does not hold floats, and
// the copy holds the weights that passed.
TEST(FrameChecks, WeightsAreCheckedAsTheCopyTheVolumesFuse) {
    const geometry::Image depth = FloatImage(kWidth, kHeight, 1);
    const std::string where = "ScalableTSDFVolume::Integrate";
    for (const auto memory : kMemories) {
        SCOPED_TRACE(int(memory));
        CheckedWeights copy(memory);
        EXPECT_EQ(ErrorOf(where, [&] {
                      CopyCheckedWeights(MakeImage(kWidth, kHeight, 1, 2), depth,
                                         &copy);
                  }),
                  Expected(where, kWeightsFormat));
        geometry::Image weights = FloatImage(kWidth, kHeight, 2.5f);
        SetPoke(weights, 0.25f);
        EXPECT_EQ(ErrorOf(where,
                          [&] { CopyCheckedWeights(weights, depth, &copy); }),
                  "");
        EXPECT_TRUE(HoldsTheWeights(copy, weights));
        // After Release the next copy takes its memory anew.
        copy.Release();
        EXPECT_EQ(copy.Values(), nullptr);
        CopyCheckedWeights(weights, depth, &copy);
        EXPECT_TRUE(HoldsTheWeights(copy, weights));
    }
}

// A frame of camera size is copied in many runs, on several threads: a
// frame without a refused weight is copied whole, and a refused weight in
// any run, at either end of one, refuses the frame.
TEST(FrameChecks, WeightsOfACameraFrameAreCheckedInEveryRun) {
    constexpr int kW = 640, kH = 480;
    const geometry::Image depth = FloatImage(kW, kH, 1.0f);
    const std::string where = "ScalableTSDFVolume::Integrate";
    geometry::Image weights = FloatImage(kW, kH, 0.5f);
    float *values = reinterpret_cast<float *>(weights.data_.data());
    for (int i = 0; i < kW * kH; ++i) values[i] = float(i % 1000) * 0.25f;
    for (const auto memory : kMemories) {
        SCOPED_TRACE(int(memory));
        // The copy grows from a small frame's memory to a camera frame's.
        CheckedWeights copy(memory);
        CopyCheckedWeights(FloatImage(kWidth, kHeight, 1.0f), FloatImage(kWidth, kHeight, 1.0f),
                           &copy);
        EXPECT_EQ(ErrorOf(where, [&] { CopyCheckedWeights(weights, depth, &copy); }), "");
        EXPECT_TRUE(HoldsTheWeights(copy, weights));
        for (const int at : {0, 16383, 16384, 150000, kW * kH - 1}) {
            for (const float bad : {kNaN, -1.0f, kInf}) {
                SCOPED_TRACE(testing::Message() << "pixel " << at << ", value " << bad);
                const float kept = values[at];
                values[at] = bad;
                EXPECT_EQ(ErrorOf(where, [&] { CopyCheckedWeights(weights, depth, &copy); }),
                          Expected(where, kWeightsValue));
                values[at] = kept;
            }
        }
        // A smaller frame reuses the memory.
        geometry::Image small = FloatImage(kWidth, kHeight, 3.0f);
        CopyCheckedWeights(small, FloatImage(kWidth, kHeight, 1.0f), &copy);
        EXPECT_TRUE(HoldsTheWeights(copy, small));
    }
}

// Another thread keeps flipping one weight between NaN and 1 while frames
// are integrated, as a numpy copy in another Python thread can: each
// Integrate either refuses the NaN or fuses weights that are all finite,
// never a NaN its check did not see. The standard volumes and the scalable
// ones are driven this way from Python (test_changes_during_a_call.py).
TEST(FrameChecks, WeightsWrittenDuringIntegrateAreRefusedOrFusedAsChecked) {
    constexpr int kW = 64, kH = 48;
    const camera::PinholeCameraIntrinsic intrinsic(kW, kH, 50.0, 50.0, 31.5, 23.5);
    Frame frame = MakeFrame(geometry::RGBDImage(ColorImage(kW, kH), FloatImage(kW, kH, 1.0f)),
                            intrinsic, FloatImage(kW, kH, 1.0f));
    // 6 mm voxels around the plane at depth 1, whose pixels are 2 cm wide:
    // many voxels read the flipped pixel.
    UniformTSDFVolumeKZ volume(0.2, 32, 0.02, kRGB8, Eigen::Vector3d(-0.1, -0.1, 0.9));

    uint32_t nan_bits, one_bits;
    std::memcpy(&nan_bits, &kNaN, 4);
    const float one = 1.0f;
    std::memcpy(&one_bits, &one, 4);
    uint32_t *pixel = reinterpret_cast<uint32_t *>(Floats(frame.weights) + kH / 2 * kW + kW / 2);
    std::atomic<bool> writing(true);
    std::thread writer([&] {
        while (writing.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 400; ++i) {
                __atomic_store_n(pixel, i < 100 ? nan_bits : one_bits, __ATOMIC_RELAXED);
            }
        }
    });
    int fused = 0, refused = 0, non_finite = 0;
    for (int call = 0; call < 5000 && (fused < 30 || refused == 0); ++call) {
        volume.Reset();
        const std::string error = ErrorOf([&] {
            volume.Integrate(frame.image, intrinsic, frame.extrinsic, frame.weights,
                             frame.multiplier);
        });
        if (!error.empty()) {
            ASSERT_EQ(error, Expected("UniformTSDFVolumeKZ::Integrate", kWeightsValue));
            ++refused;
            continue;
        }
        ++fused;
        for (const CompactTSDFVoxel &r : volume.voxels_) {
            if (!std::isfinite(r.tsdf) || !std::isfinite(r.weight)) {
                ++non_finite;
                break;
            }
        }
    }
    writing = false;
    writer.join();
    EXPECT_EQ(non_finite, 0) << fused << " fused, " << refused << " refused";
    // The writes reached the calls, and calls still succeeded.
    EXPECT_GT(refused, 0);
    EXPECT_GT(fused, 0);
}

}  // namespace
