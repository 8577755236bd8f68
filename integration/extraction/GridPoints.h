#pragma once

// The point extractions of one grid of standard voxels (UniformTSDFVolume):
// the surface points with their normals, the trilinear sampler behind the
// normals, and the debug outputs of the valid voxels.

#include <Eigen/Core>
#include <memory>

#include <open3d/geometry/PointCloud.h>
#include <open3d/geometry/VoxelGrid.h>

#include "integration/core/GridLayout.h"
#include "integration/core/TSDFVoxel.h"

namespace open3d {
namespace integration {

/// The grid's fields as its point extractions read them.
using StandardGridFields = GridFields<const IndexedTSDFVoxel>;

/// One point where the tsdf crosses zero between the centres of two valid
/// neighbouring voxels (ZeroCrossing), in world coordinates, with its normal
/// (EstimateGridNormal) and, unless the colour type is NoColor, its colour
/// (divided by 255 for RGB8). Voxels x, then y, then z, then the axis of the
/// + neighbour. Crossings that involve an outermost slab are left out, so
/// every sample of a normal stays inside the grid.
std::shared_ptr<geometry::PointCloud> ExtractGridPointCloud(
        const StandardGridFields &grid);

/// One point per valid voxel at its centre, grey by its tsdf
/// (VoxelGreyValue); voxels x, then y, then z.
std::shared_ptr<geometry::PointCloud> ExtractGridVoxelPointCloud(
        const StandardGridFields &grid);

/// One voxel per valid voxel, grey by its tsdf, in a voxel grid of the
/// grid's voxel length and origin.
std::shared_ptr<geometry::VoxelGrid> ExtractGridVoxelGrid(
        const StandardGridFields &grid);

/// Trilinear tsdf at `p`, a point relative to the grid's origin; a corner
/// outside the grid counts as 0, as an unobserved voxel does.
double SampleGridTSDF(const StandardGridFields &grid, const Eigen::Vector3d &p);

/// Unit tsdf gradient at `p` (relative to the origin) from SampleGridTSDF
/// (TSDFGradientDirection), or (0, 0, 0).
Eigen::Vector3d EstimateGridNormal(const StandardGridFields &grid,
                                   const Eigen::Vector3d &p);

}  // namespace integration
}  // namespace open3d
