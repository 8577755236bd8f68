// The two scalable volumes: construction, block acquisition, Integrate,
// Reset, where their blocks' voxels live, and the block sharing of
// ScalableTSDFVolume copies. The block map itself, the voxel slabs and block
// selection from depth points have their own tests (test_block_map,
// test_voxel_slabs, test_block_selection).

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "integration/core/IntegrationError.h"
#include "integration/volumes/ScalableTSDFVolume.h"
#include "integration/volumes/ScalableTSDFVolumeKZ.h"
#include "integration/volumes/ScalableVolume.h"
#include "support/ErrorOf.h"
#include "support/Frame.h"
#include "support/Voxels.h"

using namespace open3d;
using namespace open3d::integration;
using namespace support;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Voxel length 0.25, 4 voxels per block edge (blocks of 1.0) and truncation
// 0.25.
constexpr double kVoxelLength = 0.25;
constexpr int kResolution = 4;
constexpr double kTrunc = 0.25;

template <typename Volume>
std::set<Index> BlockSet(const Volume &volume) {
    std::set<Index> blocks;
    for (const auto &unit : volume.volume_units_) {
        EXPECT_TRUE(unit.volume_ != nullptr);
        // Each unit is stored under its own index.
        EXPECT_EQ(volume.volume_units_.Find(unit.index_), unit.volume_.get());
        blocks.insert(AsTuple(unit.index_));
    }
    return blocks;
}

// A frame of constant depth and weight with the colour pattern of
// ColorImage.
Frame ConstantFrame(const camera::PinholeCameraIntrinsic &intrinsic,
                    float depth,
                    float weight = 1.0f) {
    const int width = intrinsic.width_, height = intrinsic.height_;
    return MakeFrame(geometry::RGBDImage(ColorImage(width, height),
                                         FloatImage(width, height, depth)),
                     intrinsic, FloatImage(width, height, weight));
}

// An 8x8 camera at the origin looking along +z at a wall of depth 0.5: its
// points span x, y in [-0.22, 0.22], so with blocks of 1.0 they reach the
// four blocks below, and the voxels with centres in front of the wall are
// fused.
Frame WallFrame(float weight = 1.0f) {
    return ConstantFrame(camera::PinholeCameraIntrinsic(8, 8, 8.0, 8.0, 3.5, 3.5), 0.5f,
                         weight);
}
const std::set<Index> kWallBlocks = {
        {-1, -1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 0}};

// A one-pixel camera whose only depth point lies at world point p.
Frame PointFrame(const Eigen::Vector3d &p) {
    Frame frame =
            ConstantFrame(camera::PinholeCameraIntrinsic(1, 1, 1.0, 1.0, 0.0, 0.0), 1.0f);
    // The camera sees (0, 0, 1); world = camera - translation.
    frame.extrinsic.block<3, 1>(0, 3) = Eigen::Vector3d(0.0, 0.0, 1.0) - p;
    return frame;
}

// How each family takes a frame: the compact volume gets a plain weights
// image and the caller's multiplier; the standard one gets the weights as
// the depth image of an RGB-D image, whose colour image is never read (here
// one of a format no frame would have).
struct CompactFamily {
    using Volume = ScalableTSDFVolumeKZ;
    static constexpr bool kTakesMultiplier = true;
    static void Integrate(Volume &volume, const Frame &frame) {
        volume.Integrate(frame.image, frame.intrinsic, frame.extrinsic,
                         frame.weights, frame.multiplier);
    }
};

