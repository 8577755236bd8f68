#pragma once

// What the two uniform volumes share (UniformTSDFVolume of standard voxels,
// UniformTSDFVolumeKZ of compact ones): the grid fields, their
// construction, Reset and the one check of the fields every operation reads.

#include <Eigen/Core>
#include <cstddef>
#include <memory>
#include <utility>

#include "integration/core/Arguments.h"
#include "integration/core/GridLayout.h"
#include "integration/core/TSDFVolumeColorType.h"
#include "integration/core/VoxelSlabs.h"

namespace open3d {
namespace integration {

/// How a block of a scalable volume holds its voxels: in a chunk of its
/// volume's slabs, taken when the block is made, with the records built
/// later (BuildVoxels). So a scalable volume can obtain all its new blocks
/// before it fuses any, and each block's memory is first touched by the
/// thread that fuses it.
struct BlockVoxels {
    std::shared_ptr<VoxelSlabs> slabs;
};

/// A uniform volume over `Base` (TSDFVolume or TSDFVolumeKZ): a cube of
/// resolution^3 `Voxel` records (VoxelIndex) at a world origin, of edge
/// length `length_`, so voxel_length = length / resolution. Its operations
/// run on one thread at a time; the only parallel work is inside the fusion.
template <typename Base, typename Voxel>
class UniformVolume : public Base {
public:
    /// Refuses (RefusedArgument) arguments outside the ranges of
    /// CheckUniformVolumeArguments (core/Arguments.h); then all records are
    /// zero, in memory of the standard allocator.
    UniformVolume(double length,
                  int resolution,
                  double sdf_trunc,
                  TSDFVolumeColorType color_type,
                  const Eigen::Vector3d &origin)
        : Base(length / double(resolution), sdf_trunc, color_type),
          origin_(origin),
          length_(length),
          resolution_(resolution),
          voxel_num_(0) {
        CheckUniformVolumeArguments(length, resolution, sdf_trunc, color_type);
        voxel_num_ = BuildUniformGrid(resolution, voxels_);
    }

    /// A block of a scalable volume: the same, but with the records' memory
    /// taken from `block.slabs` and no record built until BuildVoxels;
    /// until then every walk counts the block as absent. Throws
    /// std::bad_alloc when the memory is refused.
    UniformVolume(double length,
                  int resolution,
                  double sdf_trunc,
                  TSDFVolumeColorType color_type,
                  const Eigen::Vector3d &origin,
                  BlockVoxels block)
        : Base(length / double(resolution), sdf_trunc, color_type),
          voxels_(SlabAllocator<Voxel>(std::move(block.slabs))),
          origin_(origin),
          length_(length),
          resolution_(resolution),
          voxel_num_(0) {
        CheckUniformVolumeArguments(length, resolution, sdf_trunc, color_type);
        const std::size_t r = std::size_t(resolution);
        voxels_.reserve(r * r * r);
    }

    /// Builds the records of a block (BlockVoxels), all zero, in the memory
    /// reserved for them: allocates nothing and never throws (resolution_
    /// is as constructed). Does nothing once they are built.
    void BuildVoxels() {
        if (voxels_.empty()) voxel_num_ = BuildUniformGrid(resolution_, voxels_);
    }

    /// Every record back to zero; the other fields stay.
    void Reset() override { voxels_.assign(voxels_.size(), Voxel()); }

    /// The grid's fields as one operation reads them, checked once when it
    /// starts: Python may write `resolution` (and C++ any field) after the
    /// records were built, so the resolution is bounded by the records
    /// (WalkableResolution). Nothing is refused.
    GridFields<const Voxel> Fields() const {
        return {voxels_.data(), WalkableResolution(resolution_, voxels_.size()),
                this->voxel_length_, this->sdf_trunc_, origin_,
                this->color_type_};
    }

    /// Fields, writable: what the fusion takes.
    GridFields<Voxel> FieldsToFuse() {
        const GridFields<const Voxel> fields = Fields();
        return {voxels_.data(), fields.resolution, fields.voxel_length,
                fields.sdf_trunc, fields.origin, fields.color_type};
    }

public:
    VoxelArray<Voxel> voxels_;
    Eigen::Vector3d origin_;
    double length_;
    int resolution_;
    int voxel_num_;
};

}  // namespace integration
}  // namespace open3d
