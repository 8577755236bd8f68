#include "integration/volumes/ScalableTSDFVolume.h"

#include <climits>
#include <cmath>

#include "integration/core/GridLayout.h"
#include "integration/core/IntegrationError.h"
#include "integration/extraction/BlockMesh.h"
#include "integration/extraction/MarchingCubes.h"
#include "integration/extraction/ValidVoxel.h"
#include "integration/extraction/ZeroCrossing.h"
#include "integration/fusion/FrameChecks.h"

namespace open3d {
namespace integration {

namespace {

/// floor(v) for a v whose floor fits an int; inline, where std::floor is
/// a library call on the baseline instruction set.
inline int FloorToInt(double v) {
    const int t = int(v);
    return double(t) > v ? t - 1 : t;
}

/// floor(v) as an int, refused when it is NaN or does not fit with room for
/// the next block index.
bool FloorToBlockCoordinate(double v, int *out) {
    if (!(v >= double(INT_MIN) && v < double(INT_MAX))) return false;
    *out = FloorToInt(v);
    return true;
}

/// Trilinear tsdf across the blocks of a volume. Remembers the block of the
/// last sample: the samples of a normal, and the normals of neighbouring
/// points, nearly always fall in the same block.
class CrossBlockSampler {
public:
    explicit CrossBlockSampler(const ScalableTSDFVolume &volume)
        : volume_(volume),
          blocks_(volume.volume_units_.View(volume.volume_unit_resolution_)) {
        for (int k = 0; k < 8; ++k) {
            corner_step_[k] = VoxelIndex(corner_offsets[k][0], corner_offsets[k][1],
                                         corner_offsets[k][2], volume.volume_unit_resolution_);
        }
    }