struct StandardFamily {
    using Volume = ScalableTSDFVolume;
    static constexpr bool kTakesMultiplier = false;
    static void Integrate(Volume &volume, const Frame &frame) {
        geometry::RGBDImage weights;
        weights.depth_ = frame.weights;
        weights.color_.Prepare(3, 2, 2, 2);
        volume.Integrate(frame.image, frame.intrinsic, frame.extrinsic,
                         weights);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Behaviour shared by both scalable volumes.

template <typename Family>
class ScalableVolumeTest : public ::testing::Test {
protected:
    using Volume = typename Family::Volume;
    static Volume MakeVolume(
            TSDFVolumeColorType color_type = TSDFVolumeColorType::RGB8,
            int stride = 1,
            double sdf_trunc = kTrunc) {
        return Volume(kVoxelLength, sdf_trunc, color_type, kResolution,
                      stride);
    }
    // Both volumes report under the standard class's name.
    static std::string ClassName() { return "ScalableTSDFVolume"; }
};

using Families = ::testing::Types<CompactFamily, StandardFamily>;
TYPED_TEST_SUITE(ScalableVolumeTest, Families);

TYPED_TEST(ScalableVolumeTest, ConstructorStoresItsArguments) {
    using Volume = typename TypeParam::Volume;
    const Volume volume(0.005, 0.0, TSDFVolumeColorType::Gray32, 16, 3);
    EXPECT_EQ(volume.voxel_length_, 0.005);
    EXPECT_EQ(volume.sdf_trunc_, 0.0);
    EXPECT_EQ(volume.color_type_, TSDFVolumeColorType::Gray32);
    EXPECT_EQ(volume.volume_unit_resolution_, 16);
    EXPECT_EQ(volume.volume_unit_length_, 16.0 * 0.005);
    EXPECT_EQ(volume.depth_sampling_stride_, 3);
    EXPECT_TRUE(volume.volume_units_.Empty());
    // The edges of the working range are accepted.
    EXPECT_NO_THROW(
            Volume(1e-9, 7.5 * 1e-9, TSDFVolumeColorType::NoColor, 1, 1));
    EXPECT_NO_THROW(Volume(1.0, 0.1, TSDFVolumeColorType::RGB8, 1290, 1));
}

TYPED_TEST(ScalableVolumeTest, ConstructorRefusesArgumentsOutsideTheRange) {
    using Volume = typename TypeParam::Volume;
    struct Case {
        const char *argument;
        double voxel_length, sdf_trunc;
        int color_type, resolution, stride;
    };
    const std::vector<Case> cases = {
            {"voxel_length", 0.0, 0.1, 1, 16, 4},
            {"voxel_length", -0.01, 0.1, 1, 16, 4},
            {"voxel_length", kNaN, 0.1, 1, 16, 4},
            {"voxel_length", kInf, 0.1, 1, 16, 4},
            {"voxel_length", 1e308, 0.1, 1, 16, 4},  // block length overflows
            {"sdf_trunc", 0.01, -0.001, 1, 16, 4},
            {"sdf_trunc", 0.01, kNaN, 1, 16, 4},
            {"sdf_trunc", 0.01, kInf, 1, 16, 4},
            // More than 7.5 block lengths: one point would reach more than
            // 16^3 blocks (here 5e6^3).
            {"sdf_trunc", 1e-9, 0.04, 1, 16, 4},
            {"sdf_trunc", 0.01, 1.21, 1, 16, 4},
            {"volume_unit_resolution", 0.01, 0.1, 1, 0, 4},
            {"volume_unit_resolution", 0.01, 0.1, 1, -16, 4},
            {"volume_unit_resolution", 0.01, 0.1, 1, 1291, 4},
            {"depth_sampling_stride", 0.01, 0.1, 1, 16, 0},
            {"depth_sampling_stride", 0.01, 0.1, 1, 16, -1},
            {"color_type", 0.01, 0.1, 3, 16, 4},
            {"color_type", 0.01, 0.1, -1, 16, 4},
    };
    for (const Case &c : cases) {
        try {
            Volume(c.voxel_length, c.sdf_trunc,
                   static_cast<TSDFVolumeColorType>(c.color_type),
                   c.resolution, c.stride);
            ADD_FAILURE() << c.argument << " accepted";
        } catch (const std::invalid_argument &e) {
            const std::string text = e.what();
            EXPECT_TRUE(StartsWith(text,
                                   "[Open3D ERROR] [" + this->ClassName() + "] " +
                                           c.argument + " must be"))
                    << text;
        }
    }
}

TYPED_TEST(ScalableVolumeTest, AcquireVolumeUnitCreatesTheBlockOnce) {
    auto volume = this->MakeVolume(TSDFVolumeColorType::Gray32);
    const auto block = volume.AcquireVolumeUnit(Eigen::Vector3i(-1, 0, 2));
    ASSERT_TRUE(block != nullptr);
    EXPECT_EQ(block->origin_, Eigen::Vector3d(-1.0, 0.0, 2.0));
    EXPECT_EQ(block->length_, 1.0);
    EXPECT_EQ(block->resolution_, kResolution);
    EXPECT_EQ(block->voxel_length_, 0.25);
    EXPECT_EQ(block->sdf_trunc_, kTrunc);
    EXPECT_EQ(block->color_type_, TSDFVolumeColorType::Gray32);
    ASSERT_EQ(block->voxels_.size(), 64u);
    for (const auto &voxel : block->voxels_) EXPECT_EQ(voxel.weight, 0.0f);

    EXPECT_EQ(volume.AcquireVolumeUnit(Eigen::Vector3i(-1, 0, 2)), block);
    EXPECT_EQ(BlockSet(volume), std::set<Index>({{-1, 0, 2}}));
    EXPECT_NE(volume.AcquireVolumeUnit(Eigen::Vector3i(2, 0, -1)), block);
    EXPECT_EQ(volume.AcquireVolumeUnit(Eigen::Vector3i(2, 0, -1))->origin_,
              Eigen::Vector3d(2.0, 0.0, -1.0));
}

TYPED_TEST(ScalableVolumeTest, IntegrateCreatesTheBlocksAroundTheDepthPoints) {
    struct Case {
        Eigen::Vector3d point;
        double sdf_trunc;
        std::set<Index> blocks;
    };
    const std::vector<Case> cases = {
            {{0.5, 0.5, 0.5}, kTrunc, {{0, 0, 0}}},
            {{0.75, 0.5, 0.5}, kTrunc, {{0, 0, 0}, {1, 0, 0}}},
            {{0.125, 0.5, 0.5}, kTrunc, {{-1, 0, 0}, {0, 0, 0}}},
            {{-0.5, -0.5, -0.5}, kTrunc, {{-1, -1, -1}}},
            {{0.75, -0.25, 3.0}, 0.0, {{0, -1, 3}}},
    };
    for (const Case &c : cases) {
        auto volume = this->MakeVolume(TSDFVolumeColorType::RGB8, 1,
                                       c.sdf_trunc);
        TypeParam::Integrate(volume, PointFrame(c.point));
        EXPECT_EQ(BlockSet(volume), c.blocks) << c.point.transpose();
    }
}

TYPED_TEST(ScalableVolumeTest, DepthStrideThinsThePointsThatSelectBlocks) {
    // Only pixel (1, 1) has depth: a stride of 2 never samples it.
    Frame frame = WallFrame();
    frame.image.depth_ = FloatImage(8, 8, 0.0f);
    *frame.image.depth_.PointerAt<float>(1, 1) = 0.5f;
    for (const int stride : {1, 2}) {
        auto volume = this->MakeVolume(TSDFVolumeColorType::RGB8, stride);
        TypeParam::Integrate(volume, frame);
        EXPECT_EQ(volume.volume_units_.Empty(), stride == 2) << stride;
    }
}

TYPED_TEST(ScalableVolumeTest, FrameWithoutPositiveDepthCreatesNothing) {
    Frame frame = WallFrame();
    frame.image.depth_ = FloatImage(8, 8, 0.0f);
    *frame.image.depth_.PointerAt<float>(2, 3) = std::nanf("");
    *frame.image.depth_.PointerAt<float>(4, 4) = -1.0f;
    auto volume = this->MakeVolume();
    TypeParam::Integrate(volume, frame);
    EXPECT_TRUE(volume.volume_units_.Empty());
}

// A renderer marks "no hit" with +inf: such a pixel on the stride grid
// selects no block, and the frame is fused as usual.
TYPED_TEST(ScalableVolumeTest, InfiniteDepthPointsAreSkipped) {
    Frame frame = WallFrame();
    Frame without = WallFrame();
    for (const auto &[u, v] : {std::pair{0, 0}, std::pair{6, 6}}) {
        *frame.image.depth_.PointerAt<float>(u, v) =
                std::numeric_limits<float>::infinity();
        *without.image.depth_.PointerAt<float>(u, v) = 0.0f;
    }
    auto volume = this->MakeVolume();
    TypeParam::Integrate(volume, frame);
    auto expected = this->MakeVolume();
    TypeParam::Integrate(expected, without);
    EXPECT_EQ(BlockSet(volume), BlockSet(expected));
    EXPECT_FALSE(BlockSet(volume).empty());
    for (const auto &unit : volume.volume_units_) {
        for (const auto &voxel : unit.volume_->voxels_) {
            ASSERT_TRUE(std::isfinite(voxel.tsdf) && std::isfinite(voxel.weight));
        }
    }
}

TYPED_TEST(ScalableVolumeTest, EveryTouchedBlockIsFusedOncePerCall) {
    // 64 depth points reach the same four blocks; a weight of 1 per fusion
    // shows how often each voxel was fused.
    auto volume = this->MakeVolume();
    TypeParam::Integrate(volume, WallFrame());
    EXPECT_EQ(BlockSet(volume), kWallBlocks);
    EXPECT_EQ(MaxWeight(volume), 1.0f);
    // The voxel centred at (0.125, 0.125, 0.375), in front of the wall.
    const auto &voxel =
            volume.volume_units_.Find(Eigen::Vector3i(0, 0, 0))->voxels_[1];
    EXPECT_EQ(voxel.weight, 1.0f);
    EXPECT_GT(voxel.tsdf, 0.0f);

    // A second call fuses the same blocks again, without duplicates.
    TypeParam::Integrate(volume, WallFrame());
    EXPECT_EQ(BlockSet(volume), kWallBlocks);
    EXPECT_EQ(MaxWeight(volume), 2.0f);
    EXPECT_EQ(voxel.weight, 2.0f);

    // Reset empties the map; blocks come back zeroed before the fusion.
    volume.Reset();
    EXPECT_TRUE(volume.volume_units_.Empty());
    TypeParam::Integrate(volume, WallFrame());
    EXPECT_EQ(BlockSet(volume), kWallBlocks);
    EXPECT_EQ(MaxWeight(volume), 1.0f);
}

// Blocks made by Integrate (on the fusing threads) and by AcquireVolumeUnit
// take their voxel arrays from the volume's slabs.
TYPED_TEST(ScalableVolumeTest, BlocksTakeTheirVoxelsFromTheVolumesSlabs) {
    auto volume = this->MakeVolume();
    TypeParam::Integrate(volume, WallFrame());
    volume.AcquireVolumeUnit(Eigen::Vector3i(5, 5, 5));
    ASSERT_EQ(volume.volume_units_.Size(), kWallBlocks.size() + 1);
    for (const auto &unit : volume.volume_units_) {
        const auto &voxels = unit.volume_->voxels_;
        EXPECT_EQ(voxels.get_allocator().slabs, volume.voxel_slabs_);
        EXPECT_TRUE(voxels.get_allocator().FromSlabs(voxels.size()));
    }
}

// Reset gives the blocks' voxel memory back to the system; blocks come back
// from new slabs.
TYPED_TEST(ScalableVolumeTest, ResetReturnsTheBlocksMemory) {
    auto volume = this->MakeVolume();
    TypeParam::Integrate(volume, WallFrame());
    EXPECT_GT(volume.voxel_slabs_->MappedBytes(), 0u);
    volume.Reset();
    EXPECT_EQ(volume.voxel_slabs_->MappedBytes(), 0u);
    TypeParam::Integrate(volume, WallFrame());
    EXPECT_EQ(BlockSet(volume), kWallBlocks);
    EXPECT_GT(volume.voxel_slabs_->MappedBytes(), 0u);
}

namespace {

// The process's address space now (VmSize), in bytes.
std::size_t AddressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
    }
    ADD_FAILURE() << "no VmSize in /proc/self/status";
    return 0;
}

// Caps the address space (the soft limit) while it lives.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(std::size_t bytes) {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit capped = saved_;
        capped.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }

