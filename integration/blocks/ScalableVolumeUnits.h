#pragma once

// Block-map mechanics shared by the two scalable volumes
// (ScalableTSDFVolume over UniformTSDFVolume blocks, ScalableTSDFVolumeKZ
// over UniformTSDFVolumeKZ blocks). A Volume here has the fields
// voxel_length_, sdf_trunc_, color_type_, volume_unit_resolution_,
// volume_unit_length_, depth_sampling_stride_ and volume_units_ (a
// VolumeUnitMap of its block type), and an AcquireVolumeUnit member.

#include <omp.h>

#include <Eigen/Core>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>

#include "integration/core/ParallelFor.h"
#include "integration/core/TSDFVolumeColorType.h"
#include "integration/blocks/VolumeUnit.h"
#include "integration/blocks/VolumeUnitSelection.h"

namespace open3d {
namespace integration {

/// The first of voxel_length (finite, greater than 0) and sdf_trunc (finite,
/// not negative) outside its range, as "<field> must be <range>, got
/// <value>.", or "" when both fit.
std::string LengthsOutOfRange(double voxel_length, double sdf_trunc);

/// Refuses (RaiseInvalidArgument, naming `class_name` and the argument)
/// constructor values outside the working range: voxel_length not positive
/// and finite, sdf_trunc negative or not finite, volume_unit_resolution
/// outside 1..1290 (a block's voxel count must fit an int32), a block length
/// that overflows, sdf_trunc above 7.5 block lengths (kMaxVolumeUnitSpan),
/// depth_sampling_stride < 1, an unknown colour type.
void CheckScalableVolumeArguments(const std::string &class_name,
                                  double voxel_length,
                                  double sdf_trunc,
                                  TSDFVolumeColorType color_type,
                                  int volume_unit_resolution,
                                  int depth_sampling_stride);

/// What Integrate checks first: the volume's voxel_length and sdf_trunc,
/// which Python may have written since construction, still meet the
/// constructor's ranges (LengthsOutOfRange, then SpanOutOfRange with the
/// block length fixed at construction). Failure: RaiseError with
/// "[<where>] <field> must be ...", before anything is read or changed.
void CheckScalableVolumeFields(double voxel_length,
                               double sdf_trunc,
                               double volume_unit_length,
                               const std::string &where);

template <typename Volume>
VolumeUnitGrid VolumeUnitGridOf(const Volume &volume) {
    return VolumeUnitGrid{volume.volume_unit_length_,
                          volume.volume_unit_resolution_, volume.sdf_trunc_};
}

/// Block `index` of a scalable volume, all zero: block length L and
/// resolution R, the volume's sdf_trunc and colour type, origin index·L;
/// `extra` (the volume's voxel slabs) goes last to the block's constructor.
template <typename Block, typename... Extra>
std::shared_ptr<Block> MakeVolumeUnit(const Eigen::Vector3i &index,
                                      double volume_unit_length,
                                      int volume_unit_resolution,
                                      double sdf_trunc,
                                      TSDFVolumeColorType color_type,
                                      const Extra &...extra) {
    return std::make_shared<Block>(volume_unit_length, volume_unit_resolution,
                                   sdf_trunc, color_type,
                                   index.cast<double>() * volume_unit_length,
                                   extra...);
}

/// The block at `index`, created by MakeVolumeUnit on first use. If
/// creating the block throws, the entry made for it is removed again, so
/// the map never keeps an entry without a block.
template <typename Block, typename... Extra>
std::shared_ptr<Block> AcquireVolumeUnitIn(VolumeUnitMap<Block> &units,
                                           const Eigen::Vector3i &index,
                                           double volume_unit_length,
                                           int volume_unit_resolution,
                                           double sdf_trunc,
                                           TSDFVolumeColorType color_type,
                                           const Extra &...extra) {
    const auto [entry, inserted] = units.try_emplace(index);
    VolumeUnit<Block> &unit = entry->second;
    if (!unit.volume_) {
        try {
            unit.volume_ = MakeVolumeUnit<Block>(
                    index, volume_unit_length, volume_unit_resolution,
                    sdf_trunc, color_type, extra...);
        } catch (...) {
            if (inserted) units.erase(entry);
            throw;
        }
        unit.index_ = index;
    }
    return unit.volume_;
}

/// Selects the blocks that the frame's depth points reach and hands each
/// one, created if needed, to `fuse` once. The whole selection is made
/// before any block is created or fused, so a frame refused for points
/// outside the volume's limits changes nothing.
///
/// The map's entries are made on this thread, in the order the points
/// first reach them (which fixes the map's iteration order); a new entry's
/// block is created, zeroed and first touched by the thread that fuses it,
/// from the volume's voxel slabs. If anything fails (a block's creation
/// running out of memory), every entry this call made is removed again
/// before the failure goes on, with its block if it got one: the map holds
/// the blocks it held before the call, and never an entry without a block.
///
/// The frame was checked against the volume's colour type, which may have
/// been written since a block was made (Python can set it): every block
/// takes the volume's current colour type before it fuses, so that it never
/// reads a colour image the checks did not vouch for (an RGB8 block handed
/// the empty colour image of a NoColor frame would read past it).
///
/// Fusing a block reads only the frame and writes only that block's voxels,
/// so the result does not depend on the order of the blocks. A frame
/// reaches hundreds of small blocks, and a parallel loop per block would
/// pay a fork and join per block (ruinous when other processes hold the
/// cores), so with at least one block per thread the blocks are spread over
/// the threads and each block's own loop runs inside one of them.
template <typename Volume, typename FuseBlock>
void FuseReachedVolumeUnits(Volume &volume,
                            const geometry::Image &depth,
                            const camera::PinholeCameraIntrinsic &intrinsic,
                            const Eigen::Matrix4d &extrinsic,
                            const std::string &where,
                            FuseBlock &&fuse) {
    const std::vector<Eigen::Vector3i> selection = SelectVolumeUnits(
            depth, intrinsic, extrinsic, volume.depth_sampling_stride_,
            VolumeUnitGridOf(volume), where);
    auto &units = volume.volume_units_;
    using Unit = typename std::remove_reference_t<decltype(units)>::mapped_type;
    using Block = typename decltype(Unit::volume_)::element_type;
    const int count = int(selection.size());
    std::vector<Unit *> reached;
    std::vector<bool> made;  // whether this call made reached[i]'s entry
    try {
        reached.reserve(selection.size());
        made.reserve(selection.size());
        for (const Eigen::Vector3i &index : selection) {
            const auto [entry, inserted] = units.try_emplace(index);
            reached.push_back(&entry->second);
            made.push_back(inserted);
        }
        // The map is not changed from here on, so its entries stay put.
        const auto fuse_unit = [&](int i) {
            Unit &unit = *reached[i];
            if (!unit.volume_) {
                unit.volume_ = MakeVolumeUnit<Block>(
                        selection[i], volume.volume_unit_length_,
                        volume.volume_unit_resolution_, volume.sdf_trunc_,
                        volume.color_type_, volume.voxel_slabs_);
                unit.index_ = selection[i];
            }
            unit.volume_->color_type_ = volume.color_type_;
            fuse(*unit.volume_);
        };
        if (count < omp_get_max_threads()) {
            for (int i = 0; i < count; ++i) fuse_unit(i);
        } else {
            ParallelFor(count, fuse_unit);
        }
    } catch (...) {
        for (std::size_t i = 0; i < made.size(); ++i) {
            if (made[i]) units.erase(selection[i]);
        }
        throw;
    }
}

}  // namespace integration
}  // namespace open3d
