#include "integration/extraction/MarchingCubes.h"

#include <absl/container/flat_hash_map.h>

#include "integration/core/HugePages.h"
#include "integration/core/ParallelFor.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace open3d {
namespace integration {

namespace {

/// An edge: its first corner in the extraction's key space, then its axis.
struct EdgeKey {
    int x, y, z, axis;

    bool operator==(const EdgeKey &other) const {
        return x == other.x && y == other.y && z == other.z &&
               axis == other.axis;
    }

    template <typename H>
    friend H AbslHashValue(H state, const EdgeKey &key) {
        // Two 64-bit words hash faster than four separate ints.
        const uint64_t xy = (uint64_t(uint32_t(key.x)) << 32) | uint32_t(key.y);
        const uint64_t za = (uint64_t(uint32_t(key.z)) << 32) | uint32_t(key.axis);
        return H::combine(std::move(state), xy, za);
    }
};

/// Whether cubes of more than one block can share the edge: a coordinate
/// across the edge is on a block's first layer, so the cubes below it lie in
/// the block before. Along the edge's own axis every cube that holds the
/// edge starts at the same coordinate.
bool CrossesBlocks(const EdgeKey &key, int block_resolution) {
    const int across[3] = {key.x, key.y, key.z};
    for (int a = 0; a < 3; ++a) {
        if (a != key.axis && across[a] % block_resolution == 0) return true;
    }
    return false;
}

}  // namespace

struct MarchingCubesMesh::Impl {
    Impl(double voxel_length_in,
         const Eigen::Vector3d &placement_offset_in,
         bool with_color_in)
        : voxel_length(voxel_length_in),
          half_voxel_length(voxel_length_in * 0.5),
          placement_offset(placement_offset_in),
          with_color(with_color_in),
          mesh(std::make_shared<geometry::TriangleMesh>()) {}

    const double voxel_length;
    const double half_voxel_length;
    const Eigen::Vector3d placement_offset;
    const bool with_color;
    std::shared_ptr<geometry::TriangleMesh> mesh;
    absl::flat_hash_map<EdgeKey, int> edge_vertices;
    // A piece of a block walk: the block resolution, and the index and edge
    // of each of its vertices that other pieces may share, in index order.
    int block_resolution = 0;
    std::vector<std::pair<int, EdgeKey>> shared_vertices;
};

MarchingCubesMesh::MarchingCubesMesh(double voxel_length,
                                     const Eigen::Vector3d &placement_offset,
                                     bool with_color)
    : impl_(std::make_unique<Impl>(voxel_length, placement_offset, with_color)) {}

MarchingCubesMesh::~MarchingCubesMesh() = default;
MarchingCubesMesh::MarchingCubesMesh(MarchingCubesMesh &&) noexcept = default;
MarchingCubesMesh &MarchingCubesMesh::operator=(MarchingCubesMesh &&) noexcept =
        default;

MarchingCubesMesh MarchingCubesMesh::Piece(int block_resolution) const {
    MarchingCubesMesh piece(impl_->voxel_length, impl_->placement_offset,
                            impl_->with_color);
    piece.impl_->block_resolution = block_resolution;
    return piece;
}

void MarchingCubesMesh::TriangulateCube(int x,
                                        int y,
                                        int z,
                                        const float tsdf[8],
                                        const Eigen::Vector3d colors[8]) {
    const int cube_index = CubeIndex(tsdf);
    if (cube_index == 0 || cube_index == 255) return;

    Impl &impl = *impl_;
    geometry::TriangleMesh &mesh = *impl.mesh;
    const int crossed_edges = edge_table[cube_index];
    int edge_vertex[12];
    for (int e = 0; e < 12; ++e) {
        if (!(crossed_edges & (1 << e))) continue;
        const int *offset = edge_offsets[e];
        const EdgeKey key = {x + offset[0], y + offset[1], z + offset[2],
                             offset[3]};
        const auto inserted = impl.edge_vertices.try_emplace(
                key, static_cast<int>(mesh.vertices_.size()));
        edge_vertex[e] = inserted.first->second;
        if (!inserted.second) continue;
        if (impl.block_resolution > 0 &&
            CrossesBlocks(key, impl.block_resolution)) {
            impl.shared_vertices.emplace_back(edge_vertex[e], key);
        }

        // The linear zero crossing between the centres of the edge's corner
        // voxels; a crossed edge has one strictly negative corner, so the
        // denominator is positive.
        const int a = edge_corners[e][0];
        const int b = edge_corners[e][1];
        const double t1 = std::abs(static_cast<double>(tsdf[a]));
        const double t2 = std::abs(static_cast<double>(tsdf[b]));
        Eigen::Vector3d q(key.x * impl.voxel_length + impl.half_voxel_length,
                          key.y * impl.voxel_length + impl.half_voxel_length,
                          key.z * impl.voxel_length + impl.half_voxel_length);
        q(key.axis) += (impl.voxel_length * t1) / (t2 + t1);
        mesh.vertices_.push_back(q + impl.placement_offset);
        if (impl.with_color) {
            mesh.vertex_colors_.push_back((t2 * colors[a] + t1 * colors[b]) /
                                          (t2 + t1));
        }
    }

    // The table winds its triangles towards the negative side; swapping the
    // second and third edge turns every normal towards increasing tsdf.
    const int *row = tri_table[cube_index];
    for (int t = 0; row[t] != -1; t += 3) {
        mesh.triangles_.emplace_back(edge_vertex[row[t]],
                                     edge_vertex[row[t + 2]],
                                     edge_vertex[row[t + 1]]);
    }
}

void MarchingCubesMesh::Reserve(std::size_t vertices) {
    geometry::TriangleMesh &mesh = *impl_->mesh;
    try {
        mesh.vertices_.reserve(vertices);
        if (impl_->with_color) mesh.vertex_colors_.reserve(vertices);
        mesh.triangles_.reserve(2 * vertices);
        // A list is touched only as far as it is filled, but a hash table's
        // entries spread over all of it, so the map gets a lower estimate.
        impl_->edge_vertices.reserve(vertices / 2);
    } catch (const std::bad_alloc &) {
        // Only a hint: the lists still grow as needed.
    } catch (const std::length_error &) {
    }
}

void MarchingCubesMesh::EndPiece() {
    absl::flat_hash_map<EdgeKey, int>().swap(impl_->edge_vertices);
}

void MarchingCubesMesh::Join(std::vector<MarchingCubesMesh> &pieces) {
    Impl &impl = *impl_;
    geometry::TriangleMesh &mesh = *impl.mesh;
    // Numbering, in piece order on this thread: a piece's vertex on an edge
    // that an earlier piece has takes that vertex's number; every other
    // vertex takes the next number. Its piece's own vertices are the ones
    // numbered from `first_vertex` on.
    struct Numbering {
        std::vector<int> number;
        int first_vertex;
        std::size_t first_triangle;
    };
    std::vector<Numbering> numbering(pieces.size());
    std::size_t shared = impl.edge_vertices.size();
    for (const MarchingCubesMesh &piece : pieces) {
        shared += piece.impl_->shared_vertices.size();
    }
    impl.edge_vertices.reserve(shared);
    int vertices = static_cast<int>(mesh.vertices_.size());
    std::size_t triangles = mesh.triangles_.size();
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const Impl &part = *pieces[p].impl_;
        Numbering &n = numbering[p];
        n.number.resize(part.mesh->vertices_.size());
        n.first_vertex = vertices;
        n.first_triangle = triangles;
        triangles += part.mesh->triangles_.size();
        auto shared_vertex = part.shared_vertices.begin();
        for (std::size_t i = 0; i < n.number.size(); ++i) {
            if (shared_vertex != part.shared_vertices.end() &&
                shared_vertex->first == static_cast<int>(i)) {
                const auto inserted = impl.edge_vertices.try_emplace(
                        shared_vertex->second, vertices);
                ++shared_vertex;
                if (!inserted.second) {
                    n.number[i] = inserted.first->second;
                    continue;
                }
            }
            n.number[i] = vertices++;
        }
    }

