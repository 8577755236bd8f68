#pragma once

// Marching cubes over one dense voxel grid, shared by UniformTSDFVolume and
// the compact block UniformTSDFVolumeKZ (a template over the voxel record).

#include <Eigen/Core>
#include <cstddef>
#include <memory>
#include <vector>

#include "integration/core/GridLayout.h"
#include "integration/extraction/MarchingCubes.h"
#include "integration/core/TSDFVoxel.h"

namespace open3d {
namespace integration {

/// Triangulates the cube whose corner voxels are `corners` (in corner order)
/// at (x, y, z) of the mesh's key space. A corner with weight exactly zero
/// (NaN counts as observed) abandons the cube; weights and colours are read
/// only for cubes the surface crosses.
template <typename Voxel>
inline void TriangulateCorners(const Voxel *const corners[8],
                               int x,
                               int y,
                               int z,
                               TSDFVolumeColorType color_type,
                               MarchingCubesMesh &mesh) {
    // Most cubes lie wholly on one side; they contribute nothing whether or
    // not they are observed, so the signs are tested before the weights.
    float tsdf[8];
    for (int k = 0; k < 8; ++k) tsdf[k] = corners[k]->tsdf;
    const int cube_index = MarchingCubesMesh::CubeIndex(tsdf);
    if (cube_index == 0 || cube_index == 255) return;
    for (int k = 0; k < 8; ++k) {
        if (corners[k]->weight == 0.0f) return;
    }
    Eigen::Vector3d colors[8];
    if (color_type != TSDFVolumeColorType::NoColor) {
        for (int k = 0; k < 8; ++k) {
            colors[k] = CornerColor(*corners[k], color_type);
        }
    }
    mesh.TriangulateCube(x, y, z, tsdf, colors);
}

/// Bits 0..3 of a cube index from one z layer of the four corner columns
/// (corners 0..3, or 4..7 once shifted): set where the tsdf is negative.
template <typename Voxel>
inline int FaceSigns(const Voxel *const columns[4], int z) {
    return (columns[0][z].tsdf < 0.0f) | (columns[1][z].tsdf < 0.0f) << 1 |
           (columns[2][z].tsdf < 0.0f) << 2 | (columns[3][z].tsdf < 0.0f) << 3;
}

/// Triangulates the cubes z = 0 .. z_end-1 of one (x, y) column. `columns`
/// are the z runs of the column's four corner voxels (corner order 0..3) of
/// length `resolution`; a cube whose upper corners reach z = resolution
/// takes them from the start of `above` (the z runs of the block above), or
/// is abandoned if `above` is null. Cubes are stated at (x, y, z0 + z).
/// Corner signs slide along z, so each voxel is read once for the signs
/// that let most cubes be dismissed.
template <typename Voxel>
void TriangulateColumn(const Voxel *const columns[4],
                       const Voxel *const *above,
                       int resolution,
                       int z_end,
                       int x,
                       int y,
                       int z0,
                       TSDFVolumeColorType color_type,
                       MarchingCubesMesh &mesh) {
    int lower = FaceSigns(columns, 0);
    for (int z = 0; z < z_end; ++z) {
        const bool last = z + 1 == resolution;
        if (last && !above) return;
        const int upper = last ? FaceSigns(above, 0) : FaceSigns(columns, z + 1);
        const int cube_index = lower | upper << 4;
        lower = upper;
        if (cube_index == 0 || cube_index == 255) continue;
        const Voxel *corners[8];
        for (int c = 0; c < 4; ++c) {
            corners[c] = columns[c] + z;
            corners[c + 4] = last ? above[c] : columns[c] + z + 1;
        }
        TriangulateCorners(corners, x, y, z0 + z, color_type, mesh);
    }
}

/// Walks every cube of the resolution^3 grid `voxels` (minimum voxel
/// 0 .. resolution-2 on each axis, so no cube leaves the grid) in x, y, z
/// order, stating cubes in the grid's own voxel indices.
template <typename Voxel>
void TriangulateGrid(const Voxel *voxels,
                     int resolution,
                     TSDFVolumeColorType color_type,
                     MarchingCubesMesh &mesh) {
    if (resolution < 2) return;
    const Voxel *columns[4];
    for (int x = 0; x < resolution - 1; ++x) {
        for (int y = 0; y < resolution - 1; ++y) {
            for (int c = 0; c < 4; ++c) {
                columns[c] = voxels + VoxelIndex(x + corner_offsets[c][0],
                                                 y + corner_offsets[c][1], 0,
                                                 resolution);
            }
            TriangulateColumn<Voxel>(columns, nullptr, resolution,
                                     resolution - 1, x, y, 0, color_type, mesh);
        }
    }
}

/// The triangle mesh of a uniform grid (UniformTSDFVolume or the compact
/// block): cubes stated in the grid's own voxel indices, vertices placed
/// relative to its origin.
template <typename Voxel>
std::shared_ptr<geometry::TriangleMesh> ExtractGridMesh(
        const GridFields<const Voxel> &grid) {
    MarchingCubesMesh mesh(grid.voxel_length, grid.origin,
                           grid.color_type != TSDFVolumeColorType::NoColor);
    TriangulateGrid(grid.voxels, grid.resolution, grid.color_type, mesh);
    return mesh.Finish();
}

}  // namespace integration
}  // namespace open3d
