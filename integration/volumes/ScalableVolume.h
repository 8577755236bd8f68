#pragma once

// What the two scalable volumes share (ScalableTSDFVolume over
// UniformTSDFVolume blocks, ScalableTSDFVolumeKZ over UniformTSDFVolumeKZ
// blocks): the argument ranges, the block fields and their construction,
// Reset, block acquisition, the one check of the fields every operation
// reads, and the fusion of the blocks a frame reaches.

#include <Eigen/Core>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>

#include "integration/blocks/BlockMap.h"
#include "integration/blocks/BlockSelection.h"
#include "integration/core/Arguments.h"
#include "integration/core/TSDFVolumeColorType.h"
#include "integration/core/VoxelSlabs.h"
#include "integration/volumes/UniformVolume.h"

namespace open3d {
namespace integration {

/// The names both scalable volumes raise their refusals under
/// (Refusal::RaiseAs): the compact volume, which only meshFromImagesKZ
/// drives, reports as the standard one.
constexpr char kScalableVolumeName[] = "ScalableTSDFVolume";
constexpr char kScalableIntegrate[] = "ScalableTSDFVolume::Integrate";
constexpr char kScalableExtractPointCloud[] =
        "ScalableTSDFVolume::ExtractPointCloud";
constexpr char kScalableExtractTriangleMesh[] =
        "ScalableTSDFVolume::ExtractTriangleMesh";

/// Runs fuse(i) once for every block i in [0, count). A frame reaches
/// many small blocks, and a parallel loop per block would pay a fork
/// and join per block (ruinous when other processes hold the cores), so
/// with at least one block per thread the blocks are spread over the OpenMP
/// threads (ParallelFor) and each block's own loop runs inside one of them;
/// with fewer, they run one after another on this thread. The first
/// exception is rethrown once all have run.
void FuseEachBlock(int count, const std::function<void(int)> &fuse);

/// What an operation of a scalable volume does with the volume's fields,
/// which decides what it refuses of values written since construction.
enum class FieldUse {
    kSample,  // samples the blocks: refuses nothing
    kPlace,   // places points by voxel_length
    kFuse,    // fuses a frame
};

/// A scalable volume over `Base` (TSDFVolume or TSDFVolumeKZ) whose blocks
/// are `Block`s: blocks of volume_unit_resolution_ voxels per edge and
/// volume_unit_length_ = R · voxel_length on each axis, created around each
/// frame's depth points and held in volume_units_. The volume's operations
/// run on one thread at a time; the only parallel work is inside Integrate.
template <typename Base, typename Block>
class ScalableVolume : public Base {
public:
    using Voxel = typename decltype(Block::voxels_)::value_type;

    /// Refuses (RefusedArgument) arguments outside the ranges of
    /// CheckScalableVolumeArguments (core/Arguments.h).
    ScalableVolume(double voxel_length,
                   double sdf_trunc,
                   TSDFVolumeColorType color_type,
                   int volume_unit_resolution,
                   int depth_sampling_stride)
        : Base(voxel_length, sdf_trunc, color_type),
          volume_unit_resolution_(volume_unit_resolution),
          volume_unit_length_(double(volume_unit_resolution) * voxel_length),
          depth_sampling_stride_(depth_sampling_stride) {
        CheckScalableVolumeArguments(voxel_length, sdf_trunc, color_type,
                                     volume_unit_resolution,
                                     depth_sampling_stride);
        const std::size_t r = std::size_t(volume_unit_resolution);
        voxel_slabs_ = std::make_shared<VoxelSlabs>(r * r * r * sizeof(Voxel));
    }

    /// A volume with the same parameters and the same blocks (the copy
    /// shares them); blocks either makes from now on are its own, and the
    /// copy's come from slabs of its own, so that they leave no memory
    /// behind when it goes.
    ScalableVolume(const ScalableVolume &other)
        : Base(other),
          volume_unit_resolution_(other.volume_unit_resolution_),
          volume_unit_length_(other.volume_unit_length_),
          depth_sampling_stride_(other.depth_sampling_stride_),
          volume_units_(other.volume_units_),
          voxel_slabs_(std::make_shared<VoxelSlabs>(
                  other.voxel_slabs_->RequestBytes())) {}

    /// Removes every block; the other fields stay. The voxel memory of
    /// blocks no copy holds goes back to the system (VoxelSlabs).
    void Reset() override { volume_units_.Clear(); }

    /// The block at `index`, created all zero on first use (MakeBlock, with
    /// the volume's sdf_trunc and colour type).
    std::shared_ptr<Block> AcquireVolumeUnit(const Eigen::Vector3i &index) {
        return volume_units_.Acquire(index, [this](const Eigen::Vector3i &i) {
            std::shared_ptr<Block> block =
                    MakeBlock(i, this->sdf_trunc_, this->color_type_);
            block->BuildVoxels();
            return block;
        });
    }

