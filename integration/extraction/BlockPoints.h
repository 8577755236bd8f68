#pragma once

// The point extractions over the blocks of a standard scalable volume
// (ScalableTSDFVolume): the surface points with their normals, the
// trilinear sampler across blocks behind the normals, and the blocks' debug
// voxel points. A template over the block type, which lives above this
// folder. The blocks read as one unbounded grid: the + neighbour of a
// block's last voxel on an axis is the first voxel of the next block, and
// an absent block is empty space.

#include <Eigen/Core>
#include <climits>
#include <memory>

#include <open3d/geometry/PointCloud.h>

#include "integration/blocks/BlockMap.h"
#include "integration/core/GridLayout.h"
#include "integration/core/TSDFVoxel.h"
#include "integration/extraction/GridPoints.h"
#include "integration/extraction/MarchingCubes.h"
#include "integration/extraction/ValidVoxel.h"
#include "integration/extraction/ZeroCrossing.h"

namespace open3d {
namespace integration {

/// Trilinear tsdf at world points, across the blocks of `fields`: the
/// corners of a sample are the centres of the voxels around it, a corner in
/// an absent block counts 0, and a point whose block is absent (or has no
/// block coordinate) samples 0. Remembers the block of the last sample: the
/// samples of a normal, and the normals of neighbouring points, nearly
/// always fall in the same block. One thread at a time.
template <typename Block>
class CrossBlockSampler {
public:
    explicit CrossBlockSampler(const ScalableFields<Block> &fields)
        : blocks_(fields.blocks),
          voxel_length_(fields.voxel_length),
          block_length_(fields.block_length) {
        for (int k = 0; k < 8; ++k) {
            corner_step_[k] = VoxelIndex(corner_offsets[k][0], corner_offsets[k][1],
                                         corner_offsets[k][2], blocks_.Resolution());
        }
    }

    double Sample(const Eigen::Vector3d &p) {
        const int r = blocks_.Resolution();
        const double vl = voxel_length_;
        const double block_length = block_length_;
        // The point relative to the lattice of voxel centres, and its block.
        Eigen::Vector3d pl;
        Eigen::Vector3i block_index;
        for (int a = 0; a < 3; ++a) {
            pl(a) = p(a) - vl * 0.5;
            if (!FloorToBlockCoordinate(pl(a) / block_length, &block_index(a))) return 0.0;
        }
        const Block *block = BlockAt(block_index);
        if (block == nullptr) return 0.0;
        // The cell inside the block; clamped, so the fractions leave [0, 1)
        // only where a rounding put the point just outside its block.
        int cell[3];
        double t[3];
        bool at_last_voxel = false;
        for (int a = 0; a < 3; ++a) {
            const double g = (pl(a) - block_index(a) * block_length) / vl;
            // floor(g) clamped to 0 .. r - 1 (NaN to 0).
            cell[a] = g >= r - 1 ? r - 1 : g >= 0.0 ? FloorToInt(g) : 0;
            t[a] = g - cell[a];
            at_last_voxel |= cell[a] == r - 1;
        }
        double f[8];
        if (!at_last_voxel) {
            // All eight corners inside the block.
            const auto *base = &block->voxels_[VoxelIndex(cell[0], cell[1], cell[2], r)];
            for (int k = 0; k < 8; ++k) f[k] = base[corner_step_[k]].tsdf;
        } else {
            // Corners beyond the block's last voxels come from the next
            // blocks, looked up once per combination of the axes crossed.
            const Block *blocks[8] = {block};
            bool looked_up[8] = {true};
            for (int k = 0; k < 8; ++k) {
                int c[3];
                int crossed = 0;
                for (int a = 0; a < 3; ++a) {
                    c[a] = cell[a] + corner_offsets[k][a];
                    if (c[a] >= r) {
                        c[a] -= r;
                        crossed |= 1 << a;
                    }
                }
                if (!looked_up[crossed]) {
                    const Eigen::Vector3i next(block_index(0) + (crossed & 1),
                                               block_index(1) + (crossed >> 1 & 1),
                                               block_index(2) + (crossed >> 2 & 1));
                    blocks[crossed] = blocks_.Find(next);
                    looked_up[crossed] = true;
                }
                const Block *corner_block = blocks[crossed];
                f[k] = corner_block == nullptr
                               ? 0.0
                               : double(corner_block->voxels_[VoxelIndex(c[0], c[1], c[2], r)]
                                                .tsdf);
            }
        }
        const double tx = t[0], ty = t[1], tz = t[2];
        return (1 - tx) * ((1 - ty) * ((1 - tz) * f[0] + tz * f[4]) +
                           ty * ((1 - tz) * f[3] + tz * f[7])) +
               tx * ((1 - ty) * ((1 - tz) * f[1] + tz * f[5]) +
                     ty * ((1 - tz) * f[2] + tz * f[6]));
    }

    /// Unit tsdf gradient at a world point (TSDFGradientDirection), or
    /// (0, 0, 0).
    Eigen::Vector3d Normal(const Eigen::Vector3d &p) {
        return TSDFGradientDirection(p, voxel_length_,
                                     [this](const Eigen::Vector3d &q) { return Sample(q); });
    }

private:
    /// floor(v) for a v whose floor fits an int; inline, where std::floor
    /// is a library call on the baseline instruction set.
    static int FloorToInt(double v) {
        const int t = int(v);
        return double(t) > v ? t - 1 : t;
    }

