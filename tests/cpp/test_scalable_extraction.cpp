#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <open3d/geometry/KDTreeFlann.h>

#include "FusedSceneChecks.h"
#include "integration/volumes/ScalableTSDFVolume.h"

using namespace open3d;
using namespace open3d::integration;

namespace {

// Voxel length 0.25 and 4 voxels per block edge: blocks of length 1.
ScalableTSDFVolume MakeVolume(TSDFVolumeColorType type = TSDFVolumeColorType::NoColor) {
    return ScalableTSDFVolume(0.25, 0.1, type, 4, 4);
}

std::shared_ptr<UniformTSDFVolume> AddBlock(ScalableTSDFVolume &volume,
                                            const Eigen::Vector3i &index) {
    const double length = volume.volume_unit_length_;
    auto block = std::make_shared<UniformTSDFVolume>(
            length, volume.volume_unit_resolution_, volume.sdf_trunc_,
            volume.color_type_, index.cast<double>() * length);
    volume.volume_units_.Put(index, block);
    return block;
}

IndexedTSDFVoxel &VoxelAt(UniformTSDFVolume &block, const Eigen::Vector3i &v) {
    const int r = block.resolution_;
    return block.voxels_[(v(0) * r + v(1)) * r + v(2)];
}

void SetVoxel(UniformTSDFVolume &block,
              const Eigen::Vector3i &v,
              float tsdf,
              const Eigen::Vector3d &color = Eigen::Vector3d::Zero()) {
    IndexedTSDFVoxel &voxel = VoxelAt(block, v);
    voxel.tsdf = tsdf;
    voxel.weight = 1.0f;
    voxel.color = color;
}

/// Blocks 0..n-1 on every axis, every voxel observed with tsdf = field of
/// its global voxel index.
template <typename Field>
void FillBlocks(ScalableTSDFVolume &volume, int n, const Field &field) {
    const int r = volume.volume_unit_resolution_;
    for (int bx = 0; bx < n; ++bx)
        for (int by = 0; by < n; ++by)
            for (int bz = 0; bz < n; ++bz) {
                const Eigen::Vector3i index(bx, by, bz);
                auto block = AddBlock(volume, index);
                for (int x = 0; x < r; ++x)
                    for (int y = 0; y < r; ++y)
                        for (int z = 0; z < r; ++z) {
                            const Eigen::Vector3i v(x, y, z);
                            SetVoxel(*block, v, float(field(index * r + v)));
                        }
            }
}

}  // namespace

TEST(ScalableExtraction, VolumeWithoutBlocksGivesEmptyOutputs) {
    ScalableTSDFVolume volume = MakeVolume(TSDFVolumeColorType::RGB8);
    EXPECT_TRUE(volume.ExtractPointCloud()->IsEmpty());
    EXPECT_TRUE(volume.ExtractVoxelPointCloud()->IsEmpty());
    EXPECT_EQ(volume.SampleTSDF(Eigen::Vector3d(0.5, 0.5, 0.5)), 0.0);
    // An entry without a block counts as absent.
    volume.volume_units_.Put(Eigen::Vector3i(0, 0, 0), nullptr);
    EXPECT_TRUE(volume.ExtractPointCloud()->IsEmpty());
    EXPECT_TRUE(volume.ExtractVoxelPointCloud()->IsEmpty());
    EXPECT_EQ(volume.SampleTSDF(Eigen::Vector3d(0.5, 0.5, 0.5)), 0.0);
    // So does a block too small for the volume's resolution: its records
    // are never addressed.
    auto small = std::make_shared<UniformTSDFVolume>(
            1.0, 2, 0.1, TSDFVolumeColorType::RGB8, Eigen::Vector3d::Zero());
    small->voxels_[0] = IndexedTSDFVoxel{{0, 0, 0}, {0, 0, 0}, 0.5f, 1.0f};
    small->voxels_[1] = IndexedTSDFVoxel{{0, 0, 0}, {0, 0, 0}, -0.5f, 1.0f};
    volume.volume_units_.Put(Eigen::Vector3i(0, 0, 0), small);
    EXPECT_TRUE(volume.ExtractPointCloud()->IsEmpty());
    EXPECT_EQ(volume.SampleTSDF(Eigen::Vector3d(0.125, 0.125, 0.25)), 0.0);
}