private:
    rlimit saved_;
};

// A 48x48 camera of focal length 16 at the origin, looking along +z at a
// plane at depth 0.98: blocks of 16 voxels of 1 cm (0.16) in two layers, 20
// x 20 of them; the top quarter of the image (`rows` 12) reaches 240.
Frame WidePlaneFrame(int rows = 48) {
    Frame frame = ConstantFrame(
            camera::PinholeCameraIntrinsic(48, 48, 16.0, 16.0, 23.5, 23.5), 0.98f);
    float *depth = Floats(frame.image.depth_);
    std::fill(depth + rows * 48, depth + 48 * 48, 0.0f);
    return frame;
}

}  // namespace

// A frame whose new blocks need more memory than the system grants: the
// call fails before any voxel is fused, so the blocks the volume held are
// unchanged (fusing them and then failing would make a retry fuse them
// twice), and a retry once memory is there gives what a clean run gives.
TYPED_TEST(ScalableVolumeTest, FrameRefusedTheMemoryOfItsBlocksChangesNothing) {
    using Volume = typename TypeParam::Volume;
    const auto make = [] {
        return Volume(0.01, 0.04, TSDFVolumeColorType::RGB8, 16, 1);
    };
    const int threads = omp_get_max_threads();
    for (const int t : {1, 8}) {
        SCOPED_TRACE(t);
        omp_set_num_threads(t);
        Volume volume = make();
        TypeParam::Integrate(volume, WidePlaneFrame(12));
        TypeParam::Integrate(volume, WidePlaneFrame(12));
        const auto before = Snapshot(volume);
        ASSERT_EQ(before.size(), 240u);
        {
            // The wide frame needs 560 new blocks: 26 MiB of compact
            // voxels, 105 MiB of standard ones.
            AddressSpaceCap cap(AddressSpaceBytes() + (std::size_t(16) << 20));
            EXPECT_THROW(TypeParam::Integrate(volume, WidePlaneFrame()),
                         std::bad_alloc);
        }
        EXPECT_EQ(Snapshot(volume), before);

        TypeParam::Integrate(volume, WidePlaneFrame());
        Volume clean = make();
        TypeParam::Integrate(clean, WidePlaneFrame(12));
        TypeParam::Integrate(clean, WidePlaneFrame(12));
        TypeParam::Integrate(clean, WidePlaneFrame());
        EXPECT_EQ(volume.volume_units_.Size(), 800u);
        EXPECT_EQ(Snapshot(volume), Snapshot(clean));
    }
    omp_set_num_threads(threads);
}

