/*
 * Checks what a UniformTSDFVolume extracts from voxels written straight into its voxels_ array:
 * the surface point cloud with normals and colours, the voxel point cloud, the voxel grid, and the
 * SampleTSDF and EstimateNormal queries. The helpers index voxels with x outermost and z
 * innermost, set tsdf, weight and colour together, and give voxel centres relative to the origin,
 * which tests add to the origin to get world positions. Most tests build a fresh volume for each
 * case, so no case sees another's voxels. The last test instead integrates frames from
 * FusedSceneChecks and checks the extracted points and mesh vertices against the known scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "FusedSceneChecks.h"
#include "integration/volumes/UniformTSDFVolume.h"

using namespace open3d;
using namespace open3d::integration;

namespace {

// A double NaN, used as a query coordinate to check that SampleTSDF hands back NaN rather than 0.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns a reference into voxels_ with x outermost: in a resolution 6 volume, voxel (2, 3, 4)
// sits at (2 * 6 + 3) * 6 + 4 = 94. There is no range check, so callers keep every index in 0 ..
// resolution - 1.
IndexedTSDFVoxel &VoxelAt(UniformTSDFVolume &volume, int x, int y, int z) {
    const int r = volume.resolution_;
    return volume.voxels_[(x * r + y) * r + z];
}

// Writes all three fields at once, so a voxel set with the default weight 1 counts as observed and
// gets a black colour unless one is given.
void SetVoxel(UniformTSDFVolume &volume,
              const Eigen::Vector3i &v,
              float tsdf,
              float weight = 1.0f,
              const Eigen::Vector3d &color = Eigen::Vector3d::Zero()) {
    IndexedTSDFVoxel &voxel = VoxelAt(volume, v(0), v(1), v(2));
    voxel.tsdf = tsdf;
    voxel.weight = weight;
    voxel.color = color;
}

// Centre of voxel v relative to the volume origin: with voxel length 0.2, voxel (3, 0, 0) has its
// centre at (0.7, 0.1, 0.1).
Eigen::Vector3d LocalCentre(const UniformTSDFVolume &volume,
                            const Eigen::Vector3i &v) {
    const double vl = volume.voxel_length_;
    return Eigen::Vector3d(v(0) * vl + vl * 0.5, v(1) * vl + vl * 0.5,
                           v(2) * vl + vl * 0.5);
}

/// Fills every voxel with the plane's signed distance in voxel lengths,
/// scaled by 1/4 so that a band of about four voxels on each side is valid.
void FillPlaneField(UniformTSDFVolume &volume,
                    const Eigen::Vector3d &normal,
                    double offset) {
    const int r = volume.resolution_;
    for (int x = 0; x < r; ++x)
        for (int y = 0; y < r; ++y)
            for (int z = 0; z < r; ++z) {
                const Eigen::Vector3d c =
                        LocalCentre(volume, Eigen::Vector3i(x, y, z));
                // With the division by 4 below, a voxel stays under the 0.98 tsdf bound only while
                // its centre is closer than 3.92 voxel lengths to the plane.
                const double d = (normal.dot(c) - offset) / volume.voxel_length_;
                SetVoxel(volume, Eigen::Vector3i(x, y, z), float(d / 4.0));
            }
}

}  // namespace

// Even with nothing observed, the voxel grid keeps the volume's geometry: voxel size is length
// over resolution (1 / 6 here) and the origin is passed through unchanged.
TEST(UniformExtraction, UnobservedVolumeGivesEmptyOutputs) {
    const Eigen::Vector3d origin(1.0, -2.0, 0.5);
    UniformTSDFVolume volume(1.0, 6, 0.1, TSDFVolumeColorType::RGB8, origin);
    // Stored tsdf values without weight are never observed surface.
    SetVoxel(volume, {2, 2, 2}, 0.5f, 0.0f);
    // This pair would be a crossing along x inside the inner slabs if it were weighted, so it also
    // shows that zero weight suppresses surface points, not only voxel outputs.
    SetVoxel(volume, {3, 2, 2}, -0.5f, 0.0f);
    EXPECT_TRUE(volume.ExtractPointCloud()->IsEmpty());
    auto voxel_cloud = volume.ExtractVoxelPointCloud();
    EXPECT_TRUE(voxel_cloud->points_.empty());
    EXPECT_TRUE(voxel_cloud->colors_.empty());
    auto grid = volume.ExtractVoxelGrid();
    EXPECT_TRUE(grid->voxels_.empty());
    EXPECT_DOUBLE_EQ(grid->voxel_size_, 1.0 / 6);
    EXPECT_EQ(grid->origin_, origin);
}

// The one valid-voxel test, as the voxel outputs see it on a single voxel
// (resolution 1: the point cloud is always empty, the voxel outputs hold at
// most one entry).
TEST(UniformExtraction, ValidVoxelBounds) {
    struct Case {
        float tsdf;
        float weight;
        bool valid;
    };
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    // The rows pin the valid range to tsdf in [-0.98, 0.98): 0.98 is out and the next float
    // towards zero is in, while -0.98 is in and the next float below it is out. A NaN tsdf fails
    // the bound. Weight only has to differ from zero: both signed zeros are out, while -1 and NaN
    // are in.
    const Case cases[] = {
            {0.98f, 1.0f, false},
            {std::nextafter(0.98f, 0.0f), 1.0f, true},
            {-0.98f, 1.0f, true},
            {std::nextafter(-0.98f, -1.0f), 1.0f, false},
            {0.0f, 1.0f, true},
            {0.5f, 0.0f, false},
            {0.5f, -0.0f, false},
            {0.5f, -1.0f, true},
            {0.5f, nanf, true},
            {nanf, 1.0f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "tsdf " << c.tsdf << " weight " << c.weight);
        UniformTSDFVolume volume(0.5, 1, 0.1, TSDFVolumeColorType::NoColor);
        SetVoxel(volume, {0, 0, 0}, c.tsdf, c.weight);
        EXPECT_TRUE(volume.ExtractPointCloud()->IsEmpty());
        EXPECT_EQ(volume.ExtractVoxelPointCloud()->points_.size(), c.valid ? 1u : 0u);
        EXPECT_EQ(volume.ExtractVoxelGrid()->voxels_.size(), c.valid ? 1u : 0u);
    }
}

// For each axis, voxel A and its +axis neighbour B give one point where linear interpolation
// between their centres reaches zero, fa / (fa - fb) voxel lengths from A. For example, 0.25 and
// -0.75 give 0.25 / 1.0 = 0.25, and -0.75 and 0.25 give 0.75. A crossing needs both voxels valid
// and a strictly negative float product.
TEST(UniformExtraction, CrossingPointsBetweenValidNeighbours) {
    struct Case {
        float fa;
        float fb;
        float weight_b;
        bool crossing;
        double fraction;  // from A's centre towards B's, in voxel lengths
    };
    const Case cases[] = {
            {0.5f, -0.5f, 1.0f, true, 0.5},
            {0.25f, -0.75f, 1.0f, true, 0.25},
            {-0.75f, 0.25f, 1.0f, true, 0.75},
            // -0.98 is valid, 0.98 is not.
            {-0.98f, 0.5f, 1.0f, true, double(0.98f) / double(0.98f + 0.5f)},
            {0.98f, -0.5f, 1.0f, false, 0.0},
            {0.5f, -0.5f, 0.0f, false, 0.0},  // B unobserved
            {0.0f, -0.5f, 1.0f, false, 0.0},  // a zero product is no crossing
            {0.5f, 0.25f, 1.0f, false, 0.0},
            {1e-30f, -1e-30f, 1.0f, false, 0.0},  // the product underflows
    };
    const Eigen::Vector3d origin(0.5, -1.0, 2.0);
    const Eigen::Vector3i a(2, 2, 2);
    // A at (2, 2, 2) and B one step further on the axis both stay within 1 .. 4 of the resolution
    // 6 grid, so the outermost-slab rule never hides these crossings.
    for (int axis = 0; axis < 3; ++axis) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " fa " << c.fa
                                            << " fb " << c.fb);
            // Voxel length 0.6 / 6 = 0.1.
            UniformTSDFVolume volume(0.6, 6, 0.1, TSDFVolumeColorType::NoColor,
                                     origin);
            const Eigen::Vector3i b = a + Eigen::Vector3i::Unit(axis);
            SetVoxel(volume, a, c.fa);
            SetVoxel(volume, b, c.fb, c.weight_b);
            auto cloud = volume.ExtractPointCloud();
            ASSERT_EQ(cloud->points_.size(), c.crossing ? 1u : 0u);
            if (!c.crossing) continue;
            // With origin (0.5, -1, 2) and voxel length 0.1, A's world centre is (0.75, -0.75,
            // 2.25), and the point moves from there along the axis.
            Eigen::Vector3d expected = LocalCentre(volume, a) + origin;
            expected(axis) += c.fraction * volume.voxel_length_;
            EXPECT_LT((cloud->points_[0] - expected).norm(), 1e-12);
            ASSERT_EQ(cloud->normals_.size(), 1u);
            // A NoColor volume gives points and normals but no colours.
            EXPECT_TRUE(cloud->colors_.empty());
            // Towards increasing tsdf; the other neighbours are all 0 and
            // cancel on the other axes.
            const Eigen::Vector3d towards_b = Eigen::Vector3d::Unit(axis);
            // So fa 0.5 and fb -0.5 expect minus the axis unit vector, and fa -0.75 and fb 0.25
            // expect plus it.
            const Eigen::Vector3d expected_normal =
                    c.fb > c.fa ? towards_b : Eigen::Vector3d(-towards_b);
            EXPECT_LT((cloud->normals_[0] - expected_normal).norm(), 1e-12);
        }
    }
}

// Only crossings whose two voxels both lie in 1 .. resolution - 2 give a
// point, so the normal samples never leave the grid.
TEST(UniformExtraction, NoPointsFromTheOutermostSlabs) {
    struct Case {
        int resolution;
        int first;  // index of the crossing's lower voxel on the axis
        bool point;
    };
    // At resolution 6 the lower voxel may be 1 .. 3, so the upper one stays at or below 4. first 0
    // touches slab 0, and first 4 puts the upper voxel in slab 5. At resolutions 3 and 2 no pair
    // fits inside the inner slabs at all.
    const Case cases[] = {{6, 0, false}, {6, 1, true}, {6, 3, true},
                          {6, 4, false}, {3, 1, false}, {2, 0, false}};
    for (int axis = 0; axis < 3; ++axis) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " resolution "
                                            << c.resolution << " first " << c.first);
            UniformTSDFVolume volume(1.0, c.resolution, 0.1,
                                     TSDFVolumeColorType::NoColor);
            // The off-axis coordinates sit at index 1, so only the axis coordinate decides the
            // case. The min keeps that index in range below resolution 2.
            const int inner = std::min(1, c.resolution - 1);
            Eigen::Vector3i a(inner, inner, inner);
            a(axis) = c.first;
            SetVoxel(volume, a, 0.5f);
            SetVoxel(volume, a + Eigen::Vector3i::Unit(axis), -0.5f);
            EXPECT_EQ(volume.ExtractPointCloud()->points_.size(), c.point ? 1u : 0u);
        }
    }
}

// The point's colour is interpolated between the two voxels with the same fraction as its
// position. RGB8 scales it by 1 / 255, Gray32 returns it unscaled, and NoColor gives no colours
// but still a normal.
TEST(UniformExtraction, PointColoursByColourType) {
    const Eigen::Vector3d ca(100.0, 20.0, 255.0);
    const Eigen::Vector3d cb(200.0, 60.0, 0.0);
    // tsdf 0.25 and -0.75: the point is a quarter of the way from A to B.
    const Eigen::Vector3d mix = 0.75 * ca + 0.25 * cb;
    struct Case {
        TSDFVolumeColorType type;
        bool colored;
        Eigen::Vector3d expected;
    };
    // First channel: 0.75 * 100 + 0.25 * 200 = 125, so RGB8 expects 125 / 255 and Gray32 expects
    // 125.
    const Case cases[] = {
            {TSDFVolumeColorType::NoColor, false, {}},
            {TSDFVolumeColorType::RGB8, true, mix / 255.0},
            {TSDFVolumeColorType::Gray32, true, mix},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        UniformTSDFVolume volume(1.0, 5, 0.1, c.type);
        // (1, 2, 2) and (1, 3, 2) lie within 1 .. 3, the inner slabs of a resolution 5 grid.
        SetVoxel(volume, {1, 2, 2}, 0.25f, 1.0f, ca);
        SetVoxel(volume, {1, 3, 2}, -0.75f, 1.0f, cb);
        auto cloud = volume.ExtractPointCloud();
        ASSERT_EQ(cloud->points_.size(), 1u);
        EXPECT_EQ(cloud->normals_.size(), 1u);
        ASSERT_EQ(cloud->colors_.size(), c.colored ? 1u : 0u);
        if (c.colored) {
            EXPECT_LT((cloud->colors_[0] - c.expected).norm(), 1e-12);
        }
    }
}

// Trilinear samples reproduce a linear field, so up to the tsdf's single
// precision every crossing lies on the plane and every normal is the plane's.
TEST(UniformExtraction, PlaneFieldGivesPointsOnThePlaneWithItsNormal) {
    // Voxel length 0.1. The plane passes through (0.8, 0.8, 0.8), the middle of the 1.6 wide
    // volume. Its normal has no zero component, so edges along all three axes cross it.
    const Eigen::Vector3d origin(-0.3, 0.2, 1.0);
    UniformTSDFVolume volume(1.6, 16, 0.1, TSDFVolumeColorType::NoColor, origin);
    const Eigen::Vector3d normal = Eigen::Vector3d(1.0, 2.0, 3.0).normalized();
    const double offset = normal.dot(Eigen::Vector3d(0.8, 0.8, 0.8));
    FillPlaneField(volume, normal, offset);
    auto cloud = volume.ExtractPointCloud();
    ASSERT_GT(cloud->points_.size(), 100u);
    ASSERT_EQ(cloud->normals_.size(), cloud->points_.size());
    for (size_t i = 0; i < cloud->points_.size(); ++i) {
        // Points come out in world coordinates, while the plane is stated relative to the origin.
        const Eigen::Vector3d local = cloud->points_[i] - origin;
        ASSERT_NEAR(normal.dot(local) - offset, 0.0, 1e-6) << "point " << i;
        ASSERT_LT((cloud->normals_[i] - normal).norm(), 1e-6) << "point " << i;
    }
}

// Voxel outputs ignore the stored colour and the colour type: each valid voxel gets the grey (tsdf
// + 1) / 2, so tsdf 0 gives 0.5 and tsdf -0.5 gives 0.25. The weight of 2 makes no difference to
// the grey.
TEST(UniformExtraction, VoxelOutputsCarryGreyValuesForEveryColourType) {
    const Eigen::Vector3d origin(2.0, 0.0, -1.0);
    for (auto type : {TSDFVolumeColorType::NoColor, TSDFVolumeColorType::RGB8,
                      TSDFVolumeColorType::Gray32}) {
        SCOPED_TRACE(int(type));
        UniformTSDFVolume volume(0.8, 4, 0.1, type, origin);
        SetVoxel(volume, {0, 1, 3}, 0.0f, 1.0f, Eigen::Vector3d(255, 0, 0));
        SetVoxel(volume, {3, 0, 0}, -0.5f, 2.0f, Eigen::Vector3d(0, 255, 0));
        // 0.99 lies above the 0.98 bound, so this weighted voxel appears in neither output.
        SetVoxel(volume, {1, 1, 1}, 0.99f);  // outside the band
        auto cloud = volume.ExtractVoxelPointCloud();
        // x outermost: (0, 1, 3) before (3, 0, 0).
        ASSERT_EQ(cloud->points_.size(), 2u);
        ASSERT_EQ(cloud->colors_.size(), 2u);
        EXPECT_TRUE(cloud->normals_.empty());
        // Voxel length 0.8 / 4 = 0.2, so voxel (0, 1, 3) has its centre at (0.1, 0.3, 0.7) from
        // the origin, and voxel (3, 0, 0) at (0.7, 0.1, 0.1).
        EXPECT_LT((cloud->points_[0] - (origin + Eigen::Vector3d(0.1, 0.3, 0.7))).norm(),
                  1e-12);
        EXPECT_LT((cloud->points_[1] - (origin + Eigen::Vector3d(0.7, 0.1, 0.1))).norm(),
                  1e-12);
        EXPECT_EQ(cloud->colors_[0], Eigen::Vector3d(0.5, 0.5, 0.5));
        EXPECT_EQ(cloud->colors_[1], Eigen::Vector3d(0.25, 0.25, 0.25));

        auto grid = volume.ExtractVoxelGrid();
        EXPECT_DOUBLE_EQ(grid->voxel_size_, 0.2);
        EXPECT_EQ(grid->origin_, origin);
        ASSERT_EQ(grid->voxels_.size(), 2u);
        // The grid's voxels_ is keyed by grid index, and each entry repeats its own index.
        const auto &first = grid->voxels_.at(Eigen::Vector3i(0, 1, 3));
        EXPECT_EQ(first.grid_index_, Eigen::Vector3i(0, 1, 3));
        EXPECT_EQ(first.color_, Eigen::Vector3d(0.5, 0.5, 0.5));
        const auto &second = grid->voxels_.at(Eigen::Vector3i(3, 0, 0));
        EXPECT_EQ(second.grid_index_, Eigen::Vector3i(3, 0, 0));
        EXPECT_EQ(second.color_, Eigen::Vector3d(0.25, 0.25, 0.25));
        // The grid's voxel covers the volume's voxel.
        EXPECT_LT((grid->GetVoxelCenterCoordinate(Eigen::Vector3i(3, 0, 0)) -
                   cloud->points_[1])
                          .norm(),
                  1e-12);
    }
}

// Python can write `resolution` after construction; the walks never go past
// the records that were built.
TEST(UniformExtraction, ResolutionWrittenAboveTheBuiltValue) {
    // The outputs are taken once at the built resolution 4, then again after resolution_ is raised
    // to 40, and they must be identical. (1, 1, 1) and (2, 1, 1) form the only crossing, while (3,
    // 3, 3) is a lone valid voxel in the outer slab that shows up only in the voxel outputs.
    UniformTSDFVolume volume(1.0, 4, 0.1, TSDFVolumeColorType::RGB8);
    SetVoxel(volume, {1, 1, 1}, 0.5f, 1.0f, Eigen::Vector3d(10, 20, 30));
    SetVoxel(volume, {2, 1, 1}, -0.5f, 1.0f, Eigen::Vector3d(30, 20, 10));
    SetVoxel(volume, {3, 3, 3}, 0.1f);
    const auto cloud = volume.ExtractPointCloud();
    const auto voxel_cloud = volume.ExtractVoxelPointCloud();
    const size_t grid_size = volume.ExtractVoxelGrid()->voxels_.size();
    volume.resolution_ = 40;
    const auto raised_cloud = volume.ExtractPointCloud();
    ASSERT_EQ(raised_cloud->points_.size(), 1u);
    EXPECT_EQ(raised_cloud->points_, cloud->points_);
    EXPECT_EQ(raised_cloud->normals_, cloud->normals_);
    EXPECT_EQ(raised_cloud->colors_, cloud->colors_);
    EXPECT_EQ(volume.ExtractVoxelPointCloud()->points_, voxel_cloud->points_);
    EXPECT_EQ(volume.ExtractVoxelGrid()->voxels_.size(), grid_size);
    // With voxel length 0.25, this point is 39.5 voxel centres in on each axis. That is inside a
    // 40-voxel grid but far beyond the 4 built voxels, so the sample is 0.
    EXPECT_EQ(volume.SampleTSDF(Eigen::Vector3d(10.0, 10.0, 10.0)), 0.0);
}

TEST(UniformExtraction, SampleTSDFIsTrilinearWithZeroOutsideTheGrid) {
    UniformTSDFVolume volume(1.0, 4, 0.1, TSDFVolumeColorType::NoColor);
    const double vl = volume.voxel_length_;
    // tsdf = 0.1 x + 0.01 y + 0.001 z (voxel indices): trilinear samples
    // reproduce it between the centres.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 4; ++z)
                SetVoxel(volume, {x, y, z}, float(0.1 * x + 0.01 * y + 0.001 * z));
    auto field = [&](const Eigen::Vector3d &g) {
        return 0.1 * g(0) + 0.01 * g(1) + 0.001 * g(2);
    };
    for (const Eigen::Vector3d &g : {Eigen::Vector3d(0.0, 0.0, 0.0),
                                     Eigen::Vector3d(1.25, 2.5, 0.75),
                                     Eigen::Vector3d(2.999, 0.001, 1.5)}) {
        // g is in voxel-index units: p = (g + 0.5) * vl, so g = (0, 0, 0) is voxel (0, 0, 0)'s
        // centre and g = 1.25 lies a quarter of the way from centre 1 to centre 2.
        const Eigen::Vector3d p = (g.array() + 0.5).matrix() * vl;
        EXPECT_NEAR(volume.SampleTSDF(p), field(g), 1e-6);
    }
    // Beyond the faces the missing corners count as 0: half a voxel below
    // the lowest centre on x only voxel x = 0 contributes, with weight 0.5.
    const Eigen::Vector3d below(0.0, 1.5 * vl, 1.5 * vl);
    EXPECT_NEAR(volume.SampleTSDF(below),
                0.5 * (0.01 * 1 + 0.001 * 1), 1e-6);
    // Far outside on any side the sample is 0, not the value at the nearest face, even at 1e300,
    // whose index lies far beyond int range. A NaN coordinate yields NaN.
    EXPECT_EQ(volume.SampleTSDF(Eigen::Vector3d(-10.0, 0.1, 0.1)), 0.0);
    EXPECT_EQ(volume.SampleTSDF(Eigen::Vector3d(1e300, 1e300, -1e300)), 0.0);
    EXPECT_TRUE(std::isnan(volume.SampleTSDF(Eigen::Vector3d(kNaN, 0.1, 0.1))));
}

// With an all-zero field the gradient is zero, and the normal comes back as exactly zero rather
// than a normalised vector.
TEST(UniformExtraction, ZeroGradientGivesZeroNormal) {
    // Voxel length 1, so that opposite samples weigh a voxel exactly alike.
    UniformTSDFVolume volume(6.0, 6, 0.1, TSDFVolumeColorType::NoColor);
    EXPECT_EQ(volume.EstimateNormal(Eigen::Vector3d(0.5, 0.5, 0.5)),
              Eigen::Vector3d::Zero());
    // A single voxel makes a symmetric bump: no gradient at its centre.
    SetVoxel(volume, {3, 3, 3}, 0.5f);
    EXPECT_EQ(volume.EstimateNormal(LocalCentre(volume, {3, 3, 3})),
              Eigen::Vector3d::Zero());
    // Off-centre the gradient is normalised.
    const Eigen::Vector3d n = volume.EstimateNormal(
            LocalCentre(volume, {3, 3, 3}) + Eigen::Vector3d(0.3, 0.0, 0.0));
    EXPECT_NEAR(n.norm(), 1.0, 1e-12);
    // 0.3 towards +x from the bump's centre the tsdf falls with x, and normals point towards
    // increasing tsdf, so the x component is negative.
    EXPECT_LT(n(0), 0.0);
}

TEST(UniformExtraction, FusedPlaneAndSphere) {
    fused_scene::ForEachFusedFrame([](const support::Scene &scene, TSDFVolumeColorType type,
                                       const support::Frame &frame) {
        // Voxel length 1.28 / 64 = 0.02. The volume spans -0.64 .. 0.64 on x and y and 0.64 ..
        // 1.92 on z, and each frame is integrated with the identity pose.
        UniformTSDFVolume volume(1.28, 64, 0.06, type, Eigen::Vector3d(-0.64, -0.64, 0.64));
        volume.Integrate(frame.image, frame.intrinsic, Eigen::Matrix4d::Identity(),
                         support::AsStandardWeights(frame.weights));
        auto cloud = volume.ExtractPointCloud();
        ASSERT_EQ(cloud->normals_.size(), cloud->points_.size());
        // Both checks use a tolerance of 0.02, one voxel length. The mesh check passes no normals.
        fused_scene::ExpectOnSurface(scene, 0.02, type, cloud->points_, cloud->normals_,
                                     cloud->colors_);
        auto mesh = volume.ExtractTriangleMesh();
        ASSERT_FALSE(mesh->triangles_.empty());
        fused_scene::ExpectOnSurface(scene, 0.02, type, mesh->vertices_, {},
                                     mesh->vertex_colors_);
    });
}