// Voxel 3 of block 0 (tsdf 0.5) and voxel 0 of the next block on one axis
// (tsdf -0.5): the point lies on the border, 1.0 on that axis and 0.125 on
// the others, where the sample is 0.
TEST(ScalableExtraction, CrossingAcrossABlockBorder) {
    enum Neighbour { kPresent, kMissing, kEntryWithoutBlock };
    for (int axis = 0; axis < 3; ++axis) {
        for (Neighbour neighbour : {kPresent, kMissing, kEntryWithoutBlock}) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " neighbour "
                                            << neighbour);
            ScalableTSDFVolume volume = MakeVolume();
            const Eigen::Vector3i next = Eigen::Vector3i::Unit(axis);
            auto block = AddBlock(volume, Eigen::Vector3i::Zero());
            SetVoxel(*block, 3 * next, 0.5f);
            if (neighbour == kPresent) {
                SetVoxel(*AddBlock(volume, next), Eigen::Vector3i::Zero(), -0.5f);
            } else if (neighbour == kEntryWithoutBlock) {
                volume.volume_units_.Put(next, nullptr);
            }
            auto cloud = volume.ExtractPointCloud();
            if (neighbour != kPresent) {
                EXPECT_TRUE(cloud->IsEmpty());
                continue;
            }
            ASSERT_EQ(cloud->points_.size(), 1u);
            Eigen::Vector3d expected(0.125, 0.125, 0.125);
            expected(axis) = 1.0;
            EXPECT_EQ(cloud->points_[0], expected);
            EXPECT_EQ(volume.SampleTSDF(expected), 0.0);
            ASSERT_EQ(cloud->normals_.size(), 1u);
            EXPECT_LT((cloud->normals_[0] + Eigen::Vector3d::Unit(axis)).norm(), 1e-12);
            EXPECT_TRUE(cloud->colors_.empty());
        }
    }
}

TEST(ScalableExtraction, CrossingRulesInsideABlock) {
    struct Case {
        float f0;
        float f1;
        bool crossing;
        double fraction;
    };
    const Case cases[] = {
            {0.25f, -0.75f, true, 0.25},
            {-0.98f, 0.5f, true, double(0.98f) / double(0.98f + 0.5f)},
            {0.98f, -0.5f, false, 0.0},
            {0.0f, -0.5f, false, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.f0 << " " << c.f1);
        ScalableTSDFVolume volume = MakeVolume();
        auto block = AddBlock(volume, Eigen::Vector3i(-1, 2, 0));
        SetVoxel(*block, {1, 2, 0}, c.f0);
        SetVoxel(*block, {1, 2, 1}, c.f1);
        auto cloud = volume.ExtractPointCloud();
        ASSERT_EQ(cloud->points_.size(), c.crossing ? 1u : 0u);
        if (!c.crossing) continue;
        const Eigen::Vector3d expected(-1.0 + 0.375, 2.0 + 0.625,
                                       0.125 + c.fraction * 0.25);
        EXPECT_LT((cloud->points_[0] - expected).norm(), 1e-12);
    }
}