    /// floor(v) as an int, refused when it is NaN or does not fit with room
    /// for the next block index.
    static bool FloorToBlockCoordinate(double v, int *out) {
        if (!(v >= double(INT_MIN) && v < double(INT_MAX))) return false;
        *out = FloorToInt(v);
        return true;
    }

    const Block *BlockAt(const Eigen::Vector3i &index) {
        if (!cached_ || index != cached_index_) {
            cached_block_ = blocks_.Find(index);
            cached_index_ = index;
            cached_ = true;
        }
        return cached_block_;
    }

    const BlockView<Block> blocks_;
    const double voxel_length_;
    const double block_length_;
    int corner_step_[8];  // record offset of each corner from the cell's first
    bool cached_ = false;
    Eigen::Vector3i cached_index_;
    const Block *cached_block_ = nullptr;
};

/// One point where the tsdf crosses zero between the centres of two valid
/// neighbouring voxels (ZeroCrossing), the + neighbour of a block's last
/// voxel taken from the next block: blocks in the map's order, inside a
/// block voxels x, then y, then z, then the axis. Each point has its normal
/// (CrossBlockSampler) and, unless the colour type is NoColor, its colour,
/// formed in single precision (divided by 255 for RGB8).
template <typename Block>
std::shared_ptr<geometry::PointCloud> ExtractBlockPointCloud(
        const ScalableFields<Block> &fields) {
    auto cloud = std::make_shared<geometry::PointCloud>();
    // A copy: read through a reference, the view would be read again after
    // every point appended, as the append may write any memory.
    const BlockView<Block> blocks = fields.blocks;
    const int r = blocks.Resolution();
    const double vl = fields.voxel_length;
    const double half = vl * 0.5;
    const double block_length = fields.block_length;
    const bool rgb = fields.color_type == TSDFVolumeColorType::RGB8;
    const bool with_color = rgb || fields.color_type == TSDFVolumeColorType::Gray32;
    for (const VolumeUnit<Block> *unit : blocks.Units()) {
        const Block *block = unit->volume_.get();
        const Eigen::Vector3i &index = unit->index_;
        // The blocks holding the + neighbours of this block's last slabs.
        const Block *next_block[3];
        for (int a = 0; a < 3; ++a) {
            next_block[a] = blocks.Find(index + Eigen::Vector3i::Unit(a));
        }
        const Eigen::Vector3d block_origin(index(0) * block_length,
                                           index(1) * block_length,
                                           index(2) * block_length);
        for (int x = 0; x < r; ++x) {
            for (int y = 0; y < r; ++y) {
                for (int z = 0; z < r; ++z) {
                    const IndexedTSDFVoxel &v0 =
                            block->voxels_[VoxelIndex(x, y, z, r)];
                    if (!IsValidVoxel(v0)) continue;
                    const Eigen::Vector3f c0 = v0.color.cast<float>();
                    const Eigen::Vector3i i0(x, y, z);
                    const Eigen::Vector3d p0(
                            block_origin(0) + (x * vl + half),
                            block_origin(1) + (y * vl + half),
                            block_origin(2) + (z * vl + half));
                    for (int a = 0; a < 3; ++a) {
                        Eigen::Vector3i i1 = i0;
                        const Block *block1 = block;
                        if (++i1(a) == r) {
                            i1(a) = 0;
                            block1 = next_block[a];
                            if (block1 == nullptr) continue;
                        }
                        const IndexedTSDFVoxel &v1 =
                                block1->voxels_[VoxelIndex(i1(0), i1(1), i1(2), r)];
                        ZeroCrossing crossing;
                        if (!ZeroCrossing::Between(v0, v1, &crossing)) continue;
                        Eigen::Vector3d p = p0;
                        p(a) = crossing.Place(p0(a), vl);
                        cloud->points_.push_back(p);
                        if (with_color) {
                            const Eigen::Vector3f c1 = v1.color.cast<float>();
                            Eigen::Vector3f color;
                            for (int k = 0; k < 3; ++k) {
                                color(k) = (c0(k) * crossing.r1 +
                                            c1(k) * crossing.r0) /
                                           crossing.s;
                                if (rgb) color(k) /= 255.0f;
                            }
                            cloud->colors_.push_back(color.cast<double>());
                        }
                    }
                }
            }
        }
    }
    // The normals once all points are known: one allocation, and one
    // sampler whose block cache serves consecutive points.
    CrossBlockSampler<Block> sampler(fields);
    cloud->normals_.reserve(cloud->points_.size());
    for (const Eigen::Vector3d &p : cloud->points_) {
        cloud->normals_.push_back(sampler.Normal(p));
    }
    return cloud;
}

/// Every block's voxel points (ExtractGridVoxelPointCloud, placed by the
/// block's own fields), concatenated in the map's order; an entry without
/// a block adds nothing.
template <typename Block>
std::shared_ptr<geometry::PointCloud> ExtractBlockVoxelPointCloud(
        const BlockMap<Block> &map) {
    auto cloud = std::make_shared<geometry::PointCloud>();
    for (const VolumeUnit<Block> &unit : map) {
        if (unit.volume_ == nullptr) continue;
        *cloud += *ExtractGridVoxelPointCloud(unit.volume_->Fields());
    }
    return cloud;
}

}  // namespace integration
}  // namespace open3d
