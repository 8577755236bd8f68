#pragma once

// How a uniform voxel grid lies in memory, and what a walk over one may
// read: the one home of the record index and the walkable resolution, and
// the grid's fields as the fusion and every walk and sampler take them.

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "integration/core/TSDFVolumeColorType.h"

namespace open3d {
namespace integration {

/// Record of voxel (x, y, z) in a grid of `resolution` voxels per edge: z
/// fastest, so voxel (x, y, 0) starts the z run of column (x, y).
inline std::ptrdiff_t VoxelIndex(int x, int y, int z, int resolution) {
    const std::ptrdiff_t r = resolution;
    return (x * r + y) * r + z;
}

/// Makes `voxels` the records of a new resolution^3 grid, all zero, and
/// returns their count. The resolution must be in the range the uniform
/// volumes' constructors accept.
template <typename Voxels>
int BuildUniformGrid(int resolution, Voxels &voxels) {
    const int voxel_num = resolution * resolution * resolution;
    voxels.assign(voxel_num, typename Voxels::value_type());
    return voxel_num;
}

/// The largest resolution whose cube fits in `records` voxel records.
inline int BuiltResolution(std::size_t records) {
    const int64_t size = int64_t(records);
    int64_t built = std::llround(std::cbrt(double(size)));
    while (built > 0 && built * built * built > size) --built;
    while ((built + 1) * (built + 1) * (built + 1) <= size) ++built;
    return int(built);
}

/// The resolution a walk over a grid of `records` records may use when the
/// grid claims `resolution` voxels per edge: that resolution if its cube
/// fits the records, else the largest one that does; 0 for a resolution
/// below 1. A uniform volume's resolution can be written after its records
/// were built; its operations bound it by this once, when they start.
inline int WalkableResolution(int resolution, std::size_t records) {
    if (resolution <= 0) return 0;
    const int64_t r = resolution;
    if (r * r * r <= int64_t(records)) return resolution;
    return std::min(resolution, BuiltResolution(records));
}

/// A uniform grid's fields as one operation of its volume reads them,
/// checked when the operation starts (UniformVolume::Fields): the fusion and
/// the walks take them as they are. `Voxel` is const for reading.
template <typename Voxel>
struct GridFields {
    /// resolution^3 records, addressed by VoxelIndex.
    Voxel *voxels;
    /// Voxels per edge, 0 or more; never addresses past the records.
    int resolution;
    double voxel_length;
    double sdf_trunc;
    /// World position of the grid's minimum corner.
    Eigen::Vector3d origin;
    TSDFVolumeColorType color_type;
};

}  // namespace integration
}  // namespace open3d
