// Weighted fusion of one uniform grid, in both voxel layouts, against small
// hand-computed scenes.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "integration/volumes/UniformTSDFVolume.h"
#include "integration/volumes/UniformTSDFVolumeKZ.h"
#include "integration/fusion/WeightedFusion.h"
#include "support/Frame.h"
#include "support/Voxels.h"

// A voxel that records the size of the team fusing it, in place of a
// colour.
struct TeamVoxel {
    float tsdf = 0.0f;
    float weight = 0.0f;
    int team = 0;
};

template <>
struct open3d::integration::FusionTraits<TeamVoxel> {
    static constexpr bool kNearestPixelFallback = false;
    static void FuseColor(TeamVoxel &voxel, const uint8_t *, float, float) {
        voxel.team = omp_get_num_threads();
    }
};

using namespace open3d;
using namespace open3d::integration;
using namespace support;

namespace {

// One voxel column seen by a tiny camera.
//
// The camera sits at the world origin looking along +z (identity
// extrinsic), 4 x 4 pixels, fx = fy = 100, cx = 1.25, cy = 1: a point on
// the optical axis lands at u_f = 1.75, v_f = 1.5, so pixel (1, 1) with
// bilinear weights a = 0.75, b = 0.5. The grid has 8^3 voxels of edge 1
// with origin (-2.5, -2.5, -1): column (2, 2) lies on the optical axis with
// camera depths -0.5, 0.5, ..., 6.5. Every other column projects at least
// 15 pixels off the axis and is never seen. sdf_trunc is 3 and the
// multiplier is 2 at pixel (1, 1) (3 elsewhere), so sdf = 2 (d - z).
struct ColumnScene {
    static constexpr int kSize = 4;
    static constexpr int kColumn = 2;
    static constexpr int kResolution = 8;
    static constexpr double kTrunc = 3.0;

    camera::PinholeCameraIntrinsic intrinsic{kSize, kSize, 100, 100, 1.25, 1.25};
    Eigen::Matrix4d extrinsic = Eigen::Matrix4d::Identity();
    geometry::RGBDImage image;
    geometry::Image weights = FloatImage(kSize, kSize, 9.0f);
    geometry::Image multiplier = FloatImage(kSize, kSize, 3.0f);

    // Depth `depth` everywhere; pixel (1, 1) has weight `weight` and colour
    // `rgb`, every other pixel weight 9 and colour (7, 7, 7).
    ColumnScene(float depth, float weight, std::array<uint8_t, 3> rgb) {
        image.depth_ = FloatImage(kSize, kSize, depth);
        image.color_ = MakeImage(kSize, kSize, 3, 1);
        std::fill(image.color_.data_.begin(), image.color_.data_.end(), 7);
        SetRGB(image.color_, 1, 1, rgb);
        SetFloat(weights, 1, 1, weight);
        SetFloat(multiplier, 1, 1, 2.0f);
    }

    void SetDepth(std::array<float, 4> d00_d10_d01_d11) {
        SetFloat(image.depth_, 1, 1, d00_d10_d01_d11[0]);
        SetFloat(image.depth_, 2, 1, d00_d10_d01_d11[1]);
        SetFloat(image.depth_, 1, 2, d00_d10_d01_d11[2]);
        SetFloat(image.depth_, 2, 2, d00_d10_d01_d11[3]);
    }

    // Moves the principal point: the axis lands at (cx + 0.5, cy + 0.5).
    void SetPrincipalPoint(double cx, double cy) {
        intrinsic.SetIntrinsics(kSize, kSize, 100, 100, cx, cy);
    }
};

template <typename Volume>
Volume MakeColumnVolume(TSDFVolumeColorType type = TSDFVolumeColorType::RGB8) {
    return Volume(8.0, ColumnScene::kResolution, ColumnScene::kTrunc, type,
                  Eigen::Vector3d(-2.5, -2.5, -1.0));
}

// The two layouts: how each receives its weights and how its colour reads.
struct Compact {
    using Volume = UniformTSDFVolumeKZ;
    static constexpr bool kNearestPixelFallback = false;
    static constexpr bool kColourInDouble = false;
    // 100 + 101, 10 + 11 and 250 + 255 at equal weights, truncated.
    static std::array<double, 3> TwoFrameColor() { return {100, 10, 252}; }

