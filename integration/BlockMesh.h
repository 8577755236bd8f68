#pragma once

// Marching cubes over the blocks of a scalable volume, shared by
// ScalableTSDFVolume and ScalableTSDFVolumeKZ (a template over the block
// type). Cubes are stated in global voxel coordinates, so a vertex on an edge
// where cubes of different blocks meet is created once.

#include <cstddef>
#include <cstdint>

#include "integration/GridMesh.h"
#include "integration/VolumeUnit.h"

namespace open3d {
namespace integration {

/// Global voxel coordinate block * resolution + voxel on one axis, in 32-bit
/// arithmetic (wrapping instead of overflowing outside the volume's limits).
inline int GlobalVoxelCoordinate(int block, int resolution, int voxel) {
    return static_cast<int>(static_cast<uint32_t>(block) *
                                    static_cast<uint32_t>(resolution) +
                            static_cast<uint32_t>(voxel));
}

/// The voxels of a block that a walk with `resolution` voxels per block edge
/// may read, or nullptr when the block is absent: no block in the entry, a
/// non-positive resolution, or fewer records than the walk addresses.
template <typename Block>
inline const auto *WalkableVoxels(const std::shared_ptr<Block> &block,
                                  int resolution) {
    using Voxel = typename decltype(block->voxels_)::value_type;
    const std::size_t r = static_cast<std::size_t>(resolution);
    if (!block || block->resolution_ <= 0 || block->voxels_.size() < r * r * r) {
        return static_cast<const Voxel *>(nullptr);
    }
    return block->voxels_.data();
}

/// Walks every block of `units` in the map's iteration order and, inside a
/// block, every voxel (x, then y, then z) as the minimum voxel of a cube.
/// Corners past a block's + borders come from the neighbouring blocks; a cube
/// that needs an absent block is abandoned.
template <typename Block>
void TriangulateBlocks(const VolumeUnitMap<Block> &units,
                       int resolution,
                       TSDFVolumeColorType color_type,
                       MarchingCubesMesh &mesh) {
    using Voxel = typename decltype(Block::voxels_)::value_type;
    if (resolution <= 0) return;
    const int r = resolution;
    const std::ptrdiff_t rr = r;
    std::ptrdiff_t offsets[8];
    CornerRecordOffsets(r, offsets);

    // Voxel arrays of the block (bit pattern 0) and of its neighbours one
    // block up on x (bit 0), y (bit 1) and z (bit 2).
    const Voxel *neighbours[8];
    const Voxel *corners[8];
    for (const auto &entry : units) {
        const VolumeUnit<Block> &unit = entry.second;
        neighbours[0] = WalkableVoxels(unit.volume_, r);
        if (!neighbours[0]) continue;
        const Eigen::Vector3i &index = unit.index_;
        for (int n = 1; n < 8; ++n) {
            const Eigen::Vector3i neighbour_index(
                    index(0) + (n & 1), index(1) + ((n >> 1) & 1),
                    index(2) + ((n >> 2) & 1));
            const auto found = units.find(neighbour_index);
            neighbours[n] = found == units.end()
                                    ? nullptr
                                    : WalkableVoxels(found->second.volume_, r);
        }

        const int gx0 = GlobalVoxelCoordinate(index(0), r, 0);
        const int gy0 = GlobalVoxelCoordinate(index(1), r, 0);
        const int gz0 = GlobalVoxelCoordinate(index(2), r, 0);
        for (int x = 0; x < r; ++x) {
            for (int y = 0; y < r; ++y) {
                for (int z = 0; z < r; ++z) {
                    if (x < r - 1 && y < r - 1 && z < r - 1) {
                        const Voxel *base = neighbours[0] + (x * rr + y) * rr + z;
                        for (int k = 0; k < 8; ++k) corners[k] = base + offsets[k];
                    } else {
                        // The last layer on some axis: corners may lie in
                        // the blocks above.
                        bool complete = true;
                        for (int k = 0; k < 8 && complete; ++k) {
                            int c[3] = {x + corner_offsets[k][0],
                                        y + corner_offsets[k][1],
                                        z + corner_offsets[k][2]};
                            int n = 0;
                            for (int a = 0; a < 3; ++a) {
                                if (c[a] == r) {
                                    c[a] = 0;
                                    n |= 1 << a;
                                }
                            }
                            complete = neighbours[n] != nullptr;
                            if (complete) {
                                corners[k] = neighbours[n] +
                                             (c[0] * rr + c[1]) * rr + c[2];
                            }
                        }
                        if (!complete) continue;
                    }
                    TriangulateCorners(corners, gx0 + x, gy0 + y, gz0 + z,
                                       color_type, mesh);
                }
            }
        }
    }
}

}  // namespace integration
}  // namespace open3d
