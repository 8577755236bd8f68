#pragma once

// Marching cubes over the blocks of a scalable volume, shared by
// ScalableTSDFVolume and ScalableTSDFVolumeKZ (a template over the block
// type). Cubes are stated in global voxel coordinates, so a vertex on an edge
// where cubes of different blocks meet is created once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "integration/blocks/BlockMap.h"
#include "integration/core/GridLayout.h"
#include "integration/core/ParallelFor.h"
#include "integration/extraction/GridMesh.h"

namespace open3d {
namespace integration {

/// Global voxel coordinate of a block's first voxel on one axis,
/// block * resolution in 32-bit arithmetic (wrapping instead of overflowing
/// outside the volume's limits).
inline int BlockFirstVoxel(int block, int resolution) {
    return static_cast<int>(static_cast<uint32_t>(block) *
                            static_cast<uint32_t>(resolution));
}

/// Triangulates every cube of one block of `blocks`, corners past the
/// block's + borders taken from the neighbouring blocks; a cube that needs
/// an absent block is abandoned.
template <typename Block>
void TriangulateBlock(const BlockView<Block> &blocks,
                      const VolumeUnit<Block> &unit,
                      TSDFVolumeColorType color_type,
                      MarchingCubesMesh &mesh) {
    using Voxel = typename decltype(Block::voxels_)::value_type;
    const int r = blocks.Resolution();
    // Voxel arrays of the block (bit pattern 0) and of its neighbours one
    // block up on x (bit 0), y (bit 1) and z (bit 2).
    const Voxel *neighbours[8];
    const Voxel *columns[4];
    const Voxel *above[4];
    // The view yields only blocks a walk may read, whose records exist;
    // said so, the compiler drops the test of this block in every column.
    neighbours[0] = unit.volume_->voxels_.data();
    if (neighbours[0] == nullptr) __builtin_unreachable();
    const Eigen::Vector3i &index = unit.index_;
    for (int n = 1; n < 8; ++n) {
        const Eigen::Vector3i neighbour_index(index(0) + (n & 1),
                                              index(1) + ((n >> 1) & 1),
                                              index(2) + ((n >> 2) & 1));
        const Block *neighbour = blocks.Find(neighbour_index);
        neighbours[n] = neighbour ? neighbour->voxels_.data() : nullptr;
    }

    const int gx0 = BlockFirstVoxel(index(0), r);
    const int gy0 = BlockFirstVoxel(index(1), r);
    const int gz0 = BlockFirstVoxel(index(2), r);
    for (int x = 0; x < r; ++x) {
        for (int y = 0; y < r; ++y) {
            // The z runs of the column's four corner voxels, from the blocks
            // up on x and y in the last layers; without one of them the
            // whole column is abandoned.
            bool complete = true;
            bool has_above = true;
            for (int c = 0; c < 4 && complete; ++c) {
                int cx = x + corner_offsets[c][0];
                int cy = y + corner_offsets[c][1];
                int n = 0;
                if (cx == r) {
                    cx = 0;
                    n |= 1;
                }
                if (cy == r) {
                    cy = 0;
                    n |= 2;
                }
                const std::ptrdiff_t run = VoxelIndex(cx, cy, 0, r);
                complete = neighbours[n] != nullptr;
                if (complete) columns[c] = neighbours[n] + run;
                has_above = has_above && neighbours[n | 4] != nullptr;
                if (has_above) above[c] = neighbours[n | 4] + run;
            }
            if (!complete) continue;
            TriangulateColumn(columns, has_above ? above : nullptr, r, r,
                              gx0 + x, gy0 + y, gz0, color_type, mesh);
        }
    }
}

/// Walks every block of `blocks` in the map's iteration order and, inside
/// a block, every voxel (x, then y, then z) as the minimum voxel of a cube,
/// into `mesh`, which must be empty.
///
/// Runs of consecutive blocks are triangulated into pieces on the OpenMP
/// threads, reading the map and the blocks only, and the pieces are joined
/// in walk order: the mesh is the same, vertex numbering and triangle order
/// included, whatever the number of threads. `after_walk` is called once
/// every block has been read, before the pieces are joined: the map and its
/// blocks may be released there.
template <typename Block, typename AfterWalk>
void TriangulateBlocks(const BlockView<Block> &blocks,
                       TSDFVolumeColorType color_type,
                       MarchingCubesMesh &mesh,
                       AfterWalk &&after_walk) {
    const int resolution = blocks.Resolution();
    const std::size_t per_block = std::size_t(resolution) * resolution;
    // Few enough blocks per piece to spread the work, enough that most of
    // a piece's vertices are its own rather than shared with other pieces.
    constexpr std::size_t kBlocksPerPiece = 32;
    const std::vector<const VolumeUnit<Block> *> walk = blocks.Units();
    const std::size_t piece_count =
            (walk.size() + kBlocksPerPiece - 1) / kBlocksPerPiece;

    std::vector<MarchingCubesMesh> pieces;
    pieces.reserve(piece_count);
    for (std::size_t p = 0; p < piece_count; ++p) {
        pieces.push_back(mesh.Piece(resolution));
    }
    ParallelFor(static_cast<int>(piece_count), [&](int p) {
        const std::size_t end =
                std::min(walk.size(), (p + 1) * kBlocksPerPiece);
        const std::size_t begin = p * kBlocksPerPiece;
        // A surface through a block leaves about R^2 vertices in it, and
        // many blocks near a surface hold none; a piece grows where its
        // blocks need more.
        pieces[p].Reserve((end - begin) * per_block / 2);
        for (std::size_t b = begin; b < end; ++b) {
            TriangulateBlock(blocks, *walk[b], color_type, pieces[p]);
        }
        pieces[p].EndPiece();
    });
    after_walk();
    mesh.Join(pieces);
}

template <typename Block>
void TriangulateBlocks(const BlockView<Block> &blocks,
                       TSDFVolumeColorType color_type,
                       MarchingCubesMesh &mesh) {
    TriangulateBlocks(blocks, color_type, mesh, [] {});
}

/// The triangle mesh of a scalable volume (either kind) over all its blocks,
/// `after_walk` called as TriangulateBlocks says: there a volume that is
/// dropped once its mesh is made can release its blocks, so that the voxels
/// and the finished mesh are never held at once. Edge keys are global voxel
/// coordinates and key * voxel_length + half a voxel is already the world
/// position, so no placement offset is added.
template <typename Block, typename AfterWalk>
std::shared_ptr<geometry::TriangleMesh> ExtractBlockMesh(
        const ScalableFields<Block> &fields, AfterWalk &&after_walk) {
    MarchingCubesMesh mesh(fields.voxel_length, Eigen::Vector3d::Zero(),
                           fields.color_type != TSDFVolumeColorType::NoColor);
    TriangulateBlocks(fields.blocks, fields.color_type, mesh, after_walk);
    return mesh.Finish();
}

template <typename Block>
std::shared_ptr<geometry::TriangleMesh> ExtractBlockMesh(
        const ScalableFields<Block> &fields) {
    return ExtractBlockMesh(fields, [] {});
}

}  // namespace integration
}  // namespace open3d
