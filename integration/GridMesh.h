#pragma once

// Marching cubes over one dense voxel grid, shared by UniformTSDFVolume and
// the compact block UniformTSDFVolumeKZ (a template over the voxel record).

#include <Eigen/Core>
#include <cstddef>
#include <vector>

#include "integration/MarchingCubes.h"
#include "integration/TSDFVoxel.h"

namespace open3d {
namespace integration {

/// Triangulates the cube whose corner voxels are `corners` (in corner order)
/// at (x, y, z) of the mesh's key space. A corner with weight exactly zero
/// (NaN counts as observed) abandons the cube; colours are gathered only for
/// cubes the surface crosses.
template <typename Voxel>
inline void TriangulateCorners(const Voxel *const corners[8],
                               int x,
                               int y,
                               int z,
                               TSDFVolumeColorType color_type,
                               MarchingCubesMesh &mesh) {
    float tsdf[8];
    for (int k = 0; k < 8; ++k) {
        if (corners[k]->weight == 0.0f) return;
        tsdf[k] = corners[k]->tsdf;
    }
    const int cube_index = MarchingCubesMesh::CubeIndex(tsdf);
    if (cube_index == 0 || cube_index == 255) return;
    Eigen::Vector3d colors[8];
    if (color_type != TSDFVolumeColorType::NoColor) {
        for (int k = 0; k < 8; ++k) {
            colors[k] = CornerColor(*corners[k], color_type);
        }
    }
    mesh.TriangulateCube(x, y, z, tsdf, colors);
}

/// Offset of corner k's record from the cube's minimum voxel in a grid of
/// `resolution` voxels per edge stored with z fastest.
inline void CornerRecordOffsets(int resolution, std::ptrdiff_t offsets[8]) {
    const std::ptrdiff_t r = resolution;
    for (int k = 0; k < 8; ++k) {
        offsets[k] = (corner_offsets[k][0] * r + corner_offsets[k][1]) * r +
                     corner_offsets[k][2];
    }
}

/// Walks every cube of a resolution^3 grid (minimum voxel 0 .. resolution-2
/// on each axis, so no cube leaves the grid) in x, y, z order, stating cubes
/// in the grid's own voxel indices. The resolution is lowered, if need be,
/// until the grid fits in `voxels`, so no read leaves the array.
template <typename Voxel>
void TriangulateGrid(const std::vector<Voxel> &voxels,
                     int resolution,
                     TSDFVolumeColorType color_type,
                     MarchingCubesMesh &mesh) {
    while (resolution > 0 && static_cast<std::size_t>(resolution) * resolution *
                                             resolution >
                                     voxels.size()) {
        --resolution;
    }
    if (resolution < 2) return;
    std::ptrdiff_t offsets[8];
    CornerRecordOffsets(resolution, offsets);
    const std::ptrdiff_t r = resolution;
    const Voxel *corners[8];
    for (int x = 0; x < resolution - 1; ++x) {
        for (int y = 0; y < resolution - 1; ++y) {
            const Voxel *column = voxels.data() + (x * r + y) * r;
            for (int z = 0; z < resolution - 1; ++z) {
                for (int k = 0; k < 8; ++k) corners[k] = column + z + offsets[k];
                TriangulateCorners(corners, x, y, z, color_type, mesh);
            }
        }
    }
}

}  // namespace integration
}  // namespace open3d