    double Sample(const Eigen::Vector3d &p) {
        const int r = volume_.volume_unit_resolution_;
        const double vl = volume_.voxel_length_;
        const double block_length = volume_.volume_unit_length_;
        if (r <= 0) return 0.0;
        // The point relative to the lattice of voxel centres, and its block.
        Eigen::Vector3d pl;
        Eigen::Vector3i block_index;
        for (int a = 0; a < 3; ++a) {
            pl(a) = p(a) - vl * 0.5;
            if (!FloorToBlockCoordinate(pl(a) / block_length, &block_index(a))) return 0.0;
        }
        const UniformTSDFVolume *block = BlockAt(block_index);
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
            const IndexedTSDFVoxel *base =
                    &block->voxels_[VoxelIndex(cell[0], cell[1], cell[2], r)];
            for (int k = 0; k < 8; ++k) f[k] = base[corner_step_[k]].tsdf;
        } else {
            // Corners beyond the block's last voxels come from the next
            // blocks, looked up once per combination of the axes crossed.
            const UniformTSDFVolume *blocks[8] = {block};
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
                const UniformTSDFVolume *corner_block = blocks[crossed];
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

    Eigen::Vector3d Normal(const Eigen::Vector3d &p) {
        return TSDFGradientDirection(p, volume_.voxel_length_,
                                     [this](const Eigen::Vector3d &q) { return Sample(q); });
    }

private:
    const UniformTSDFVolume *BlockAt(const Eigen::Vector3i &index) {
        if (!cached_ || index != cached_index_) {
            cached_block_ = blocks_.Find(index);
            cached_index_ = index;
            cached_ = true;
        }
        return cached_block_;
    }

    const ScalableTSDFVolume &volume_;
    const BlockView<UniformTSDFVolume> blocks_;
    int corner_step_[8];  // record offset of each corner from the cell's first
    bool cached_ = false;
    Eigen::Vector3i cached_index_;
    const UniformTSDFVolume *cached_block_ = nullptr;
};

}  // namespace

ScalableTSDFVolume::ScalableTSDFVolume(double voxel_length,
                                       double sdf_trunc,
                                       TSDFVolumeColorType color_type,
                                       int volume_unit_resolution,
                                       int depth_sampling_stride) try
    : ScalableVolume(voxel_length,
                     sdf_trunc,
                     color_type,
                     volume_unit_resolution,
                     depth_sampling_stride) {
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableVolumeName);
}

ScalableTSDFVolume::~ScalableTSDFVolume() {}

void ScalableTSDFVolume::Integrate(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::RGBDImage &weights) try {
    CheckScalableVolumeFields(voxel_length_, sdf_trunc_, volume_unit_length_);
    CheckFrame(image, intrinsic, color_type_);
    // A copy for this call alone: a volume kept by Python holds no frame
    // memory between calls.
    geometry::RGBDImage checked_weights;
    CopyCheckedWeights(weights.depth_, image.depth_, &checked_weights.depth_);
    // One multiplier image per call, shared by every block of the frame.
    const auto multiplier =
            geometry::Image::CreateDepthToCameraDistanceMultiplierFloatImage(
                    intrinsic);
    FuseReachedBlocks(image.depth_, intrinsic, extrinsic,
                      [&](UniformTSDFVolume &block) {
                          block.FuseFrame(image, intrinsic, extrinsic,
                                          *multiplier, checked_weights);
                      });
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableIntegrate);
}

// Extraction. The block map reads as one unbounded grid: the + neighbour of
// a block's last voxel on an axis is the first voxel of the next block, and
// an absent block is empty space.

std::shared_ptr<geometry::PointCloud> ScalableTSDFVolume::ExtractPointCloud() try {
    CheckScalableVoxelLength(voxel_length_);
    auto cloud = std::make_shared<geometry::PointCloud>();
    const int r = volume_unit_resolution_;
    const double vl = voxel_length_;
    const double half = vl * 0.5;
    const double block_length = volume_unit_length_;
    const bool rgb = color_type_ == TSDFVolumeColorType::RGB8;
    const bool with_color = rgb || color_type_ == TSDFVolumeColorType::Gray32;
    const BlockView<UniformTSDFVolume> blocks = volume_units_.View(r);
    blocks.ForEach([&](const VolumeUnit<UniformTSDFVolume> &unit) {
        const UniformTSDFVolume *block = unit.volume_.get();
        const Eigen::Vector3i &index = unit.index_;
        // The blocks holding the + neighbours of this block's last slabs.
        const UniformTSDFVolume *next_block[3];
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
                        const UniformTSDFVolume *block1 = block;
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
    });
    // The normals once all points are known: one allocation, and one
    // sampler whose block cache serves consecutive points.
    CrossBlockSampler sampler(*this);
    cloud->normals_.reserve(cloud->points_.size());
    for (const Eigen::Vector3d &p : cloud->points_) {
        cloud->normals_.push_back(sampler.Normal(p));
    }
    return cloud;
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableExtractPointCloud);
}

std::shared_ptr<geometry::PointCloud> ScalableTSDFVolume::ExtractVoxelPointCloud()
        const {
    auto cloud = std::make_shared<geometry::PointCloud>();
    for (const VolumeUnit<UniformTSDFVolume> &unit : volume_units_) {
        if (unit.volume_ == nullptr) continue;
        *cloud += *unit.volume_->ExtractVoxelPointCloud();
    }
    return cloud;
}

double ScalableTSDFVolume::SampleTSDF(const Eigen::Vector3d &p) const {
    return CrossBlockSampler(*this).Sample(p);
}

Eigen::Vector3d ScalableTSDFVolume::EstimateNormal(const Eigen::Vector3d &p) const {
    return CrossBlockSampler(*this).Normal(p);
}

std::shared_ptr<geometry::TriangleMesh> ScalableTSDFVolume::ExtractTriangleMesh() try {
    CheckScalableVoxelLength(voxel_length_);
    return ExtractBlockMesh(*this);
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kScalableExtractTriangleMesh);
}

}  // namespace integration
}  // namespace open3d
