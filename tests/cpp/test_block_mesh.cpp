#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <set>
#include <vector>

#include "integration/extraction/BlockMesh.h"
#include "integration/volumes/ScalableTSDFVolume.h"
#include "integration/volumes/ScalableTSDFVolumeKZ.h"

namespace open3d {
namespace integration {
namespace {

using Mesh = geometry::TriangleMesh;
/// tsdf and colour of a global voxel.
using Field = std::function<float(const Eigen::Vector3i &)>;
using ColorField = std::function<Eigen::Vector3i(const Eigen::Vector3i &)>;

void SetVoxel(IndexedTSDFVoxel &voxel, float tsdf, const Eigen::Vector3i &color) {
    voxel.tsdf = tsdf;
    voxel.weight = 1.0f;
    voxel.color = color.cast<double>();
}

void SetVoxel(CompactTSDFVoxel &voxel, float tsdf, const Eigen::Vector3i &color) {
    voxel.tsdf = tsdf;
    voxel.weight = 1.0f;
    for (int c = 0; c < 3; ++c) voxel.color[c] = static_cast<uint8_t>(color(c));
}

template <typename Volume>
using BlockOf = typename decltype(std::declval<Volume &>().AcquireVolumeUnit(
        Eigen::Vector3i()))::element_type;

/// Creates block `index` and writes the field, in global voxel coordinates,
/// into all its voxels with weight 1.
template <typename Volume>
void AddBlock(Volume &volume,
              const Eigen::Vector3i &index,
              const Field &tsdf,
              const ColorField &color = [](const Eigen::Vector3i &) {
                  return Eigen::Vector3i(0, 0, 0);
              }) {
    const auto block = volume.AcquireVolumeUnit(index);
    const int r = volume.volume_unit_resolution_;
    for (int x = 0; x < r; ++x) {
        for (int y = 0; y < r; ++y) {
            for (int z = 0; z < r; ++z) {
                const Eigen::Vector3i global = index * r + Eigen::Vector3i(x, y, z);
                SetVoxel(block->voxels_[(x * r + y) * r + z], tsdf(global),
                         color(global));
            }
        }
    }
}

using Position = std::array<double, 3>;

Position At(const Eigen::Vector3d &p) { return {p(0), p(1), p(2)}; }

bool HasTriangle(const Mesh &mesh, std::set<Position> corners) {
    for (const auto &tri : mesh.triangles_) {
        std::set<Position> found;
        for (int j = 0; j < 3; ++j) found.insert(At(mesh.vertices_[tri(j)]));
        if (found == corners) return true;
    }
    return false;
}

/// No two vertices share a position, and no directed edge is used twice nor
/// an undirected one more than twice (oriented, possibly open manifold).
void ExpectSharedVerticesAndOrientedEdges(const Mesh &mesh) {
    std::set<Position> positions;
    for (const auto &v : mesh.vertices_) {
        EXPECT_TRUE(positions.insert(At(v)).second) << "duplicate " << v.transpose();
    }
    std::map<std::pair<int, int>, int> directed;
    for (const auto &tri : mesh.triangles_) {
        for (int j = 0; j < 3; ++j) ++directed[{tri(j), tri((j + 1) % 3)}];
    }
    for (const auto &entry : directed) EXPECT_EQ(entry.second, 1);
}

template <typename Volume>
class BlockMeshTest : public ::testing::Test {
protected:
    // Voxel length 0.25 and 4 voxels per block: blocks are 1.0 long.
    Volume MakeVolume(TSDFVolumeColorType color_type = TSDFVolumeColorType::NoColor,
                      int resolution = 4) {
        return Volume(0.25, 0.5, color_type, resolution, 1);
    }
};
using ScalableVolumes = ::testing::Types<ScalableTSDFVolume, ScalableTSDFVolumeKZ>;
TYPED_TEST_SUITE(BlockMeshTest, ScalableVolumes);

TYPED_TEST(BlockMeshTest, VolumeWithoutBlocksGivesAnEmptyMesh) {
    auto volume = this->MakeVolume(TSDFVolumeColorType::RGB8);
    EXPECT_TRUE(volume.ExtractTriangleMesh()->vertices_.empty());
    // An entry left without a block is passed over.
    volume.volume_units_.Put(Eigen::Vector3i(0, 0, 0), nullptr);
    const auto mesh = volume.ExtractTriangleMesh();
    EXPECT_TRUE(mesh->vertices_.empty());
    EXPECT_TRUE(mesh->triangles_.empty());
    EXPECT_TRUE(mesh->vertex_colors_.empty());
}

// The x edge from voxel (0, 2, 3) of block (1, 0, 0) has the global key
// (4, 2, 3, 0); with equal |tsdf| at its ends its vertex lies halfway,
// in world coordinates without the block's origin added again.
TYPED_TEST(BlockMeshTest, VerticesArePlacedByGlobalVoxelCoordinates) {
    auto volume = this->MakeVolume();
    AddBlock(volume, {1, 0, 0},
             [](const Eigen::Vector3i &g) { return g(0) == 4 ? -0.5f : 0.5f; });
    const auto mesh = volume.ExtractTriangleMesh();
    const auto found = std::find(mesh->vertices_.begin(), mesh->vertices_.end(),
                                 Eigen::Vector3d(1.25, 0.625, 0.875));
    EXPECT_NE(found, mesh->vertices_.end());
    for (const auto &v : mesh->vertices_) EXPECT_EQ(v(0), 1.25);
}

// A gently tilted plane through blocks (0, 0, 0) and (1, 0, 0) crosses the
// z edges between global z 1 and 2. Missing blocks above y and z and beyond
// the last x block abandon the cubes of those last layers.
TYPED_TEST(BlockMeshTest, SurfaceContinuesAcrossBlockBordersAndStopsAtMissingBlocks) {
    const Field plane = [](const Eigen::Vector3i &g) {
        const double z = (g(2) + 0.5) * 0.25;
        return static_cast<float>(z - 0.45 - 0.0125 * g(0));
    };
    struct Case {
        std::vector<Eigen::Vector3i> blocks;
        size_t vertices, triangles;
        double max_x;
    };
    const Case cases[] = {
            // Global x 0..7 in 7 complete cubes, y 0..3 in 3.
            {{{0, 0, 0}, {1, 0, 0}}, 8 * 4, 7 * 3 * 2, 1.875},
            {{{1, 0, 0}, {0, 0, 0}}, 8 * 4, 7 * 3 * 2, 1.875},
            // Alone, block (0, 0, 0) ends at the centres of its last voxels.
            {{{0, 0, 0}}, 4 * 4, 3 * 3 * 2, 0.875},
    };
    for (const Case &c : cases) {
        auto volume = this->MakeVolume();
        for (const auto &index : c.blocks) AddBlock(volume, index, plane);
        const auto mesh = volume.ExtractTriangleMesh();
        EXPECT_EQ(mesh->vertices_.size(), c.vertices) << c.blocks.size();
        EXPECT_EQ(mesh->triangles_.size(), c.triangles) << c.blocks.size();
        EXPECT_TRUE(mesh->vertex_colors_.empty());
        ExpectSharedVerticesAndOrientedEdges(*mesh);
        double max_x = -1.0;
        for (const auto &v : mesh->vertices_) max_x = std::max(max_x, v(0));
        EXPECT_EQ(max_x, c.max_x);
    }
}

// Global voxel (3, 3, 3), the last voxel of block (0, 0, 0), alone is
// negative: eight cubes close a small surface around it. The cube whose
// minimum voxel it is needs all seven blocks above; without any one of them
// (absent, an entry without a block, or a block too small to walk) its
// triangle is missing.
TYPED_TEST(BlockMeshTest, LastCubeOfABlockNeedsAllSevenNeighbours) {
    const Field dot = [](const Eigen::Vector3i &g) {
        return g == Eigen::Vector3i(3, 3, 3) ? -0.5f : 0.5f;
    };
    std::vector<Eigen::Vector3i> blocks;
    for (int n = 0; n < 8; ++n) blocks.emplace_back(n & 1, (n >> 1) & 1, (n >> 2) & 1);
    // Halfway along the three + edges from the centre of voxel (3, 3, 3).
    const double centre = 3 * 0.25 + 0.125;
    const std::set<Position> last_cube = {{centre + 0.125, centre, centre},
                                          {centre, centre + 0.125, centre},
                                          {centre, centre, centre + 0.125}};

    auto full = this->MakeVolume();
    for (const auto &index : blocks) AddBlock(full, index, dot);
    const auto closed = full.ExtractTriangleMesh();
    EXPECT_EQ(closed->vertices_.size(), 6u);
    EXPECT_EQ(closed->triangles_.size(), 8u);
    EXPECT_TRUE(HasTriangle(*closed, last_cube));

    enum class Absence { kNoEntry, kEntryWithoutBlock, kBlockWithoutVoxels };
    for (int missing = 1; missing < 8; ++missing) {
        for (Absence absence : {Absence::kNoEntry, Absence::kEntryWithoutBlock,
                                Absence::kBlockWithoutVoxels}) {
            auto volume = this->MakeVolume();
            for (int n = 0; n < 8; ++n) {
                if (n != missing) AddBlock(volume, blocks[n], dot);
            }
            if (absence == Absence::kEntryWithoutBlock) {
                volume.volume_units_.Put(blocks[missing], nullptr);
            } else if (absence == Absence::kBlockWithoutVoxels) {
                // A block whose array cannot hold the walk is never read.
                volume.AcquireVolumeUnit(blocks[missing])->voxels_.clear();
            }
            const auto mesh = volume.ExtractTriangleMesh();
            EXPECT_FALSE(HasTriangle(*mesh, last_cube))
                    << "without block " << blocks[missing].transpose();
            EXPECT_LT(mesh->triangles_.size(), 8u);
        }
    }
}

/// The mesh as a sorted list of triangles, each a cyclic rotation of its
/// corner positions and colours starting at its smallest position, so that
/// meshes with different vertex numbering compare equal.
std::vector<std::vector<double>> CanonicalTriangles(const Mesh &mesh) {
    std::vector<std::vector<double>> triangles;
    for (const auto &tri : mesh.triangles_) {
        int first = 0;
        for (int j = 1; j < 3; ++j) {
            if (At(mesh.vertices_[tri(j)]) < At(mesh.vertices_[tri(first)])) first = j;
        }
        std::vector<double> values;
        for (int j = 0; j < 3; ++j) {
            const int v = tri((first + j) % 3);
            for (int a = 0; a < 3; ++a) values.push_back(mesh.vertices_[v](a));
            if (!mesh.vertex_colors_.empty()) {
                for (int a = 0; a < 3; ++a) values.push_back(mesh.vertex_colors_[v](a));
            }
        }
        triangles.push_back(values);
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// The block walk over n^3 blocks (negative indices included) gives the same
// triangles as the grid walk over one dense grid holding the same field: the
// cube set, the corners fetched across every kind of border, the positions
// and the colours all agree. Resolution 1 takes seven corners of every cube
// from neighbours.
TYPED_TEST(BlockMeshTest, MatchesTheDenseGridOfTheSameField) {
    const int grid = 8;
    const double vl = 0.25;
    const Field sphere = [&](const Eigen::Vector3i &g) {
        const Eigen::Vector3d p = (g.cast<double>().array() + 0.5) * vl;
        return static_cast<float>(std::max(-1.0, std::min(1.0, (p.norm() - 0.6) / 0.5)));
    };
    const ColorField color = [](const Eigen::Vector3i &g) {
        return Eigen::Vector3i(16 * (g(0) + 4), 16 * (g(1) + 4), 255 - 16 * (g(2) + 4));
    };
    for (TSDFVolumeColorType type :
         {TSDFVolumeColorType::RGB8, TSDFVolumeColorType::Gray32,
          TSDFVolumeColorType::NoColor}) {
        // The dense grid covers global voxels -4 .. 3 on each axis.
        BlockOf<TypeParam> dense(grid * vl, grid, 0.5, type,
                                 Eigen::Vector3d::Constant(-grid / 2 * vl));
        for (int x = 0; x < grid; ++x) {
            for (int y = 0; y < grid; ++y) {
                for (int z = 0; z < grid; ++z) {
                    const Eigen::Vector3i g = Eigen::Vector3i(x, y, z).array() - grid / 2;
                    SetVoxel(dense.voxels_[(x * grid + y) * grid + z], sphere(g), color(g));
                }
            }
        }
        const auto expected = CanonicalTriangles(*dense.ExtractTriangleMesh());
        ASSERT_GT(expected.size(), 50u);

        for (int r : {1, 2, 4}) {
            auto volume = this->MakeVolume(type, r);
            const int n = grid / r;
            for (int x = 0; x < n; ++x) {
                for (int y = 0; y < n; ++y) {
                    for (int z = 0; z < n; ++z) {
                        AddBlock(volume, Eigen::Vector3i(x, y, z).array() - n / 2, sphere,
                                 color);
                    }
                }
            }
            const auto mesh = volume.ExtractTriangleMesh();
            ExpectSharedVerticesAndOrientedEdges(*mesh);
            const auto actual = CanonicalTriangles(*mesh);
            ASSERT_EQ(actual.size(), expected.size()) << "resolution " << r;
            for (size_t t = 0; t < actual.size(); ++t) {
                ASSERT_EQ(actual[t].size(), expected[t].size());
                for (size_t i = 0; i < actual[t].size(); ++i) {
                    ASSERT_NEAR(actual[t][i], expected[t][i], 1e-12)
                            << "resolution " << r << ", triangle " << t;
                }
            }
        }
    }
}


/// 512 blocks of 2^3 voxels around a sphere of radius 1.3, coloured by
/// position: enough blocks for many pieces.
template <typename Volume>
void FillSphereBlocks(Volume &volume) {
    const double vl = 0.25;
    const Field sphere = [&](const Eigen::Vector3i &g) {
        const Eigen::Vector3d p = (g.cast<double>().array() + 0.5) * vl;
        return static_cast<float>(std::max(-1.0, std::min(1.0, (p.norm() - 1.3) / 0.5)));
    };
    const ColorField color = [](const Eigen::Vector3i &g) {
        return Eigen::Vector3i(8 * (g(0) + 8), 8 * (g(1) + 8), 8 * (g(2) + 8));
    };
    for (int x = -4; x < 4; ++x) {
        for (int y = -4; y < 4; ++y) {
            for (int z = -4; z < 4; ++z) AddBlock(volume, Eigen::Vector3i(x, y, z), sphere, color);
        }
    }
}

// Blocks are triangulated in pieces on the OpenMP threads and the pieces
// joined in walk order: any thread count gives the same mesh, vertex
// numbering and triangle order included.
TYPED_TEST(BlockMeshTest, ThreadCountDoesNotChangeTheMesh) {
    auto volume = this->MakeVolume(TSDFVolumeColorType::RGB8, 2);
    FillSphereBlocks(volume);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const auto expected = volume.ExtractTriangleMesh();
    ASSERT_GT(expected->triangles_.size(), 1000u);
    for (int t : {3, 8}) {
        omp_set_num_threads(t);
        const auto mesh = volume.ExtractTriangleMesh();
        EXPECT_EQ(mesh->vertices_, expected->vertices_) << t << " threads";
        EXPECT_EQ(mesh->vertex_colors_, expected->vertex_colors_) << t << " threads";
        EXPECT_EQ(mesh->triangles_, expected->triangles_) << t << " threads";
    }
    omp_set_num_threads(threads);
}

// The extraction that releases the blocks once the walk has read them gives
// the same mesh on one thread and on many, leaves the volume empty, and the
// volume takes new blocks afterwards.
TYPED_TEST(BlockMeshTest, ReleasingTheBlocksDoesNotChangeTheMesh) {
    auto volume = this->MakeVolume(TSDFVolumeColorType::RGB8, 2);
    FillSphereBlocks(volume);
    const auto expected = volume.ExtractTriangleMesh();
    ASSERT_GT(expected->triangles_.size(), 1000u);
    const int threads = omp_get_max_threads();
    for (int t : {1, 8}) {
        omp_set_num_threads(t);
        auto fresh = this->MakeVolume(TSDFVolumeColorType::RGB8, 2);
        FillSphereBlocks(fresh);
        const auto mesh = ExtractBlockMesh(fresh.Fields(), [&fresh] { fresh.Reset(); });
        EXPECT_EQ(mesh->vertices_, expected->vertices_) << t << " threads";
        EXPECT_EQ(mesh->vertex_colors_, expected->vertex_colors_) << t << " threads";
        EXPECT_EQ(mesh->triangles_, expected->triangles_) << t << " threads";
        EXPECT_TRUE(fresh.volume_units_.Empty());
        // Refilled, it gives the same surface (the map's walk order, and so
        // the numbering, may differ after a clear).
        FillSphereBlocks(fresh);
        const auto again = fresh.ExtractTriangleMesh();
        auto sorted = [](std::vector<Eigen::Vector3d> v) {
            std::sort(v.begin(), v.end(), [](const Eigen::Vector3d &a, const Eigen::Vector3d &b) {
                return std::lexicographical_compare(a.data(), a.data() + 3, b.data(), b.data() + 3);
            });
            return v;
        };
        EXPECT_EQ(sorted(again->vertices_), sorted(expected->vertices_)) << t << " threads";
        EXPECT_EQ(again->triangles_.size(), expected->triangles_.size()) << t << " threads";
    }
    omp_set_num_threads(threads);
}

}  // namespace
}  // namespace integration
}  // namespace open3d
