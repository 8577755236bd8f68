#include "integration/MarchingCubes.h"

#include <absl/container/flat_hash_map.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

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
};

MarchingCubesMesh::MarchingCubesMesh(double voxel_length,
                                     const Eigen::Vector3d &placement_offset,
                                     bool with_color)
    : impl_(std::make_unique<Impl>(voxel_length, placement_offset, with_color)) {}

MarchingCubesMesh::~MarchingCubesMesh() = default;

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

std::shared_ptr<geometry::TriangleMesh> MarchingCubesMesh::Finish() {
    std::shared_ptr<geometry::TriangleMesh> mesh = std::move(impl_->mesh);
    impl_->mesh = std::make_shared<geometry::TriangleMesh>();
    absl::flat_hash_map<EdgeKey, int>().swap(impl_->edge_vertices);
    return mesh;
}

}  // namespace integration
}  // namespace open3d