    static const geometry::Image &Weights(const geometry::Image &weights) {
        return weights;
    }
};

struct Standard {
    using Volume = UniformTSDFVolume;
    static constexpr bool kNearestPixelFallback = true;
    static constexpr bool kColourInDouble = true;
    static std::array<double, 3> TwoFrameColor() { return {100.5, 10.5, 252.5}; }

    // The weights travel as the depth image of an RGB-D image whose colour
    // image is never read, whatever its format.
    static geometry::RGBDImage Weights(const geometry::Image &weights) {
        return geometry::RGBDImage(MakeImage(3, 2, 4, 2), weights);
    }
};

template <typename Layout>
class Fusion : public ::testing::Test {
public:
    using Volume = typename Layout::Volume;

    template <typename Scene>
    static void Fuse(Volume &volume, const Scene &s) {
        volume.FuseFrame(s.image, s.intrinsic, s.extrinsic, s.multiplier,
                         Layout::Weights(s.weights));
    }

    static auto Column(const Volume &volume, int z) {
        const int r = ColumnScene::kResolution;
        return Fields(volume.voxels_[(ColumnScene::kColumn * r +
                                      ColumnScene::kColumn) * r + z]);
    }

    // Every voxel outside column (2, 2) is still all zero.
    static bool RestUntouched(const Volume &volume) {
        const int r = ColumnScene::kResolution;
        const int column = (ColumnScene::kColumn * r + ColumnScene::kColumn) * r;
        for (int i = 0; i < int(volume.voxels_.size()); ++i) {
            if (i >= column && i < column + r) continue;
            for (double f : Fields(volume.voxels_[i]))
                if (f != 0.0) return false;
        }
        return true;
    }

