#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <vector>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>

namespace open3d {
namespace integration {

/// How a scalable volume cuts space into blocks: block (X, Y, Z) covers
/// [X·L, (X+1)·L) on x and likewise on y and z, holds R voxels per edge, and
/// a depth point reaches every block within `sdf_trunc` of it.
struct BlockGrid {
    double block_length;  // L
    int block_resolution;  // R
    double sdf_trunc;
};

/// The most blocks one frame may reach: far more than a real frame reaches
/// even at the finest voxels, and already more than the blocks, created and
/// fused, would take memory and time for on most machines.
constexpr std::size_t kMaxBlocksPerFrame = std::size_t(1) << 21;

/// The blocks that `points` reach: for each point p, every block whose cube
/// meets the axis-aligned box of half-width sdf_trunc around p (a box that
/// ends exactly on a block border reaches the next block), walked X
/// outermost, Z innermost. Each block is listed once, in the order the
/// points first reach it.
///
/// A point that is not finite carries no surface and is skipped. A finite
/// point whose blocks or global voxel coordinates (X·R + x, up to the next
/// block's first voxel (X+1)·R) would not fit a 32-bit int, or a set of more
/// than kMaxBlocksPerFrame blocks, refuses the whole set (RefusedCall, core/
/// IntegrationError.h), before the caller has changed anything.
std::vector<Eigen::Vector3i> SelectBlocks(
        const std::vector<Eigen::Vector3d> &points,
        const BlockGrid &grid);

/// The blocks reached by a frame's depth points: the library's point cloud
/// from `depth` (1 channel of 4-byte floats, depths used as stored), one
/// point per pixel on the `depth_sampling_stride` grid whose depth is
/// above 0, carried into world coordinates by the inverse of `extrinsic`.
/// An extrinsic with an entry that is not finite is refused first
/// (RefusedCall): "extrinsic must be finite.", then one whose inverse is not
/// finite (a singular one): "extrinsic must be invertible.".
std::vector<Eigen::Vector3i> SelectBlocks(
        const geometry::Image &depth,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        int depth_sampling_stride,
        const BlockGrid &grid);

}  // namespace integration
}  // namespace open3d