// A call that fails part-way through fusing a frame (the fusion of its
// second new block throws): the blocks the call made leave the map again,
// and the next call fuses as if the failed one had never run.
TYPED_TEST(ScalableVolumeTest, FailedCallRemovesTheBlocksItMade) {
    auto volume = this->MakeVolume();
    TypeParam::Integrate(volume, WallFrame());
    const auto before = Snapshot(volume);
    // A block further along x: two of the wall's blocks and two new ones.
    Frame moved = WallFrame();
    moved.extrinsic(0, 3) = -1.0;
    std::atomic<int> made{0};
    EXPECT_THROW(volume.FuseReachedBlocks(
                         volume.Fields(), moved.image.depth_, moved.intrinsic,
                         moved.extrinsic,
                         [&made](const auto &block) {
                             // A new block is all zero: the second one fails.
                             if (!AnyObserved(block) && ++made == 2) {
                                 throw std::bad_alloc();
                             }
                         }),
                 std::bad_alloc);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(BlockSet(volume), kWallBlocks);
    EXPECT_EQ(Snapshot(volume), before);

    TypeParam::Integrate(volume, moved);
    auto expected = this->MakeVolume();
    TypeParam::Integrate(expected, WallFrame());
    TypeParam::Integrate(expected, moved);
    EXPECT_EQ(BlockSet(volume).size(), 6u);
    EXPECT_EQ(Snapshot(volume), Snapshot(expected));
}