    // Copying, piece by piece on all threads, each into its own places.
    // Resizing leaves the new vectors and triangles unwritten (Eigen's
    // default constructor), so each page is first written by a copier.
    mesh.vertices_.resize(vertices);
    if (impl.with_color) mesh.vertex_colors_.resize(vertices);
    mesh.triangles_.resize(triangles);
    AdviseHugePages(mesh.vertices_.data(), vertices * sizeof(Eigen::Vector3d));
    AdviseHugePages(mesh.vertex_colors_.data(),
                    mesh.vertex_colors_.size() * sizeof(Eigen::Vector3d));
    AdviseHugePages(mesh.triangles_.data(), triangles * sizeof(Eigen::Vector3i));
    ParallelFor(static_cast<int>(pieces.size()), [&](int p) {
        const Numbering &n = numbering[p];
        const geometry::TriangleMesh &from = *pieces[p].impl_->mesh;
        for (std::size_t i = 0; i < n.number.size(); ++i) {
            const int to = n.number[i];
            if (to < n.first_vertex) continue;
            mesh.vertices_[to] = from.vertices_[i];
            if (impl.with_color) mesh.vertex_colors_[to] = from.vertex_colors_[i];
        }
        std::size_t to = n.first_triangle;
        for (const Eigen::Vector3i &t : from.triangles_) {
            mesh.triangles_[to++] = Eigen::Vector3i(n.number[t(0)], n.number[t(1)],
                                                    n.number[t(2)]);
        }
        pieces[p].impl_.reset();
    });
}

std::shared_ptr<geometry::TriangleMesh> MarchingCubesMesh::Finish() {
    std::shared_ptr<geometry::TriangleMesh> mesh = std::move(impl_->mesh);
    impl_->mesh = std::make_shared<geometry::TriangleMesh>();
    absl::flat_hash_map<EdgeKey, int>().swap(impl_->edge_vertices);
    return mesh;
}

}  // namespace integration
}  // namespace open3d