TEST(ScalableExtraction, PointColoursAreSinglePrecision) {
    const float f0 = 0.3f, f1 = -0.7f;
    const Eigen::Vector3d c0(34.3, 17.1, 250.9), c1(216.1, 33.3, 3.5);
    const float r0 = f0, r1 = -f1, s = r0 + r1;
    Eigen::Vector3d single, rgb_single;
    for (int k = 0; k < 3; ++k) {
        const float mix = (float(c0(k)) * r1 + float(c1(k)) * r0) / s;
        single(k) = mix;
        rgb_single(k) = mix / 255.0f;
    }
    // The fixture tells single precision from double on the same narrowed
    // colours.
    const double mix_twice =
            (double(float(c0(0))) * r1 + double(float(c1(0))) * r0) / double(s);
    ASSERT_NE(single(0), double(float(mix_twice)));
    ASSERT_NE(rgb_single(0), double(float(mix_twice / 255.0)));
    struct Case {
        TSDFVolumeColorType type;
        bool colored;
        Eigen::Vector3d expected;
    };
    const Case cases[] = {
            {TSDFVolumeColorType::NoColor, false, {}},
            {TSDFVolumeColorType::RGB8, true, rgb_single},
            {TSDFVolumeColorType::Gray32, true, single},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        ScalableTSDFVolume volume = MakeVolume(c.type);
        auto block = AddBlock(volume, Eigen::Vector3i::Zero());
        SetVoxel(*block, {0, 1, 2}, f0, c0);
        SetVoxel(*block, {1, 1, 2}, f1, c1);
        auto cloud = volume.ExtractPointCloud();
        ASSERT_EQ(cloud->points_.size(), 1u);
        ASSERT_EQ(cloud->colors_.size(), c.colored ? 1u : 0u);
        if (c.colored) {
            EXPECT_EQ(cloud->colors_[0], c.expected);
        }
    }
}

TEST(ScalableExtraction, SampleTSDFAcrossBlocks) {
    // A linear field over 2 x 2 x 2 blocks, reproduced by the samples
    // wherever all eight corners exist, whichever blocks they come from.
    ScalableTSDFVolume volume = MakeVolume();
    auto field = [](const Eigen::Vector3d &g) {
        return 0.1 * g(0) - 0.05 * g(1) + 0.02 * g(2);
    };
    FillBlocks(volume, 2, [&](const Eigen::Vector3i &v) {
        return field(v.cast<double>());
    });
    std::mt19937 random(7);
    std::uniform_real_distribution<double> inside(0.0, 6.999);
    for (int i = 0; i < 200; ++i) {
        const Eigen::Vector3d g(inside(random), inside(random), inside(random));
        const Eigen::Vector3d p = (g.array() + 0.5).matrix() * 0.25;
        ASSERT_NEAR(volume.SampleTSDF(p), field(g), 1e-6) << g.transpose();
        const Eigen::Vector3d n = volume.EstimateNormal(p);
        if ((g.array() > 0.99).all() && (g.array() < 5.999).all()) {
            ASSERT_LT((n - Eigen::Vector3d(0.1, -0.05, 0.02).normalized()).norm(), 1e-5)
                    << g.transpose();
        }
    }
    // Corners in an absent block count 0: half way between the last
    // centre of block 1 and the next one on x.
    EXPECT_NEAR(volume.SampleTSDF(Eigen::Vector3d(2.0, 0.125, 0.125)),
                0.5 * field(Eigen::Vector3d(7, 0, 0)), 1e-6);
    // The sample's own block decides: below the lowest centres it is the
    // absent block -1, so the sample is 0 though block 0 holds its corners.
    EXPECT_EQ(volume.SampleTSDF(Eigen::Vector3d(0.1, 0.5, 0.5)), 0.0);
    // Points without a block coordinate are empty space.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(volume.SampleTSDF(Eigen::Vector3d(inf, 0.5, 0.5)), 0.0);
    EXPECT_EQ(volume.SampleTSDF(Eigen::Vector3d(0.5, std::nan(""), 0.5)), 0.0);
    EXPECT_EQ(volume.SampleTSDF(Eigen::Vector3d(0.5, 0.5, 1e12)), 0.0);
    // Where rounding puts a point just below the first centres of its own
    // block, the cell is clamped to the block: voxel length 0.1, 3 voxels a
    // block, so x = 3.35 lies in block 11 at g = -4.4e-15.
    ScalableTSDFVolume fine(0.1, 0.1, TSDFVolumeColorType::NoColor, 3, 4);
    auto block = AddBlock(fine, Eigen::Vector3i(11, 0, 0));
    SetVoxel(*block, {0, 1, 1}, 0.5f);
    EXPECT_NEAR(fine.SampleTSDF(Eigen::Vector3d(3.35, 0.15, 0.15)), 0.5, 1e-12);
    // No gradient where every sample is 0.
    EXPECT_EQ(volume.EstimateNormal(Eigen::Vector3d(-5.0, 0.5, 0.5)),
              Eigen::Vector3d::Zero());
}