    /// The volume's blocks and fields as one operation reads them
    /// (ScalableFields), checked once when it starts: Python may have
    /// written voxel_length, sdf_trunc and color_type since construction.
    /// What `use` refuses (RefusedCall), before anything is read or
    /// changed: kPlace a voxel_length that is not positive and finite
    /// (CheckScalableVoxelLength); kFuse a voxel_length, sdf_trunc or span
    /// with the block length outside the constructor's ranges
    /// (CheckScalableVolumeFields); kSample nothing.
    ScalableFields<Block> Fields(FieldUse use = FieldUse::kSample) const {
        if (use == FieldUse::kPlace) {
            CheckScalableVoxelLength(this->voxel_length_);
        } else if (use == FieldUse::kFuse) {
            CheckScalableVolumeFields(this->voxel_length_, this->sdf_trunc_,
                                      volume_unit_length_);
        }
        return {volume_units_.View(volume_unit_resolution_),
                this->voxel_length_,
                volume_unit_length_,
                this->sdf_trunc_,
                depth_sampling_stride_,
                this->color_type_};
    }

public:
    int volume_unit_resolution_;
    double volume_unit_length_;
    int depth_sampling_stride_;
    BlockMap<Block> volume_units_;
    /// Where the voxel arrays of the blocks this volume makes come from;
    /// every block holding one of its chunks shares it (so blocks a copy
    /// shares keep theirs).
    std::shared_ptr<VoxelSlabs> voxel_slabs_;

    /// Fuses the frame into every block its depth points reach
    /// (SelectBlocks), once each, by calling fuse(grid) with the block's
    /// fields (GridFields). `fields` are the volume's, checked by Integrate
    /// along with the frame.
    ///
    /// The whole selection is made before any entry or block is made, so a
    /// frame refused for points outside the volume's limits changes
    /// nothing. Then every block the frame needs is obtained before any
    /// voxel is fused (BlockMap::AcquireAll), and the blocks made leave the
    /// map again unless every block fused, so a frame whose new blocks the
    /// system refuses memory for changes nothing either; a new block's
    /// voxels are zeroed, and first touched, by the thread that fuses it.
    ///
    /// Every block fuses by the volume's colour type, which may have been
    /// written since the block was made: the frame was checked against it,
    /// and a block fusing by its own could read a colour image the checks
    /// did not vouch for (the empty colour image of a NoColor frame).
    ///
    /// Fusing a block reads only the frame and writes only that block's
    /// voxels, so the result does not depend on the order of the blocks;
    /// FuseEachBlock spreads them over the threads.
    template <typename FuseBlock>
    void FuseReachedBlocks(const ScalableFields<Block> &fields,
                           const geometry::Image &depth,
                           const camera::PinholeCameraIntrinsic &intrinsic,
                           const Eigen::Matrix4d &extrinsic,
                           FuseBlock &&fuse) {
        const BlockGrid grid{fields.block_length, fields.blocks.Resolution(),
                             fields.sdf_trunc};
        const std::vector<Eigen::Vector3i> selection = SelectBlocks(
                depth, intrinsic, extrinsic, fields.depth_sampling_stride, grid);
        // At most every selected block is new: slabs for them come at once.
        voxel_slabs_->Expect(selection.size());
        const auto make = [this, &fields](const Eigen::Vector3i &index) {
            return MakeBlock(index, fields.sdf_trunc, fields.color_type);
        };
        auto acquired = volume_units_.AcquireAll(selection, make);
        FuseEachBlock(int(acquired.Size()), [&](int i) {
            Block &block = acquired[i];
            block.BuildVoxels();
            GridFields<Voxel> block_fields = block.FieldsToFuse();
            block_fields.color_type = fields.color_type;
            fuse(block_fields);
        });
        acquired.Commit();
    }

private:
    /// Block `index`: length L, resolution R, `sdf_trunc` and `color_type`,
    /// origin index · L, its voxels in voxel_slabs_ and not yet built
    /// (BlockVoxels).
    std::shared_ptr<Block> MakeBlock(const Eigen::Vector3i &index,
                                     double sdf_trunc,
                                     TSDFVolumeColorType color_type) const {
        return std::make_shared<Block>(
                volume_unit_length_, volume_unit_resolution_, sdf_trunc,
                color_type, index.cast<double>() * volume_unit_length_,
                BlockVoxels{voxel_slabs_});
    }
};

}  // namespace integration
}  // namespace open3d