TYPED_TEST(ScalableVolumeTest, RefusedFramesChangeNothing) {
    const std::string cls = this->ClassName();
    const std::string frame_error =
            "[Open3D ERROR] [ScalableTSDFVolume::Integrate] Unsupported image "
            "format.";
    const std::string weights_error =
            "[Open3D ERROR] [" + cls +
            "::Integrate] weights don't have 1 channel and 4 bytes per "
            "channel.";
    const std::string own = "[Open3D ERROR] [" + cls + "::Integrate] ";
    const std::string point_prefix = own + "depth point";
    struct Case {
        const char *name;
        std::function<void(Frame &)> spoil;
        std::string expected;
        bool exact;
    };
    std::vector<Case> cases = {
            {"16-bit depth",
             [](Frame &f) { f.image.depth_.Prepare(8, 8, 1, 2); },
             frame_error, true},
            {"depth narrower than the intrinsic",
             [](Frame &f) { f.image.depth_ = FloatImage(7, 8, 0.5f); },
             frame_error, true},
            {"4-channel colour",
             [](Frame &f) { f.image.color_.Prepare(8, 8, 4, 1); },
             frame_error, true},
            {"colour of the wrong height",
             [](Frame &f) { f.image.color_ = ColorImage(8, 7); },
             frame_error, true},
            {"bad depth and bad weights: the frame message comes first",
             [](Frame &f) {
                 f.image.depth_.Prepare(8, 8, 1, 2);
                 f.weights.Prepare(8, 8, 1, 2);
             },
             frame_error, true},
            {"16-bit weights",
             [](Frame &f) { f.weights.Prepare(8, 8, 1, 2); }, weights_error,
             true},
            {"weights smaller than the depth image",
             [](Frame &f) { f.weights = FloatImage(8, 7, 1.0f); },
             own + "weights don't have the depth image's width and height.",
             true},
            {"negative weight",
             [](Frame &f) { *f.weights.PointerAt<float>(3, 3) = -1.0f; },
             own + "weights must be finite, not negative and at most 1e+20.", true},
            {"NaN weight",
             [](Frame &f) { *f.weights.PointerAt<float>(7, 0) = std::nanf(""); },
             own + "weights must be finite, not negative and at most 1e+20.", true},
            {"infinite weight",
             [](Frame &f) {
                 *f.weights.PointerAt<float>(0, 7) =
                         std::numeric_limits<float>::infinity();
             },
             own + "weights must be finite, not negative and at most 1e+20.", true},
            {"points beyond the int32 block range",
             [](Frame &f) { f.extrinsic(0, 3) = -1e9; }, point_prefix,
             false},
            {"NaN extrinsic",
             [](Frame &f) { f.extrinsic(1, 1) = kNaN; },
             own + "extrinsic must be finite.", true},
            {"all-zero extrinsic",
             [](Frame &f) { f.extrinsic.setZero(); },
             own + "extrinsic must be invertible.", true},
            {"extrinsic with a zero bottom row (a padded 3x4 pose)",
             [](Frame &f) { f.extrinsic.row(3).setZero(); },
             own + "extrinsic must be invertible.", true},
    };
    if (TypeParam::kTakesMultiplier) {
        cases.push_back(
                {"multiplier of another camera size",
                 [](Frame &f) { f.multiplier = FloatImage(8, 9, 1.0f); },
                 own + "depth_to_camera_distance_multiplier doesn't match the "
                       "intrinsic.",
                 true});
    }
    for (const Case &c : cases) {
        // A volume that already holds a frame, and a spoilt frame that
        // would reach blocks it does not hold yet.
        auto volume = this->MakeVolume(TSDFVolumeColorType::RGB8);
        TypeParam::Integrate(volume, WallFrame());
        const auto before = Snapshot(volume);
        Frame frame = WallFrame();
        frame.extrinsic(2, 3) = -2.0;
        c.spoil(frame);

        const std::string error =
                ErrorOf([&] { TypeParam::Integrate(volume, frame); });
        if (c.exact) {
            EXPECT_EQ(error, c.expected) << c.name;
        } else {
            EXPECT_TRUE(StartsWith(error, c.expected))
                    << c.name << ": " << error;
        }
        EXPECT_EQ(Snapshot(volume), before) << c.name;
    }
}