// A plane through the corner that four blocks share: the cloud continues
// across the borders and holds every point of the dense volume with the
// same field, at the same place and with the same normal.
TEST(ScalableExtraction, PlaneAcrossBlocksMatchesTheDenseVolume) {
    const Eigen::Vector3d normal = Eigen::Vector3d(1.0, 2.0, 3.0).normalized();
    const double offset = normal.dot(Eigen::Vector3d(1.0, 1.0, 1.0));
    auto field = [&](const Eigen::Vector3i &v) {
        const Eigen::Vector3d centre = (v.cast<double>().array() + 0.5).matrix() * 0.25;
        return (normal.dot(centre) - offset);
    };
    ScalableTSDFVolume volume = MakeVolume();
    FillBlocks(volume, 2, field);
    UniformTSDFVolume dense(2.0, 8, 0.1, TSDFVolumeColorType::NoColor);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y)
            for (int z = 0; z < 8; ++z) {
                IndexedTSDFVoxel &voxel = dense.voxels_[(x * 8 + y) * 8 + z];
                voxel.tsdf = float(field(Eigen::Vector3i(x, y, z)));
                voxel.weight = 1.0f;
            }

    auto cloud = volume.ExtractPointCloud();
    auto dense_cloud = dense.ExtractPointCloud();
    ASSERT_FALSE(dense_cloud->IsEmpty());
    ASSERT_EQ(cloud->normals_.size(), cloud->points_.size());
    int on_borders = 0;
    for (const Eigen::Vector3d &p : cloud->points_) {
        ASSERT_NEAR(normal.dot(p) - offset, 0.0, 1e-6) << p.transpose();
        // Crossings between voxel 3 and voxel 4 lie between 0.875 and 1.125.
        if (((p.array() - 1.0).abs() < 0.125).any()) ++on_borders;
    }
    EXPECT_GT(on_borders, 0);
    for (size_t i = 0; i < dense_cloud->points_.size(); ++i) {
        size_t match = cloud->points_.size();
        for (size_t j = 0; j < cloud->points_.size(); ++j) {
            if ((cloud->points_[j] - dense_cloud->points_[i]).norm() < 1e-12) match = j;
        }
        ASSERT_LT(match, cloud->points_.size()) << dense_cloud->points_[i].transpose();
        EXPECT_LT((cloud->normals_[match] - dense_cloud->normals_[i]).norm(), 1e-9);
        EXPECT_LT((cloud->normals_[match] - normal).norm(), 1e-6);
    }
}

TEST(ScalableExtraction, VoxelPointCloudConcatenatesTheBlocks) {
    ScalableTSDFVolume volume = MakeVolume(TSDFVolumeColorType::RGB8);
    auto a = AddBlock(volume, Eigen::Vector3i(0, 0, 0));
    auto b = AddBlock(volume, Eigen::Vector3i(-1, 0, 2));
    volume.volume_units_.Put(Eigen::Vector3i(5, 5, 5), nullptr);
    SetVoxel(*a, {0, 0, 0}, 0.0f, Eigen::Vector3d(255, 255, 255));
    SetVoxel(*a, {3, 3, 3}, 0.98f);  // not valid
    SetVoxel(*b, {1, 0, 0}, -0.5f);
    SetVoxel(*b, {2, 0, 0}, 0.5f);
    auto cloud = volume.ExtractVoxelPointCloud();
    ASSERT_EQ(cloud->points_.size(), 3u);
    ASSERT_EQ(cloud->colors_.size(), 3u);
    EXPECT_TRUE(cloud->normals_.empty());
    // Each block's points stay together, in the block's own order.
    struct Expected {
        Eigen::Vector3d point;
        double grey;
    };
    const std::vector<Expected> of_a = {{{0.125, 0.125, 0.125}, 0.5}};
    const std::vector<Expected> of_b = {{{-0.625, 0.125, 2.125}, 0.25},
                                        {{-0.375, 0.125, 2.125}, 0.75}};
    const bool a_first = cloud->points_[0] == of_a[0].point;
    std::vector<Expected> expected = a_first ? of_a : of_b;
    const auto &rest = a_first ? of_b : of_a;
    expected.insert(expected.end(), rest.begin(), rest.end());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_LT((cloud->points_[i] - expected[i].point).norm(), 1e-12) << i;
        EXPECT_EQ(cloud->colors_[i], Eigen::Vector3d::Constant(expected[i].grey)) << i;
    }
}

