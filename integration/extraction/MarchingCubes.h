#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <memory>
#include <vector>

#include <open3d/geometry/TriangleMesh.h>

namespace open3d {
namespace integration {

/// Corner k of the cube with minimum voxel v is v + corner_offsets[k].
extern const int corner_offsets[8][3];
/// First and second corner of each of the twelve edges.
extern const int edge_corners[12][2];
/// Offset of an edge's first corner from the cube's minimum voxel, then the
/// edge's axis (0 = x, 1 = y, 2 = z).
extern const int edge_offsets[12][4];
/// Bit e of edge_table[i] is set when edge e is crossed in case i.
extern const int edge_table[256];
/// Triangles of case i as triples of edges, terminated by -1.
extern const int tri_table[256][16];

/// One triangle-mesh extraction: the mesh being built and the map from edge
/// key (x, y, z, axis) to vertex index that shares every vertex between the
/// cubes meeting at its edge. Cubes are stated in the extraction's integer
/// key space; a vertex is placed at key * voxel_length + voxel_length / 2
/// (moved along its edge) plus `placement_offset`.
class MarchingCubesMesh {
public:
    MarchingCubesMesh(double voxel_length,
                      const Eigen::Vector3d &placement_offset,
                      bool with_color);
    ~MarchingCubesMesh();
    MarchingCubesMesh(MarchingCubesMesh &&) noexcept;
    MarchingCubesMesh &operator=(MarchingCubesMesh &&) noexcept;
    MarchingCubesMesh(const MarchingCubesMesh &) = delete;
    MarchingCubesMesh &operator=(const MarchingCubesMesh &) = delete;

    /// An empty piece of this extraction (same voxel length, placement and
    /// colours) for a walk over blocks of `block_resolution` voxels per
    /// edge, to be joined by Join. A piece notes its vertices on edges that
    /// cubes of other blocks can share: those where a coordinate across the
    /// edge is a multiple of `block_resolution`.
    MarchingCubesMesh Piece(int block_resolution) const;

    /// Drops a finished piece's edge map, which Join does not need; no cube
    /// may be added afterwards.
    void EndPiece();

    /// Appends `pieces`, in order, to this mesh, which must have been built
    /// by Join alone. The result is exactly the mesh that triangulating the
    /// pieces' cubes into this mesh, piece after piece, would give: a vertex
    /// on an edge that an earlier piece already has is that piece's vertex,
    /// the others are numbered in the order their piece created them, and
    /// triangles keep their order. Every block's cubes must lie in one piece.
    /// The numbering runs on the calling thread, the copying on the OpenMP
    /// threads; each piece is released once copied.
    void Join(std::vector<MarchingCubesMesh> &pieces);

    /// Triangulates the cube whose minimum voxel is (x, y, z): `tsdf` holds
    /// the eight corner values in corner order, `colors` the eight corner
    /// colours (read only when the mesh has colours).
    void TriangulateCube(int x,
                         int y,
                         int z,
                         const float tsdf[8],
                         const Eigen::Vector3d colors[8]);

    /// The marching-cubes case of eight corner values: bit k is set when
    /// tsdf[k] < 0 (so 0 and NaN count as the non-negative side). Cases 0
    /// and 255 produce nothing, which lets a walk skip gathering colours.
    static int CubeIndex(const float tsdf[8]) {
        int index = 0;
        for (int k = 0; k < 8; ++k) index |= (tsdf[k] < 0.0f) << k;
        return index;
    }

    /// Reserves room for up to about `vertices` vertices (and twice as many
    /// triangles) so the mesh grows without copying; a hint that is dropped
    /// when the memory cannot be had.
    void Reserve(std::size_t vertices);

    /// Hands over the finished mesh; the edge map is discarded and the
    /// object starts over with an empty mesh.
    std::shared_ptr<geometry::TriangleMesh> Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace integration
}  // namespace open3d