// A voxel_length written after construction (Python can) that no longer
// places a vertex is refused by the mesh extraction; written back, the mesh
// is the one before.
TYPED_TEST(ScalableVolumeTest, MeshExtractionRefusesAWrittenVoxelLength) {
    auto volume = this->MakeVolume(TSDFVolumeColorType::RGB8);
    TypeParam::Integrate(volume, WallFrame());
    const auto before = volume.ExtractTriangleMesh()->vertices_;
    ASSERT_FALSE(before.empty());
    volume.voxel_length_ = kNaN;
    EXPECT_EQ(ErrorOf([&] { volume.ExtractTriangleMesh(); }),
              "[Open3D ERROR] [ScalableTSDFVolume::ExtractTriangleMesh] "
              "voxel_length must be positive and finite, got nan.");
    volume.voxel_length_ = kVoxelLength;
    EXPECT_EQ(volume.ExtractTriangleMesh()->vertices_, before);
}

TYPED_TEST(ScalableVolumeTest, NoColorVolumeIgnoresTheColourImage) {
    auto volume = this->MakeVolume(TSDFVolumeColorType::NoColor);
    Frame frame = WallFrame();
    frame.image.color_ = geometry::Image();
    TypeParam::Integrate(volume, frame);
    EXPECT_EQ(BlockSet(volume), kWallBlocks);
}

