#pragma once

#include "integration/core/TSDFVoxel.h"

namespace open3d {
namespace integration {

/// A voxel near the surface that was observed: the one test behind the
/// point, voxel-point and voxel-grid extractions of the standard volumes.
/// The weight is compared with zero as stored, so a NaN weight counts as
/// observed; the tsdf bounds are single-precision values, the lower one
/// inclusive and the upper one strict, so a NaN tsdf never passes.
inline bool IsValidVoxel(float tsdf, float weight) {
    return weight != 0.0f && tsdf >= -0.98f && tsdf < 0.98f;
}

inline bool IsValidVoxel(const IndexedTSDFVoxel &voxel) {
    return IsValidVoxel(voxel.tsdf, voxel.weight);
}

/// Grey level of a voxel in the debug outputs: the tsdf mapped from [-1, 1]
/// to [0, 1], in double precision.
inline double VoxelGreyValue(float tsdf) {
    return (static_cast<double>(tsdf) + 1.0) * 0.5;
}

}  // namespace integration
}  // namespace open3d