namespace {

/// True when every point of `subset` has a point of `set` within `tolerance`.
void ExpectContained(const std::vector<Eigen::Vector3d> &subset,
                     const std::vector<Eigen::Vector3d> &set,
                     double tolerance) {
    geometry::PointCloud cloud(set);
    geometry::KDTreeFlann tree(cloud);
    std::vector<int> index(1);
    std::vector<double> distance2(1);
    for (const Eigen::Vector3d &p : subset) {
        ASSERT_EQ(tree.SearchKNN(p, 1, index, distance2), 1);
        ASSERT_LT(std::sqrt(distance2[0]), tolerance) << p.transpose();
    }
}

}  // namespace

// One frame of a plane and of a sphere, fused into blocks of 16 voxels: the
// surfaces cross many block borders. A dense volume fused from the same
// frame on the same voxel lattice has no borders, so every point and every
// vertex it yields must be in the scalable volume's output too.
TEST(ScalableExtraction, FusedPlaneAndSphereAcrossBlocks) {
    fused_scene::ForEachFusedFrame([](const support::Scene &scene, TSDFVolumeColorType type,
                                       const support::Frame &frame) {
        const Eigen::Matrix4d identity = Eigen::Matrix4d::Identity();
        ScalableTSDFVolume volume(0.02, 0.06, type, 16, 4);
        const auto weights = support::AsStandardWeights(frame.weights);
        volume.Integrate(frame.image, frame.intrinsic, identity, weights);
        ASSERT_GT(volume.volume_units_.Size(), 8u);
        // Block length 0.32: the dense volume starts on a block corner.
        UniformTSDFVolume dense(1.28, 64, 0.06, type, Eigen::Vector3d(-0.64, -0.64, 0.64));
        dense.Integrate(frame.image, frame.intrinsic, identity, weights);

        auto cloud = volume.ExtractPointCloud();
        ASSERT_EQ(cloud->normals_.size(), cloud->points_.size());
        fused_scene::ExpectOnSurface(scene, 0.02, type, cloud->points_, cloud->normals_,
                                     cloud->colors_);
        ExpectContained(dense.ExtractPointCloud()->points_, cloud->points_, 1e-5);

        auto mesh = volume.ExtractTriangleMesh();
        fused_scene::ExpectOnSurface(scene, 0.02, type, mesh->vertices_, {},
                                     mesh->vertex_colors_);
        ExpectContained(dense.ExtractTriangleMesh()->vertices_, mesh->vertices_, 1e-5);
        // Vertices on block borders are shared, never repeated.
        std::vector<Eigen::Vector3d> sorted = mesh->vertices_;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Eigen::Vector3d &a, const Eigen::Vector3d &b) {
                      return std::lexicographical_compare(a.data(), a.data() + 3,
                                                          b.data(), b.data() + 3);
                  });
        for (size_t i = 1; i < sorted.size(); ++i) {
            ASSERT_GT((sorted[i] - sorted[i - 1]).norm(), 1e-9) << sorted[i].transpose();
        }
    });
}