// Python can change a volume's colour type between frames. Each frame is
// checked against the current type and every block, however old, fuses by
// it: a NoColor frame (no colour image) or a Gray32 frame (float colour)
// leaves the stored colours alone, where a block still fusing RGB8 would read
// past the empty image or take the floats' bytes for colours.
TYPED_TEST(ScalableVolumeTest, BlocksFuseByTheVolumesCurrentColourType) {
    struct Case {
        TSDFVolumeColorType type;
        geometry::Image color;
    };
    const Case cases[] = {{TSDFVolumeColorType::NoColor, geometry::Image()},
                          {TSDFVolumeColorType::Gray32, FloatImage(8, 8, 0.25f)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        auto volume = this->MakeVolume(TSDFVolumeColorType::RGB8);
        TypeParam::Integrate(volume, WallFrame());
        const auto colours = ColourSnapshot(volume);

        volume.color_type_ = c.type;
        // A new RGB-D image: assigning into the wall's colour image would
        // keep its buffer behind the empty one.
        const Frame wall = WallFrame();
        Frame frame{geometry::RGBDImage(c.color, wall.image.depth_),
                    wall.intrinsic, wall.extrinsic, wall.weights,
                    wall.multiplier};
        TypeParam::Integrate(volume, frame);
        EXPECT_EQ(MaxWeight(volume), 2.0f);
        EXPECT_EQ(ColourSnapshot(volume), colours);

        // Back to RGB8, the same blocks fuse colour again.
        volume.color_type_ = TSDFVolumeColorType::RGB8;
        frame.image.color_ = ColorImage(8, 8);
        std::fill(frame.image.color_.data_.begin(), frame.image.color_.data_.end(), 10);
        TypeParam::Integrate(volume, frame);
        EXPECT_NE(ColourSnapshot(volume), colours);
    }
}

// ---------------------------------------------------------------------------
// ScalableTSDFVolume copies share the blocks that exist when they are made.

TEST(ScalableTSDFVolumeCopy, SharesExistingBlocksOnly) {
    ScalableTSDFVolume original(kVoxelLength, kTrunc,
                                TSDFVolumeColorType::RGB8, kResolution, 1);
    StandardFamily::Integrate(original, WallFrame());
    const UniformTSDFVolume *shared_block =
            original.volume_units_.Find(Eigen::Vector3i(0, 0, 0));

    ScalableTSDFVolume copy(original);
    EXPECT_EQ(copy.voxel_length_, original.voxel_length_);
    EXPECT_EQ(copy.sdf_trunc_, original.sdf_trunc_);
    EXPECT_EQ(copy.color_type_, original.color_type_);
    EXPECT_EQ(copy.volume_unit_resolution_, kResolution);
    EXPECT_EQ(copy.volume_unit_length_, 1.0);
    EXPECT_EQ(copy.depth_sampling_stride_, 1);
    EXPECT_EQ(copy.volume_units_.Find(Eigen::Vector3i(0, 0, 0)), shared_block);

    // Integrating into the copy changes the shared blocks for both.
    StandardFamily::Integrate(copy, WallFrame());
    EXPECT_EQ(MaxWeight(original), 2.0f);
    EXPECT_EQ(Snapshot(original), Snapshot(copy));

    // A region first reached after the copy belongs to the copy alone.
    Frame far = WallFrame();
    far.extrinsic(0, 3) = -5.0;  // the wall moves to x around 5
    StandardFamily::Integrate(copy, far);
    EXPECT_EQ(BlockSet(original), kWallBlocks);
    EXPECT_NE(copy.volume_units_.Find(Eigen::Vector3i(5, 0, 0)), nullptr);

    // The original then reaching that region makes a block of its own.
    StandardFamily::Integrate(original, far);
    EXPECT_NE(original.volume_units_.Find(Eigen::Vector3i(5, 0, 0)),
              copy.volume_units_.Find(Eigen::Vector3i(5, 0, 0)));

    // Reset of one empties only its own map; the blocks live on in the other.
    const auto copy_before = Snapshot(copy);
    original.Reset();
    EXPECT_TRUE(original.volume_units_.Empty());
    EXPECT_EQ(Snapshot(copy), copy_before);
    StandardFamily::Integrate(original, WallFrame());
    EXPECT_EQ(MaxWeight(original), 1.0f);
    EXPECT_EQ(Snapshot(copy), copy_before);
}

// A copy's own blocks come from slabs of its own, which go with it; the
// blocks it shares stay valid in the volume it was copied from.
TEST(ScalableTSDFVolumeCopy, OwnBlocksGoWithTheCopy) {
    ScalableTSDFVolume original(kVoxelLength, kTrunc,
                                TSDFVolumeColorType::RGB8, kResolution, 1);
    StandardFamily::Integrate(original, WallFrame());
    const std::size_t original_mapped = original.voxel_slabs_->MappedBytes();
    std::weak_ptr<VoxelSlabs> copy_slabs;
    {
        ScalableTSDFVolume copy(original);
        copy_slabs = copy.voxel_slabs_;
        Frame far = WallFrame();
        far.extrinsic(0, 3) = -5.0;
        StandardFamily::Integrate(copy, far);
        StandardFamily::Integrate(copy, WallFrame());
        EXPECT_GT(copy.voxel_slabs_->MappedBytes(), 0u);
        EXPECT_EQ(original.voxel_slabs_->MappedBytes(), original_mapped);

        // Reset of the original keeps the slabs of the blocks the copy
        // shares.
        const auto copy_before = Snapshot(copy);
        original.Reset();
        EXPECT_EQ(original.voxel_slabs_->MappedBytes(), original_mapped);
        EXPECT_EQ(Snapshot(copy), copy_before);
    }
    EXPECT_TRUE(copy_slabs.expired());
    EXPECT_EQ(original.voxel_slabs_->MappedBytes(), 0u);
}
