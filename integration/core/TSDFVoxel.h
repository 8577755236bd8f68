#pragma once

#include <Eigen/Core>
#include <cstdint>

#include "integration/core/TSDFVolumeColorType.h"

namespace open3d {
namespace integration {

/// Voxel record of the compact (KZ) volumes: 8-bit colour, no grid index.
/// 12 bytes; all zero when new.
struct CompactTSDFVoxel {
    uint8_t color[3] = {0, 0, 0};
    float tsdf = 0.0f;
    float weight = 0.0f;
};

/// Voxel record of the standard volumes. `grid_index` is never set by
/// integration; `color` is on the 0..255 scale.
struct IndexedTSDFVoxel {
    Eigen::Vector3i grid_index = Eigen::Vector3i::Zero();
    Eigen::Vector3d color = Eigen::Vector3d::Zero();
    float tsdf = 0.0f;
    float weight = 0.0f;
};

/// Colour of a voxel as a marching-cubes corner: divided by 255 for RGB8,
/// as stored for Gray32 (which nothing ever fuses, so it stays zero).
inline Eigen::Vector3d CornerColor(const CompactTSDFVoxel &voxel,
                                   TSDFVolumeColorType color_type) {
    Eigen::Vector3d color(voxel.color[0], voxel.color[1], voxel.color[2]);
    return color_type == TSDFVolumeColorType::RGB8 ? Eigen::Vector3d(color / 255.0)
                                                   : color;
}

inline Eigen::Vector3d CornerColor(const IndexedTSDFVoxel &voxel,
                                   TSDFVolumeColorType color_type) {
    return color_type == TSDFVolumeColorType::RGB8
                   ? Eigen::Vector3d(voxel.color / 255.0)
                   : voxel.color;
}

}  // namespace integration
}  // namespace open3d
