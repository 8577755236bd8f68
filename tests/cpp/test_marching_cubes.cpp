/*
 * Tests the marching cubes tables, the MarchingCubesMesh builder and the mesh extraction of both
 * uniform TSDF volume types. The table tests check edge_corners, edge_offsets, corner_offsets,
 * edge_table and tri_table against each other, taking bit k of a cube index to mean that corner k
 * is negative. The builder tests feed TriangulateCube one cube at a time, as eight corner tsdf
 * values with optional colours, and then read the mesh from Finish. Pieces built with Piece and
 * merged with Join must give the same mesh as one builder. The grid tests fill every voxel by hand
 * and check that ExtractTriangleMesh gives closed, oriented and correctly placed surfaces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "integration/extraction/MarchingCubes.h"
#include "integration/volumes/UniformTSDFVolume.h"
#include "integration/volumes/UniformTSDFVolumeKZ.h"

namespace open3d {
namespace integration {
namespace {

using Mesh = geometry::TriangleMesh;

// Returns the first axis on which the two corners of edge e differ, or -1 if they sit at the same
// offset. The table test asserts that this never happens.
int EdgeAxis(int e) {
    for (int a = 0; a < 3; ++a) {
        if (corner_offsets[edge_corners[e][0]][a] !=
            corner_offsets[edge_corners[e][1]][a]) {
            return a;
        }
    }
    return -1;
}

// Bit `corner` of the cube index is set when that corner's tsdf is negative. For example, cube
// index 1 means corner 0 is negative and all the others are not.
bool CornerNegative(int cube_index, int corner) {
    return (cube_index >> corner) & 1;
}

// ---------------------------------------------------------------- tables

TEST(MarchingCubesTables, EdgesJoinNeighbouringCornersInAxisOrder) {
    // Holds each (lower, upper) corner pair seen so far, so two edges naming the same pair are
    // caught.
    std::set<std::pair<int, int>> seen;
    for (int e = 0; e < 12; ++e) {
        const int a = edge_corners[e][0];
        const int b = edge_corners[e][1];
        const int axis = EdgeAxis(e);
        ASSERT_GE(axis, 0) << "edge " << e;
        EXPECT_EQ(edge_offsets[e][3], axis) << "edge " << e;
        for (int c = 0; c < 3; ++c) {
            // The first corner is the lower one, and the edge runs along
            // exactly one axis by one voxel.
            EXPECT_EQ(corner_offsets[b][c] - corner_offsets[a][c],
                      c == axis ? 1 : 0)
                    << "edge " << e;
            EXPECT_EQ(edge_offsets[e][c], corner_offsets[a][c]) << "edge " << e;
        }
        EXPECT_TRUE(seen.insert({a, b}).second) << "edge " << e;
    }
}

// Rebuilds the edge mask of all 256 sign patterns from the corner table: an edge is set exactly
// when its two corners differ in sign.
TEST(MarchingCubesTables, EdgeTableMarksExactlyTheEdgesWithASignChange) {
    for (int i = 0; i < 256; ++i) {
        int expected = 0;
        for (int e = 0; e < 12; ++e) {
            if (CornerNegative(i, edge_corners[e][0]) !=
                CornerNegative(i, edge_corners[e][1])) {
                expected |= 1 << e;
            }
        }
        EXPECT_EQ(edge_table[i], expected) << "case " << i;
    }
    // Fixed values checked apart from the loop. Case 254 is the complement of case 1, so it
    // crosses the same three edges.
    EXPECT_EQ(edge_table[1], 0x109);
    EXPECT_EQ(edge_table[2], 0x203);
    EXPECT_EQ(edge_table[3], 0x30a);
    EXPECT_EQ(edge_table[254], 0x109);
}

// Each row holds at most five triangles followed by -1 padding up to 16 entries. The edges a row
// names must be exactly those that edge_table marks for the same case.
TEST(MarchingCubesTables, TriangleRowsNameTheCrossedEdgesAndEndInMinusOne) {
    int triangles = 0;
    for (int i = 0; i < 256; ++i) {
        const int *row = tri_table[i];
        int length = 0;
        while (length < 16 && row[length] != -1) ++length;
        // A row with no -1 would let a reader of the table run past its 16 entries.
        ASSERT_LT(length, 16) << "row " << i << " has no -1";
        EXPECT_EQ(length % 3, 0) << "row " << i;
        for (int t = length; t < 16; ++t) EXPECT_EQ(row[t], -1) << "row " << i;
        int named = 0;
        for (int t = 0; t < length; ++t) {
            ASSERT_GE(row[t], 0);
            ASSERT_LT(row[t], 12);
            named |= 1 << row[t];
        }
        EXPECT_EQ(named, edge_table[i]) << "row " << i;
        triangles += length / 3;
    }
    // Total triangle count over all 256 rows, pinned so that a changed row shows up even when it
    // stays self-consistent.
    EXPECT_EQ(triangles, 820);

    // Row 254 crosses the same edges as row 1 in the opposite winding, because the inside and the
    // outside swap.
    const std::vector<std::pair<int, std::vector<int>>> published = {
            {1, {0, 8, 3}},
            {3, {1, 8, 3, 9, 8, 1}},
            {7, {2, 8, 3, 2, 10, 8, 10, 9, 8}},
            {254, {0, 3, 8}}};
    for (const auto &entry : published) {
        const int *row = tri_table[entry.first];
        EXPECT_EQ(std::vector<int>(row, row + entry.second.size()), entry.second)
                << "row " << entry.first;
        EXPECT_EQ(row[entry.second.size()], -1) << "row " << entry.first;
    }
}

// ------------------------------------------------------- TriangulateCube

// Every case, with corners at +-0.5 and a voxel length of 1: each vertex
// sits at its edge's midpoint, 1.0 on the edge's axis and 0.5 or 1.5 on the
// others. Each triangle must face the non-negative corners of its edges.
TEST(TriangulateCube, EveryCaseWindsTowardsIncreasingTsdf) {
    // Cases 0 and 255 have no sign change and give no triangles, so they are left out here.
    for (int i = 1; i < 255; ++i) {
        MarchingCubesMesh builder(1.0, Eigen::Vector3d::Zero(), false);
        float tsdf[8];
        for (int k = 0; k < 8; ++k) tsdf[k] = CornerNegative(i, k) ? -0.5f : 0.5f;
        // With a voxel length of 1 and a zero offset, each corner sits at the centre of its voxel,
        // offset + 0.5. The crossing of a -0.5/+0.5 edge is therefore its midpoint.
        builder.TriangulateCube(0, 0, 0, tsdf, nullptr);
        const auto mesh = builder.Finish();
        ASSERT_FALSE(mesh->triangles_.empty()) << "case " << i;
        for (const auto &tri : mesh->triangles_) {
            const Eigen::Vector3d &p0 = mesh->vertices_[tri(0)];
            const Eigen::Vector3d normal = (mesh->vertices_[tri(1)] - p0)
                                                   .cross(mesh->vertices_[tri(2)] - p0);
            double facing = 0.0;
            for (int j = 0; j < 3; ++j) {
                const Eigen::Vector3d &v = mesh->vertices_[tri(j)];
                int axis = 0;
                while (v(axis) != 1.0) ++axis;
                // Subtracting 0.5 turns the vertex into the lower corner's offset on the two other
                // axes, and setting the edge axis to zero completes that corner's offsets.
                Eigen::Vector3d first = v.array() - 0.5;
                first(axis) = 0.0;
                int corner = 0;
                // Searches corner_offsets for the edge's lower corner, the one whose sign is read
                // next.
                while (Eigen::Vector3d(corner_offsets[corner][0], corner_offsets[corner][1],
                                       corner_offsets[corner][2]) != first) {
                    ++corner;
                }
                // From the negative end of the edge towards the positive one.
                facing += (CornerNegative(i, corner) ? 1.0 : -1.0) * normal(axis);
            }
            // The sum of the three signed normal components must be positive, so the face points
            // towards the non-negative side.
            EXPECT_GT(facing, 0.0) << "case " << i;
        }
    }
}

// Corner 0 alone negative is case 1: one triangle crossing the three edges that meet at corner 0.
TEST(TriangulateCube, OnlyCornerZeroNegativeNumbersItsThreeEdgesInOrder) {
    const double vl = 0.5;
    const Eigen::Vector3d offset(10.0, 20.0, 30.0);
    MarchingCubesMesh builder(vl, offset, false);
    // A first cube far away leaves n = 3 vertices behind.
    const float corner_zero[8] = {-0.5f, 0.5f, 0.5f, 0.5f,
                                  0.5f,  0.5f, 0.5f, 0.5f};
    // Vertices are numbered in creation order across cubes, so the cube at x = -7 takes indices 0
    // to 2.
    builder.TriangulateCube(-7, 0, 0, corner_zero, nullptr);
    builder.TriangulateCube(2, 3, 4, corner_zero, nullptr);
    const auto mesh = builder.Finish();
    ASSERT_EQ(mesh->vertices_.size(), 6u);
    ASSERT_EQ(mesh->triangles_.size(), 2u);
    // The second cube's vertices follow as 3, 4 and 5, so numbering carries on across calls to
    // TriangulateCube.
    EXPECT_EQ(mesh->triangles_[1], Eigen::Vector3i(3, 4, 5));
    EXPECT_TRUE(mesh->vertex_colors_.empty());
    // Keys (2, 3, 4, 0), (2, 3, 4, 1), (2, 3, 4, 2), each halfway along its
    // axis from the centre of voxel (2, 3, 4), plus the placement offset.
    const Eigen::Vector3d centre =
            Eigen::Vector3d(2.0, 3.0, 4.0) * vl + Eigen::Vector3d::Constant(vl * 0.5);
    for (int axis = 0; axis < 3; ++axis) {
        Eigen::Vector3d expected = centre + offset;
        expected(axis) += vl * 0.5;
        // Worked example: the centre is (2, 3, 4)·0.5 + 0.25 = (1.25, 1.75, 2.25). Adding the
        // offset gives (11.25, 21.75, 32.25), and the axis-0 vertex then gets x = 11.25 + 0.25 =
        // 11.5.
        EXPECT_EQ(mesh->vertices_[3 + axis], expected) << "axis " << axis;
    }
}

// The crossing lies at the fraction first / (first − second) along the edge. The colour is
// interpolated between the two corner colours with the same fraction.
TEST(TriangulateCube, PlacesAndColoursVerticesByTheLinearCrossing) {
    struct Case {
        float first, second;    // tsdf at the x-lower and x-upper corners
        double from_first;      // vertex distance from the first corner, in voxels
    };
    // For example, -0.25 and 0.75 give 0.25 / 1 = 0.25 of a voxel from the first corner. The pairs
    // (0, -0.5) and (-1, 0) put the vertex exactly on a corner.
    const Case cases[] = {{-0.5f, 0.5f, 0.5},
                          {-0.25f, 0.75f, 0.25},
                          {0.75f, -0.25f, 0.75},
                          {0.0f, -0.5f, 0.0},   // 0 counts as non-negative
                          {-0.0f, -0.5f, 0.0},  // so does -0
                          {-1.0f, 0.0f, 1.0}};
    const double vl = 0.25;
    const Eigen::Vector3d red(1.0, 0.0, 0.0), blue(0.0, 0.0, 1.0);
    for (const Case &c : cases) {
        // Corners with x offset 0 take `first`, those with 1 take `second`:
        // only the four x edges are crossed.
        float tsdf[8];
        Eigen::Vector3d colors[8];
        for (int k = 0; k < 8; ++k) {
            // Giving every corner with x offset 1 the same value leaves the y and z edges without
            // a sign change.
            tsdf[k] = corner_offsets[k][0] ? c.second : c.first;
            colors[k] = corner_offsets[k][0] ? blue : red;
        }
        MarchingCubesMesh builder(vl, Eigen::Vector3d::Zero(), true);
        builder.TriangulateCube(0, 0, 0, tsdf, colors);
        const auto mesh = builder.Finish();
        ASSERT_EQ(mesh->vertices_.size(), 4u) << c.first << " " << c.second;
        ASSERT_EQ(mesh->vertex_colors_.size(), 4u);
        EXPECT_EQ(mesh->triangles_.size(), 2u);
        for (size_t v = 0; v < 4; ++v) {
            // With vl = 0.25 and a fraction of 0.25, the expected x is 0.125 + 0.0625 = 0.1875.
            EXPECT_DOUBLE_EQ(mesh->vertices_[v](0), vl * 0.5 + c.from_first * vl)
                    << c.first << " " << c.second;
            const Eigen::Vector3d expected =
                    (1.0 - c.from_first) * red + c.from_first * blue;
            EXPECT_TRUE(mesh->vertex_colors_[v].isApprox(expected, 1e-12))
                    << c.first << " " << c.second << ": "
                    << mesh->vertex_colors_[v].transpose();
        }
    }
}

TEST(TriangulateCube, UniformSignsZerosAndNaNsAddNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero and -0 are non-negative, and NaN fails `< 0`, so each fill gives case 0 or 255.
    const float fills[] = {-1.0f, 1.0f, 0.0f, -0.0f, nan};
    for (float fill : fills) {
        float tsdf[8];
        for (float &f : tsdf) f = fill;
        MarchingCubesMesh builder(1.0, Eigen::Vector3d::Zero(), false);
        builder.TriangulateCube(0, 0, 0, tsdf, nullptr);
        const auto mesh = builder.Finish();
        EXPECT_TRUE(mesh->vertices_.empty()) << fill;
        EXPECT_TRUE(mesh->triangles_.empty()) << fill;
    }
    // A NaN next to a negative corner counts as non-negative: cube index 1.
    float tsdf[8] = {-1.0f, nan, nan, nan, nan, nan, nan, nan};
    // CubeIndex is static, so it can be checked without a builder.
    EXPECT_EQ(MarchingCubesMesh::CubeIndex(tsdf), 1);
}

// Pieces of a block walk, joined, give exactly the mesh of the same cubes
// triangulated into one mesh: the same vertices in the same order (those on
// block faces created once, by the first piece), colours and triangles.
// Blocks are walked in a shuffled order with negative indices, as a hash
// map would walk them.
TEST(TriangulateCube, JoinedPiecesEqualOneWalk) {
    // A pseudo-random field of each global voxel, with exact zeros.
    const auto tsdf_at = [](const Eigen::Vector3i &g) {
        // An integer hash of the voxel index, wrapped to unsigned, so neighbouring cubes read the
        // same value at a shared corner.
        const uint32_t h = uint32_t(g(0) * 73856093 ^ g(1) * 19349663 ^ g(2) * 83492791);
        // h % 9 − 4 lies in −4 to 4, so the field takes values from −1 to 1 in quarter steps, zero
        // included.
        return float(int(h % 9) - 4) / 4.0f;
    };
    std::mt19937 random(7);
    // Resolution 1 makes every cube its own block. Resolution 4 puts cubes both inside blocks and
    // across block faces.
    for (const int r : {1, 4}) {
        std::vector<Eigen::Vector3i> blocks;
        for (int x = -2; x < 1; ++x)
            for (int y = -1; y < 2; ++y)
                for (int z = 0; z < 2; ++z) blocks.emplace_back(x, y, z);
        std::shuffle(blocks.begin(), blocks.end(), random);
        const auto triangulate = [&](const Eigen::Vector3i &block, MarchingCubesMesh &mesh) {
            for (int x = 0; x < r; ++x)
                for (int y = 0; y < r; ++y)
                    for (int z = 0; z < r; ++z) {
                        // A block's first cube has global index block · r. For example, block −2
                        // with r = 4 starts at x = −8.
                        const Eigen::Vector3i v = block * r + Eigen::Vector3i(x, y, z);
                        float tsdf[8];
                        Eigen::Vector3d colors[8];
                        for (int k = 0; k < 8; ++k) {
                            const Eigen::Vector3i c =
                                    v + Eigen::Vector3i(corner_offsets[k][0],
                                                        corner_offsets[k][1],
                                                        corner_offsets[k][2]);
                            tsdf[k] = tsdf_at(c);
                            // The colour of each corner is derived from its global index, so
                            // mismatched vertex sharing would show up as colour differences.
                            colors[k] = c.cast<double>() / 255.0;
                        }
                        mesh.TriangulateCube(v(0), v(1), v(2), tsdf, colors);
                    }
        };
        const Eigen::Vector3d offset(0.5, -1.0, 2.0);
        // The reference mesh: every block walked, in the shuffled order, by a single builder.
        MarchingCubesMesh one(0.25, offset, true);
        for (const Eigen::Vector3i &block : blocks) triangulate(block, one);
        const auto expected = one.Finish();
        ASSERT_GT(expected->triangles_.size(), 20u);

        // One block per piece, pieces of five blocks with a partial last piece, and all 18 blocks
        // in one piece.
        for (const std::size_t blocks_per_piece : {std::size_t(1), std::size_t(5), blocks.size()}) {
            MarchingCubesMesh joined(0.25, offset, true);
            std::vector<MarchingCubesMesh> pieces;
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                // Each piece is made from the builder it will be joined into, with the block
                // resolution. It is created before that builder walks any cube itself.
                if (b % blocks_per_piece == 0) pieces.push_back(joined.Piece(r));
                triangulate(blocks[b], pieces.back());
            }
            // Join must number the vertices and triangles of the pieces as one walk in piece order
            // would have numbered them.
            joined.Join(pieces);
            const auto mesh = joined.Finish();
            const std::string where = "resolution " + std::to_string(r) + ", " +
                                      std::to_string(blocks_per_piece) + " blocks per piece";
            EXPECT_EQ(mesh->vertices_, expected->vertices_) << where;
            EXPECT_EQ(mesh->vertex_colors_, expected->vertex_colors_) << where;
            EXPECT_EQ(mesh->triangles_, expected->triangles_) << where;
        }
    }
}

// --------------------------------------------------- grid walk fixtures

void SetVoxel(IndexedTSDFVoxel &voxel, float tsdf, float weight,
              const Eigen::Vector3i &color) {
    voxel.tsdf = tsdf;
    voxel.weight = weight;
    voxel.color = color.cast<double>();
}

void SetVoxel(CompactTSDFVoxel &voxel, float tsdf, float weight,
              const Eigen::Vector3i &color) {
    voxel.tsdf = tsdf;
    voxel.weight = weight;
    // Colour channels are stored as bytes.
    for (int c = 0; c < 3; ++c) voxel.color[c] = static_cast<uint8_t>(color(c));
}

/// Writes tsdf(x, y, z) with weight 1 and colour color(x, y, z) into every
/// voxel of a dense grid.
template <typename Volume>
void FillGrid(Volume &volume,
              const std::function<float(int, int, int)> &tsdf,
              const std::function<Eigen::Vector3i(int, int, int)> &color =
                      [](int, int, int) { return Eigen::Vector3i::Zero(); }) {
    // Each voxel is found at (x · r + y) · r + z: x is the slowest index and z the fastest, so
    // every x slab is one contiguous run of r² voxels.
    const int r = volume.resolution_;
    for (int x = 0; x < r; ++x) {
        for (int y = 0; y < r; ++y) {
            for (int z = 0; z < r; ++z) {
                SetVoxel(volume.voxels_[(x * r + y) * r + z], tsdf(x, y, z), 1.0f,
                         color(x, y, z));
            }
        }
    }
}

/// Every directed edge of every triangle appears once, and its reverse once:
/// the mesh is a closed, consistently oriented 2-manifold.
void ExpectClosedAndOriented(const Mesh &mesh) {
    // Counts each directed edge (from, to) over all triangles.
    std::map<std::pair<int, int>, int> directed;
    for (const auto &tri : mesh.triangles_) {
        // A triangle that repeats an index has a degenerate edge and would make the pairing below
        // meaningless.
        ASSERT_TRUE(tri(0) != tri(1) && tri(1) != tri(2) && tri(0) != tri(2));
        for (int j = 0; j < 3; ++j) ++directed[{tri(j), tri((j + 1) % 3)}];
    }
    int faults = 0;
    for (const auto &entry : directed) {
        const auto reverse = directed.find({entry.first.second, entry.first.first});
        // An edge used twice in one direction, or without its reverse, marks a non-manifold, open
        // or flipped spot. Each such directed edge adds one fault.
        if (entry.second != 1 || reverse == directed.end() || reverse->second != 1) {
            ++faults;
        }
    }
    EXPECT_EQ(faults, 0);
}

// ------------------------------------------------------------ grid walks

template <typename Volume>
class GridMeshTest : public ::testing::Test {};
using GridVolumes = ::testing::Types<UniformTSDFVolume, UniformTSDFVolumeKZ>;
// Every typed test below runs once for each volume type in GridVolumes.
TYPED_TEST_SUITE(GridMeshTest, GridVolumes);

// A sphere's truncated signed distance, positive outside: the mesh is closed,
// oriented outwards, on the sphere and shifted by the origin.
TYPED_TEST(GridMeshTest, SphereIsAClosedOutwardOrientedSurface) {
    const int resolution = 24;
    // A length of 2.4 over 24 voxels puts the sphere centre at 1.2, the middle of the grid, well
    // inside it.
    const double length = 2.4;  // voxel length 0.1
    const Eigen::Vector3d origin(1.0, -2.0, 3.0);
    const double radius = 0.75;
    const double trunc = 0.3;
    TypeParam volume(length, resolution, trunc, TSDFVolumeColorType::RGB8,
                     origin);
    const double vl = volume.voxel_length_;
    const Eigen::Vector3d centre_local = Eigen::Vector3d::Constant(1.2);
    FillGrid(volume, [&](int x, int y, int z) {
        const Eigen::Vector3d p = (Eigen::Vector3d(x, y, z).array() + 0.5) * vl;
        // Signed distance to the sphere, divided by the truncation and clamped to [−1, 1]. It is
        // negative inside.
        const double d = ((p - centre_local).norm() - radius) / trunc;
        return static_cast<float>(std::max(-1.0, std::min(1.0, d)));
    });
    const auto mesh = volume.ExtractTriangleMesh();
    ASSERT_GT(mesh->triangles_.size(), 500u);
    EXPECT_EQ(mesh->vertex_colors_.size(), mesh->vertices_.size());
    EXPECT_TRUE(mesh->vertex_normals_.empty());
    // The sphere must come out as one closed surface with no holes or flipped faces.
    ExpectClosedAndOriented(*mesh);

    const Eigen::Vector3d centre = centre_local + origin;
    for (const auto &v : mesh->vertices_) {
        // Vertices come from linear interpolation between voxel centres, so they must lie within a
        // tenth of a voxel of the true radius.
        EXPECT_NEAR((v - centre).norm(), radius, 0.1 * vl);
    }
    double volume6 = 0.0;
    for (const auto &tri : mesh->triangles_) {
        const Eigen::Vector3d a = mesh->vertices_[tri(0)] - centre;
        const Eigen::Vector3d b = mesh->vertices_[tri(1)] - centre;
        const Eigen::Vector3d c = mesh->vertices_[tri(2)] - centre;
        // The face normal must point away from the centre, as the sum of its corners does.
        EXPECT_GT((b - a).cross(c - a).dot(a + b + c), 0.0);
        // Each triangle and the centre span a tetrahedron whose signed volume times 6 is a·(b×c).
        // For a closed surface oriented outwards, these sum to 6 times the enclosed volume.
        volume6 += a.dot(b.cross(c));
    }
    // The enclosed volume must lie within 3% of 4/3·π·0.75³, which is about 1.767.
    EXPECT_NEAR(volume6 / 6.0, 4.0 / 3.0 * M_PI * radius * radius * radius,
                0.03 * 4.0 / 3.0 * M_PI * radius * radius * radius);
}

// A random field exercises every case of the tables in every neighbourhood;
// a positive outer layer closes the surface, and each crossed edge gets one
// vertex.
TYPED_TEST(GridMeshTest, RandomFieldGivesAClosedManifoldWithOneVertexPerCrossedEdge) {
    const int r = 20;
    TypeParam volume(2.0, r, 0.1, TSDFVolumeColorType::NoColor);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    FillGrid(volume, [&](int x, int y, int z) {
        // The outer layer is set to +1, so no negative region touches the grid boundary and the
        // surface closes.
        const bool outer = x == 0 || y == 0 || z == 0 || x == r - 1 ||
                           y == r - 1 || z == r - 1;
        return outer ? 1.0f : uniform(random);
    });
    int crossed_edges = 0;
    for (int x = 0; x < r; ++x) {
        for (int y = 0; y < r; ++y) {
            for (int z = 0; z < r; ++z) {
                // Counts sign changes between neighbouring voxels along each axis, with the same
                // `< 0` test that decides a corner's sign.
                const bool negative = volume.voxels_[(x * r + y) * r + z].tsdf < 0;
                const int next[3] = {((x + 1) * r + y) * r + z,
                                     (x * r + y + 1) * r + z, (x * r + y) * r + z + 1};
                // Only neighbours inside the grid count, since edges at the border belong to no
                // cube.
                const bool inside[3] = {x + 1 < r, y + 1 < r, z + 1 < r};
                for (int a = 0; a < 3; ++a) {
                    if (inside[a] && (volume.voxels_[next[a]].tsdf < 0) != negative) {
                        ++crossed_edges;
                    }
                }
            }
        }
    }
    const auto mesh = volume.ExtractTriangleMesh();
    // Each crossed edge is shared by up to four cubes, but it must give exactly one vertex.
    EXPECT_EQ(static_cast<int>(mesh->vertices_.size()), crossed_edges);
    EXPECT_TRUE(mesh->vertex_colors_.empty());
    ExpectClosedAndOriented(*mesh);
}

// One negative voxel: its six edges are each shared by four cubes and each
// give one vertex, which all four cubes' triangles use.
TYPED_TEST(GridMeshTest, EdgeSharedByFourCubesGivesOneVertex) {
    TypeParam volume(1.0, 4, 0.1, TSDFVolumeColorType::NoColor);
    FillGrid(volume, [](int x, int y, int z) {
        // Voxel (1, 1, 2) and its six neighbours all lie inside the 4³ grid, so each of its eight
        // surrounding cubes is case "one corner negative".
        return x == 1 && y == 1 && z == 2 ? -0.5f : 0.5f;
    });
    const auto mesh = volume.ExtractTriangleMesh();
    ASSERT_EQ(mesh->vertices_.size(), 6u);
    // Eight cubes give one triangle each, over six vertices, which together form an octahedron.
    ASSERT_EQ(mesh->triangles_.size(), 8u);
    std::map<int, int> uses;
    for (const auto &tri : mesh->triangles_) {
        for (int j = 0; j < 3; ++j) ++uses[tri(j)];
    }
    // Each vertex sits on an edge shared by four of the eight cubes.
    for (const auto &use : uses) EXPECT_EQ(use.second, 4) << "vertex " << use.first;
    ExpectClosedAndOriented(*mesh);
}

TYPED_TEST(GridMeshTest, UnobservedCornersAbandonTheirCubes) {
    const int r = 6;
    const auto plane = [](int, int, int z) { return z < 3 ? -0.5f : 0.5f; };
    struct Case {
        const char *name;
        int resolution;
        std::function<void(TypeParam &)> edit;
        size_t vertices, triangles;
        double max_x;  // in voxel lengths
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Expected counts and furthest x for each way the weights are edited.
    const Case cases[] = {
            // The plane crosses the z edges between z = 2 and 3: 6 x 6 of
            // them, in 5 x 5 cubes of two triangles.
            {"all observed", r, [](TypeParam &) {}, 36, 50, 5.5},
            {"nothing observed", r,
             [](TypeParam &v) {
                 for (auto &voxel : v.voxels_) voxel.weight = 0.0f;
             },
             0, 0, 0.0},
            // The x = 5 slab unobserved: cubes with x = 4 are lost and the
            // mesh ends at the centres of the x = 4 voxels.
            {"last x slab unobserved", r,
             [](TypeParam &v) {
                 // With x as the slowest index, indices 5·r² up to r³ are exactly the x = 5 slab.
                 for (int i = 5 * r * r; i < r * r * r; ++i) v.voxels_[i].weight = 0.0f;
             },
             30, 40, 4.5},
            {"NaN weight counts as observed", r,
             [&](TypeParam &v) {
                 // NaN compares unequal to zero, and these voxels must still count as observed.
                 for (auto &voxel : v.voxels_) voxel.weight = nan;
             },
             36, 50, 5.5},
            {"single voxel", 1, [](TypeParam &) {}, 0, 0, 0.0},
    };
    for (const Case &c : cases) {
        // A volume length of 1.0 gives a voxel length of 1/r, which is why max_x is scaled by
        // voxel_length_ below.
        TypeParam volume(1.0, c.resolution, 0.1, TSDFVolumeColorType::NoColor);
        FillGrid(volume, plane);
        c.edit(volume);
        const auto mesh = volume.ExtractTriangleMesh();
        EXPECT_EQ(mesh->vertices_.size(), c.vertices) << c.name;
        EXPECT_EQ(mesh->triangles_.size(), c.triangles) << c.name;
        for (const auto &v : mesh->vertices_) {
            // Vertices lie at voxel-centre x values, (x + 0.5) voxel lengths. With the x = 5 slab
            // lost, the last is x = 4, at 4.5.
            EXPECT_LE(v(0), c.max_x * volume.voxel_length_ + 1e-12) << c.name;
        }
    }
    // The single cube of a resolution-2 grid is examined.
    TypeParam pair(1.0, 2, 0.1, TSDFVolumeColorType::NoColor);
    // The two z layers differ in sign, so the one cube is crossed on its four z edges and gives
    // two triangles.
    FillGrid(pair, [](int, int, int z) { return z == 0 ? -0.5f : 0.5f; });
    EXPECT_EQ(pair.ExtractTriangleMesh()->triangles_.size(), 2u);
}

TYPED_TEST(GridMeshTest, VertexColoursFollowTheColourType) {
    struct Case {
        TSDFVolumeColorType type;
        Eigen::Vector3i stored;  // colour of every voxel with x = 0
        bool colored;
        Eigen::Vector3d expected;
    };
    // In the RGB8 case, the x = 0 voxels store (255, 0, 0) and the x = 1 voxels (0, 0, 255). The
    // midpoint crossing averages them to (127.5, 0, 127.5), which is expected as (0.5, 0, 0.5),
    // that is, divided by 255.
    const Case cases[] = {
            {TSDFVolumeColorType::RGB8, {255, 0, 0}, true, {0.5, 0.0, 0.5}},
            {TSDFVolumeColorType::Gray32, {0, 0, 0}, true, {0.0, 0.0, 0.0}},
            {TSDFVolumeColorType::NoColor, {255, 0, 0}, false, {}},
    };
    for (const Case &c : cases) {
        TypeParam volume(1.0, 2, 0.1, c.type);
        FillGrid(
                volume, [](int x, int, int) { return x == 0 ? -0.5f : 0.5f; },
                [&](int x, int, int) {
                    // Swaps the first and third channels for the x = 1 voxels, so the colour
                    // interpolated along each x edge is visible.
                    return x == 0 ? c.stored : Eigen::Vector3i(c.stored(2), 0, c.stored(0));
                });
        const auto mesh = volume.ExtractTriangleMesh();
        ASSERT_EQ(mesh->vertices_.size(), 4u);
        if (!c.colored) {
            EXPECT_TRUE(mesh->vertex_colors_.empty());
            continue;
        }
        ASSERT_EQ(mesh->vertex_colors_.size(), 4u);
        for (const auto &color : mesh->vertex_colors_) {
            // All four x edges cross at their midpoint, so every vertex gets the same averaged
            // colour.
            EXPECT_TRUE(color.isApprox(c.expected, 1e-12)) << color.transpose();
        }
    }
}

// The walk never reads past the voxel array, even when the resolution field
// claims a bigger grid than was allocated.
TEST(UniformTSDFVolumeKZMesh, ResolutionBeyondTheArrayReadsOnlyTheArray) {
    UniformTSDFVolumeKZ volume(1.0, 4, 0.1, TSDFVolumeColorType::RGB8);
    FillGrid(volume, [](int, int, int z) { return z < 2 ? -0.5f : 0.5f; });
    const size_t triangles = volume.ExtractTriangleMesh()->triangles_.size();
    // Only the resolution field changes; the voxel array keeps its 4³ entries. The triangle count
    // must stay the same.
    volume.resolution_ = 1000;
    EXPECT_EQ(volume.ExtractTriangleMesh()->triangles_.size(), triangles);
}

}  // namespace
}  // namespace integration
}  // namespace open3d