    // The tsdf and weight of column (2, 2), z = 0..7, then its colour.
    static void ExpectColumn(const Volume &volume,
                             const std::array<float, 8> &tsdf,
                             const std::array<float, 8> &weight,
                             const std::array<std::array<double, 3>, 8> &color) {
        for (int z = 0; z < 8; ++z) {
            SCOPED_TRACE("z = " + std::to_string(z));
            const auto f = Column(volume, z);
            EXPECT_FLOAT_EQ(float(f[3]), tsdf[z]);
            EXPECT_EQ(float(f[4]), weight[z]);
            EXPECT_EQ(f[0], color[z][0]);
            EXPECT_EQ(f[1], color[z][1]);
            EXPECT_EQ(f[2], color[z][2]);
        }
        EXPECT_TRUE(RestUntouched(volume));
    }
};

using Layouts = ::testing::Types<Compact, Standard>;
TYPED_TEST_SUITE(Fusion, Layouts);

constexpr float kThird = 1.0f / 3.0f;

// First frame: depth 3.5, so sdf = 2 (3.5 - z). z = -0.5 is behind the
// camera; z = 0.5 and 1.5 are free space far in front (t capped at 1);
// z = 2.5, 3.5, 4.5 give t = 2/3, 0, -2/3; z = 5.5 and 6.5 lie beyond the
// truncation behind the surface. Second frame: depth 2.5 moves every t by
// -2/3 and drops z = 4.5. Colour is averaged only for RGB8.
TYPED_TEST(Fusion, ColumnAfterOneAndTwoFrames) {
    using Volume = typename TestFixture::Volume;
    const std::array<double, 3> c0 = {0, 0, 0}, c1 = {100, 10, 250};
    const auto c2 = TypeParam::TwoFrameColor();
    for (auto type : {TSDFVolumeColorType::RGB8, TSDFVolumeColorType::Gray32,
                      TSDFVolumeColorType::NoColor}) {
        SCOPED_TRACE(int(type));
        const bool rgb = type == TSDFVolumeColorType::RGB8;
        Volume volume = MakeColumnVolume<Volume>(type);

        TestFixture::Fuse(volume, ColumnScene(3.5f, 1.0f, {100, 10, 250}));
        const auto first = rgb ? c1 : c0;
        TestFixture::ExpectColumn(
                volume, {0, 1, 1, 2 * kThird, 0, -2 * kThird, 0, 0},
                {0, 1, 1, 1, 1, 1, 0, 0},
                {c0, first, first, first, first, first, c0, c0});

        TestFixture::Fuse(volume, ColumnScene(2.5f, 1.0f, {101, 11, 255}));
        const auto second = rgb ? c2 : c0;
        TestFixture::ExpectColumn(
                volume,
                {0, 1, (1 + 2 * kThird) / 2, kThird, -kThird, -2 * kThird, 0, 0},
                {0, 2, 2, 2, 2, 1, 0, 0},
                {c0, second, second, second, second, first, c0, c0});
    }
}

// Weight 0 adds nothing to a voxel never observed (which must not become
// 0/0), and leaves an observed voxel's weight, tsdf and colour as they were.
TYPED_TEST(Fusion, ZeroWeights) {
    using Volume = typename TestFixture::Volume;
    Volume volume = MakeColumnVolume<Volume>();
    TestFixture::Fuse(volume, ColumnScene(5.5f, 0.0f, {100, 10, 250}));
    EXPECT_TRUE(AllFields(volume.voxels_) ==
                AllFields(MakeColumnVolume<Volume>().voxels_));

    TestFixture::Fuse(volume, ColumnScene(3.5f, 1.0f, {100, 10, 250}));
    const auto observed = AllFields(volume.voxels_);
    // Depth 5.5 reaches z = 5.5 and 6.5, never observed before.
    TestFixture::Fuse(volume, ColumnScene(5.5f, 0.0f, {200, 200, 200}));
    EXPECT_TRUE(AllFields(volume.voxels_) == observed);
}

// The four depth samples of voxel z = 4.5 (pixels (1, 1), (2, 1), (1, 2),
// (2, 2)) against a = b = 0.75. Its tsdf is 2 (d - 4.5) / 3; NaN here means
// the voxel is left unobserved.
TYPED_TEST(Fusion, DepthSamples) {
    using Volume = typename TestFixture::Volume;
    const float kSkip = std::numeric_limits<float>::quiet_NaN();
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char *name;
        std::array<float, 4> d00_d10_d01_d11;
        float compact, standard;  // expected tsdf per layout
    };
    const Row rows[] = {
            // .25*3*.25 + .75*4*.25 + .25*5*.75 + .75*6*.75 = 5.25; a and b
            // swapped would give 4.75 or 4.25.
            {"bilinear", {3, 4, 5, 6}, 0.5f, 0.5f},
            // Only the standard layout falls back to pixel (1, 1) itself.
            {"right neighbour without depth", {5.25f, 0, 6, 6}, kSkip, 0.5f},
            {"NaN right neighbour", {5.25f, kNaN, 6, 6}, kSkip, 0.5f},
            {"negative lower right", {5.25f, 5.25f, 5.25f, -2}, kSkip, 0.5f},
            {"own pixel without depth", {0, 5.25f, 5.25f, 5.25f}, kSkip, kSkip},
            {"own pixel negative", {-1, 5.25f, 5.25f, 5.25f}, kSkip, kSkip},
            // sdf = 2 (3 - 4.5) = -sdf_trunc: not in front of the cut-off.
            {"exactly the truncation behind", {3, 3, 3, 3}, kSkip, kSkip},
            {"just inside the truncation", {3.25f, 3.25f, 3.25f, 3.25f},
             -2.5f / 3, -2.5f / 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ColumnScene scene(5.25f, 1.0f, {1, 2, 3});
        scene.SetDepth(row.d00_d10_d01_d11);
        Volume volume = MakeColumnVolume<Volume>();
        TestFixture::Fuse(volume, scene);
        const float expected = TypeParam::kNearestPixelFallback ? row.standard
                                                                : row.compact;
        const auto voxel = TestFixture::Column(volume, 5);
        if (std::isnan(expected)) {
            EXPECT_EQ(voxel[4], 0.0);
        } else {
            EXPECT_EQ(voxel[4], 1.0);
            EXPECT_FLOAT_EQ(float(voxel[3]), expected);
        }
    }
}

// The projection must stay at least 0.0001 inside the left and top border
// and below size - 1.0001, so that u + 1 and v + 1 are pixels. The axis
// lands at cx + 0.5: near 0 that sum is a multiple of 2^-25, so 3355 * 2^-25
// is the last value below 0.0001f and 3356 * 2^-25 the first above.
TYPED_TEST(Fusion, ProjectionBounds) {
    using Volume = typename TestFixture::Volume;
    const double ulp = std::ldexp(1.0, -25);
    const float u_max = 4.0f - 1.0001f;
    const double below_max = double(std::nextafter(u_max, 0.0f));
    struct Row {
        const char *name;
        double cx, cy;
        int first_column;  // depth only in this column and the next
        bool updated;
    };
    const Row rows[] = {
            {"u_f = 0.00009", -0.5 + 0.00009, 1.25, 0, false},
            {"u_f just below 0.0001", -0.5 + 3355 * ulp, 1.25, 0, false},
            {"u_f just above 0.0001", -0.5 + 3356 * ulp, 1.25, 0, true},
            {"u_f just below 4 - 1.0001", below_max - 0.5, 1.25, 2, true},
            {"u_f = 4 - 1.0001", double(u_max) - 0.5, 1.25, 2, false},
            {"v_f = 0.00009", 1.25, -0.5 + 0.00009, 1, false},
            {"v_f just below 4 - 1.0001", 1.25, below_max - 0.5, 1, true},
            {"v_f = 4 - 1.0001", 1.25, double(u_max) - 0.5, 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ColumnScene scene(0.0f, 1.0f, {1, 2, 3});
        scene.SetPrincipalPoint(row.cx, row.cy);
        for (int u = row.first_column; u <= row.first_column + 1; ++u)
            for (int v = 0; v < ColumnScene::kSize; ++v)
                SetFloat(scene.image.depth_, u, v, 4.5f);
        Volume volume = MakeColumnVolume<Volume>();
        TestFixture::Fuse(volume, scene);
        EXPECT_EQ(TestFixture::Column(volume, 5)[4] != 0.0, row.updated);
    }
}

// A tilted, textured plane seen by a 64 x 48 camera from a rotated pose,
// with holes in depth and zero weights here and there.
struct PlaneScene {
    camera::PinholeCameraIntrinsic intrinsic{64, 48, 60, 60, 31.7, 23.2};
    Eigen::Matrix4d extrinsic = Eigen::Matrix4d::Identity();
    geometry::RGBDImage image;
    geometry::Image weights = FloatImage(64, 48, 0);
    geometry::Image multiplier =
            *geometry::Image::CreateDepthToCameraDistanceMultiplierFloatImage(
                    intrinsic);

    explicit PlaneScene(double angle, float offset = 0.0f) {
        image.depth_ = FloatImage(64, 48, 0);
        image.color_ = MakeImage(64, 48, 3, 1);
        for (int v = 0; v < 48; ++v) {
            for (int u = 0; u < 64; ++u) {
                const bool hole = (u * 7 + v * 3) % 11 == 0;
                SetFloat(image.depth_, u, v,
                         hole ? 0.0f : 1.0f + offset + 0.004f * u + 0.003f * v);
                SetFloat(weights, u, v,
                         (u + v) % 9 == 0 ? 0.0f : 0.25f + 0.5f * ((u * v) % 4));
                SetRGB(image.color_, u, v,
                       {uint8_t(u * 4), uint8_t(v * 5), uint8_t((u + v) * 3)});
            }
        }
        extrinsic.topLeftCorner<3, 3>() =
                Eigen::AngleAxisd(angle, Eigen::Vector3d(0.2, 1, 0.1).normalized())
                        .toRotationMatrix();
        extrinsic.topRightCorner<3, 1>() = Eigen::Vector3d(0.02, -0.01, 0.03);
    }
};

template <typename Volume>
Volume MakePlaneVolume() {
    return Volume(1.0, 40, 0.05, TSDFVolumeColorType::RGB8,
                  Eigen::Vector3d(-0.5, -0.4, 0.6));
}

TYPED_TEST(Fusion, OneThreadAndManyThreadsAgree) {
    using Volume = typename TestFixture::Volume;
    const int default_threads = omp_get_max_threads();
    auto fuse_two_frames = [](int threads) {
        omp_set_num_threads(threads);
        Volume volume = MakePlaneVolume<Volume>();
        TestFixture::Fuse(volume, PlaneScene(0.05));
        TestFixture::Fuse(volume, PlaneScene(-0.08, 0.01f));
        return AllFields(volume.voxels_);
    };
    const auto one = fuse_two_frames(1);
    const auto many = fuse_two_frames(7);  // 40 slabs split unevenly
    omp_set_num_threads(default_threads);
    EXPECT_TRUE(one == many);
    const auto observed = std::count_if(one.begin(), one.end(),
                                        [](const auto &f) { return f[4] != 0; });
    EXPECT_GT(observed, 1000);
}

// With nesting enabled by the host, a grid fused inside a parallel region
// (the blocks of a scalable volume spread over the threads) must not fork a
// team of its own per block; on its own it still forks.
TEST(FusionThreads, GridLoopForksOnlyOutsideAParallelRegion) {
    const ColumnScene scene(3.0f, 1.0f, {10, 20, 30});
    std::vector<FusionPath> paths = {FusionPath::kScalar, FusionPath::kSse};
    if (FastestFusionPath() == FusionPath::kAvx2) paths.push_back(FusionPath::kAvx2);
    for (const FusionPath path : paths) {
        SCOPED_TRACE(int(path));
        const auto fuse = [&scene, path]() {
            std::vector<TeamVoxel> voxels(512);
            const GridFields<TeamVoxel> grid{voxels.data(), ColumnScene::kResolution,
                                             1.0, ColumnScene::kTrunc,
                                             Eigen::Vector3d(-2.5, -2.5, -1.0),
                                             TSDFVolumeColorType::RGB8};
            FuseWeightedFrame(grid, scene.image, scene.intrinsic, scene.extrinsic,
                              scene.multiplier,
                              reinterpret_cast<const float *>(scene.weights.data_.data()), path);
            std::vector<int> teams;
            for (const TeamVoxel &voxel : voxels) {
                if (voxel.weight != 0.0f) teams.push_back(voxel.team);
            }
            return teams;
        };
        const int threads = omp_get_max_threads();
        const int levels = omp_get_max_active_levels();
        omp_set_num_threads(4);
        omp_set_max_active_levels(2);
        const std::vector<int> alone = fuse();
        std::vector<int> nested[2];
#pragma omp parallel num_threads(2)
        nested[omp_get_thread_num()] = fuse();
        omp_set_max_active_levels(levels);
        omp_set_num_threads(threads);

        ASSERT_FALSE(alone.empty());
        EXPECT_EQ(alone, std::vector<int>(alone.size(), 4));
        for (const std::vector<int> &teams : nested) {
            EXPECT_EQ(teams, std::vector<int>(alone.size(), 1));
        }
    }
}

TYPED_TEST(Fusion, ResetEqualsANewVolume) {
    using Volume = typename TestFixture::Volume;
    Volume volume = MakePlaneVolume<Volume>();
    TestFixture::Fuse(volume, PlaneScene(0.05));
    ASSERT_TRUE(AnyObserved(volume.voxels_));
    volume.Reset();
    Volume fresh = MakePlaneVolume<Volume>();
    EXPECT_TRUE(AllFields(volume.voxels_) == AllFields(fresh.voxels_));
    EXPECT_EQ(volume.voxel_num_, 40 * 40 * 40);
    EXPECT_EQ(volume.resolution_, 40);
    EXPECT_EQ(volume.origin_, fresh.origin_);
    EXPECT_EQ(volume.voxel_length_, fresh.voxel_length_);

    TestFixture::Fuse(volume, PlaneScene(-0.08, 0.01f));
    TestFixture::Fuse(fresh, PlaneScene(-0.08, 0.01f));
    EXPECT_TRUE(AllFields(volume.voxels_) == AllFields(fresh.voxels_));
}

TYPED_TEST(Fusion, ConstructorRange) {
    using Volume = typename TestFixture::Volume;
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    const auto rgb = TSDFVolumeColorType::RGB8;
    struct Row {
        double length;
        int resolution;
        double sdf_trunc;
        TSDFVolumeColorType color_type;
        const char *argument;
    };
    const Row refused[] = {
            {1, -1, 0.1, rgb, "resolution"},
            {1, 1291, 0.1, rgb, "resolution"},
            {0, 8, 0.1, rgb, "length"},
            {-1, 8, 0.1, rgb, "length"},
            {kNaN, 8, 0.1, rgb, "length"},
            {kInf, 8, 0.1, rgb, "length"},
            {1, 8, -0.1, rgb, "sdf_trunc"},
            {1, 8, kNaN, rgb, "sdf_trunc"},
            {1, 8, kInf, rgb, "sdf_trunc"},
            {1, 8, 0.1, TSDFVolumeColorType(3), "color_type"},
            {1, 8, 0.1, TSDFVolumeColorType(-1), "color_type"},
    };
    const std::string class_name =
            std::is_same<Volume, UniformTSDFVolumeKZ>::value
                    ? "[UniformTSDFVolumeKZ]"
                    : "[UniformTSDFVolume]";
    for (const Row &row : refused) {
        SCOPED_TRACE(row.argument);
        try {
            Volume(row.length, row.resolution, row.sdf_trunc, row.color_type);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument &e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(class_name), std::string::npos) << message;
            EXPECT_NE(message.find(row.argument), std::string::npos) << message;
        }
    }

    // An empty grid and a zero truncation are fine.
    Volume empty(1.0, 0, 0.0, rgb);
    EXPECT_EQ(empty.voxel_num_, 0);
    EXPECT_TRUE(empty.voxels_.empty());
    TestFixture::Fuse(empty, PlaneScene(0.05));
    EXPECT_TRUE(empty.voxels_.empty());
}

// A weight too small to move the single-precision weight sum (1 + 1e-8 is
// 1 in float) still enters the standard layout's double-precision colour
// sum: 100 becomes 100 + 100e-8, and 255 would exceed 255 but is clamped.
// The compact layout averages in float, where nothing moves.
TYPED_TEST(Fusion, TinyWeightAgainstTheColourClamp) {
    using Volume = typename TestFixture::Volume;
    const float tiny = 1e-8f;
    Volume volume = MakeColumnVolume<Volume>();
    TestFixture::Fuse(volume, ColumnScene(3.5f, 1.0f, {255, 100, 0}));
    TestFixture::Fuse(volume, ColumnScene(3.5f, tiny, {255, 100, 0}));
    const auto voxel = TestFixture::Column(volume, 3);
    EXPECT_EQ(voxel[4], 1.0);
    EXPECT_EQ(voxel[0], 255.0);
    EXPECT_EQ(voxel[1], TypeParam::kColourInDouble
                                ? 100.0 + 100.0 * double(tiny)
                                : 100.0);
    EXPECT_EQ(voxel[2], 0.0);
}

TEST(UniformTSDFVolume, CopyIsIndependent) {
    UniformTSDFVolume volume = MakePlaneVolume<UniformTSDFVolume>();
    Fusion<Standard>::Fuse(volume, PlaneScene(0.05));
    UniformTSDFVolume copy(volume);
    const auto at_copy = AllFields(volume.voxels_);
    EXPECT_TRUE(AllFields(copy.voxels_) == at_copy);
    EXPECT_EQ(copy.origin_, volume.origin_);
    EXPECT_EQ(copy.resolution_, volume.resolution_);
    EXPECT_EQ(copy.voxel_num_, volume.voxel_num_);
    EXPECT_EQ(copy.voxel_length_, volume.voxel_length_);
    EXPECT_EQ(copy.color_type_, volume.color_type_);

    const PlaneScene later(-0.08, 0.01f);
    Fusion<Standard>::Fuse(volume, later);
    EXPECT_TRUE(AllFields(copy.voxels_) == at_copy);
    const auto volume_after = AllFields(volume.voxels_);
    ASSERT_FALSE(volume_after == at_copy);

    Fusion<Standard>::Fuse(copy, PlaneScene(0.2, -0.02f));
    copy.Reset();
    EXPECT_TRUE(AllFields(volume.voxels_) == volume_after);
}

// Integrate is the checks plus the fusion with the library's multiplier of
// the frame's intrinsic, built anew on every call.
TEST(UniformTSDFVolume, IntegrateFusesWithTheIntrinsicsMultiplier) {
    const PlaneScene scene(0.05);
    UniformTSDFVolume integrated = MakePlaneVolume<UniformTSDFVolume>();
    UniformTSDFVolume fused = MakePlaneVolume<UniformTSDFVolume>();
    const geometry::RGBDImage weights(geometry::Image(), scene.weights);
    for (int i = 0; i < 2; ++i) {
        integrated.Integrate(scene.image, scene.intrinsic, scene.extrinsic,
                             weights);
        fused.FuseFrame(scene.image, scene.intrinsic, scene.extrinsic,
                        scene.multiplier, weights);
    }
    EXPECT_TRUE(AllFields(integrated.voxels_) == AllFields(fused.voxels_));
    EXPECT_TRUE(AnyObserved(integrated.voxels_));

    // An empty volume still checks its frames.
    UniformTSDFVolume empty(1.0, 0, 0.05, TSDFVolumeColorType::RGB8);
    empty.Integrate(scene.image, scene.intrinsic, scene.extrinsic, weights);
    geometry::RGBDImage bad = scene.image;
    bad.depth_ = MakeImage(64, 48, 1, 2);
    EXPECT_THROW(empty.Integrate(bad, scene.intrinsic, scene.extrinsic, weights),
                 std::runtime_error);
}

// A resolution written after construction is walked only as far as the
// array that was built; below it, the grid is addressed with the new value.
TEST(UniformTSDFVolume, WrittenResolutionNeverLeavesTheArray) {
    const PlaneScene scene(0.05);
    struct Row {
        int written;
        size_t array_size;
        int walked;
    };
    const Row rows[] = {{40, 64000, 40}, {50, 64000, 40}, {20, 64000, 20},
                        {0, 64000, 0},   {-5, 64000, 0},  {40, 100, 4},
                        {40, 0, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.written) + " over " +
                     std::to_string(row.array_size));
        UniformTSDFVolume volume = MakePlaneVolume<UniformTSDFVolume>();
        volume.voxels_.resize(row.array_size);
        volume.resolution_ = row.written;
        EXPECT_EQ(volume.Fields().resolution, row.walked);
        Fusion<Standard>::Fuse(volume, scene);

        // The walked part fuses like a volume built at that resolution with
        // the same voxel length (1 / 40); the rest stays as it was.
        const int r = row.walked;
        UniformTSDFVolume reference(r > 0 ? r / 40.0 : 1.0, r, 0.05,
                                    TSDFVolumeColorType::RGB8, volume.origin_);
        Fusion<Standard>::Fuse(reference, scene);
        if (r >= 20) {
            EXPECT_TRUE(AnyObserved(reference.voxels_));
        }
        auto expected = AllFields(reference.voxels_);
        expected.resize(row.array_size);
        EXPECT_TRUE(AllFields(volume.voxels_) == expected);
    }
}

// The vector paths (4 and 8 lanes) and the scalar path write the same bits
// into every voxel. The frames hold what the lanes must each handle on
// their own: NaN, infinite, zero, negative and tiny depths, zero and NaN
// weights, voxels behind the camera and outside the image, a column length
// that no lane count divides, and a tilted pose so that every lane has its
// own pixel. Three frames in a row meet observed voxels too.
template <typename Voxel>
void ExpectPathsAgree(TSDFVolumeColorType type) {
    const int width = 23, height = 17, resolution = 13;
    const camera::PinholeCameraIntrinsic intrinsic(width, height, 12.0, 11.0, 11.3, 7.9);
    const auto multiplier =
            geometry::Image::CreateDepthToCameraDistanceMultiplierFloatImage(intrinsic);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              0.0f, -0.0f, -1.5f, 1e-30f};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Each fuses with the intrinsic and multiplier above, not fields of its own.
    std::vector<Frame> frames(3);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        Frame &frame = frames[f];
        frame.image.depth_ = FloatImage(width, height, 0.0f);
        frame.weights = FloatImage(width, height, 0.0f);
        frame.image.color_ = type == TSDFVolumeColorType::RGB8
                                     ? MakeImage(width, height, 3, 1)
                                     : MakeImage(width, height, 1, 4);
        for (uint8_t &byte : frame.image.color_.data_) byte = uint8_t(random());
        float *depth = Floats(frame.image.depth_);
        float *weight = Floats(frame.weights);
        for (int i = 0; i < width * height; ++i) {
            const float draw = unit(random);
            depth[i] = draw < 0.15f ? specials[random() % 7] : 0.6f + 0.8f * unit(random);
            weight[i] = draw > 0.8f ? 0.0f : draw > 0.78f ? specials[0] : 2.0f * unit(random);
        }
        const Eigen::Vector3d axis = Eigen::Vector3d(0.3, -1.0, 0.2 * f).normalized();
        frame.extrinsic.setIdentity();
        frame.extrinsic.template topLeftCorner<3, 3>() =
                Eigen::AngleAxisd(0.15 + 0.1 * f, axis).toRotationMatrix();
        frame.extrinsic(2, 3) = 0.05 * f;
    }
    const auto fuse = [&](FusionPath path) {
        std::vector<Voxel> voxels(resolution * resolution * resolution);
        for (const Frame &frame : frames) {
            const GridFields<Voxel> grid{voxels.data(), resolution, 0.13, 0.21,
                                         Eigen::Vector3d(-0.7, -0.6, -0.2), type};
            FuseWeightedFrame(grid, frame.image, intrinsic, frame.extrinsic, *multiplier,
                              reinterpret_cast<const float *>(frame.weights.data_.data()),
                              path);
        }
        return voxels;
    };
    const auto scalar = fuse(FusionPath::kScalar);
    std::vector<FusionPath> paths = {FusionPath::kSse};
    if (FastestFusionPath() == FusionPath::kAvx2) paths.push_back(FusionPath::kAvx2);
    for (FusionPath path : paths) {
        const auto lanes = fuse(path);
        int observed = 0;
        for (std::size_t v = 0; v < scalar.size(); ++v) {
            const Voxel &a = scalar[v], &b = lanes[v];
            observed += a.weight != 0.0f;
            // Bit for bit, NaN included (widening a float keeps its bits apart).
            const auto fields_a = Fields(a), fields_b = Fields(b);
            ASSERT_EQ(std::memcmp(fields_a.data(), fields_b.data(), sizeof(fields_a)), 0)
                    << "voxel " << v << ": tsdf " << a.tsdf << " " << b.tsdf << ", weight "
                    << a.weight << " " << b.weight;
        }
        // Enough of the grid is seen that the comparison means something.
        EXPECT_GT(observed, 300) << static_cast<int>(path);
    }
}

TEST(FusionPaths, VectorPathsWriteTheScalarPathsBits) {
    for (TSDFVolumeColorType type : {TSDFVolumeColorType::RGB8, TSDFVolumeColorType::Gray32,
                                     TSDFVolumeColorType::NoColor}) {
        SCOPED_TRACE(static_cast<int>(type));
        ExpectPathsAgree<CompactTSDFVoxel>(type);
        ExpectPathsAgree<IndexedTSDFVoxel>(type);
    }
}

}  // namespace
