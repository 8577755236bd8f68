/*
 * Extracts from one dense grid of standard voxels its zero-crossing surface points with colours
 * and normals, its valid voxels as grey points or as a voxel grid, and the trilinear tsdf sampler
 * behind those normals. ExtractGridPointCloud places each point relative to the grid's origin and
 * asks EstimateGridNormal for its normal, which feeds SampleGridTSDF through
 * TSDFGradientDirection. Points are stored with the origin added. Both debug extractions visit
 * valid voxels in ForEachValidVoxel's x, y, z order. Every function only reads the grid.
 */
#include "integration/extraction/GridPoints.h"

#include <cmath>

#include "integration/extraction/ValidVoxel.h"
#include "integration/extraction/ZeroCrossing.h"

namespace open3d {
namespace integration {

namespace {

/// Calls visit(x, y, z, voxel) for every valid voxel, x outermost, z
/// innermost.
template <typename Visit>
void ForEachValidVoxel(const StandardGridFields &grid, const Visit &visit) {
    const int resolution = grid.resolution;
    for (int x = 0; x < resolution; ++x) {
        for (int y = 0; y < resolution; ++y) {
            for (int z = 0; z < resolution; ++z) {
                const IndexedTSDFVoxel &voxel =
                        grid.voxels[VoxelIndex(x, y, z, resolution)];
                if (IsValidVoxel(voxel)) visit(x, y, z, voxel);
            }
        }
    }
}

}  // namespace

std::shared_ptr<geometry::PointCloud> ExtractGridPointCloud(
        const StandardGridFields &grid) {
    auto cloud = std::make_shared<geometry::PointCloud>();
    const IndexedTSDFVoxel *voxels = grid.voxels;
    const int resolution = grid.resolution;
    const double vl = grid.voxel_length;
    const double half = vl * 0.5;
    const bool rgb = grid.color_type == TSDFVolumeColorType::RGB8;
    const bool with_color = rgb || grid.color_type == TSDFVolumeColorType::Gray32;
    // The outermost slabs are left out so that a point always lies between
    // two centres of 1 .. resolution - 2 and every sample of its normal
    // stays inside the grid.
    for (int x = 1; x < resolution - 1; ++x) {
        for (int y = 1; y < resolution - 1; ++y) {
            for (int z = 1; z < resolution - 1; ++z) {
                const Eigen::Vector3i ia(x, y, z);
                const IndexedTSDFVoxel &a =
                        voxels[VoxelIndex(x, y, z, resolution)];
                if (!IsValidVoxel(a)) continue;
                const Eigen::Vector3d pa(x * vl + half, y * vl + half,
                                         z * vl + half);
                for (int axis = 0; axis < 3; ++axis) {
                    Eigen::Vector3i ib = ia;
                    ib(axis) += 1;
                    // The + neighbour must also stay off the last slab: with resolution 10, voxel
                    // 7 pairs with 8 on this axis, but voxel 8's neighbour 9 is skipped.
                    if (ib(axis) >= resolution - 1) continue;
                    const IndexedTSDFVoxel &b =
                            voxels[VoxelIndex(ib(0), ib(1), ib(2), resolution)];
                    ZeroCrossing crossing;
                    if (!ZeroCrossing::Between(a, b, &crossing)) continue;
                    Eigen::Vector3d p = pa;
                    // Only the coordinate along the axis moves to the crossing; the other two stay
                    // at voxel a's centre.
                    p(axis) = crossing.Place(pa(axis), vl);
                    // The origin is added only to the stored point, because the normal below is
                    // sampled from p, which SampleGridTSDF takes relative to the origin.
                    cloud->points_.push_back(p + grid.origin);
                    if (with_color) {
                        // Voxel a's colour is weighted by the crossing's r1 and b's by r0, and the
                        // sum is divided by s, in double precision.
                        Eigen::Vector3d color =
                                (double(crossing.r1) * a.color +
                                 double(crossing.r0) * b.color) /
                                double(crossing.s);
                        if (rgb) color /= 255.0;
                        cloud->colors_.push_back(color);
                    }
                    // One normal is pushed per point, so normals_ always matches points_ in
                    // length; colors_ matches it only when with_color.
                    cloud->normals_.push_back(EstimateGridNormal(grid, p));
                }
            }
        }
    }
    return cloud;
}

std::shared_ptr<geometry::PointCloud> ExtractGridVoxelPointCloud(
        const StandardGridFields &grid) {
    auto cloud = std::make_shared<geometry::PointCloud>();
    const double vl = grid.voxel_length;
    const double half = vl * 0.5;
    ForEachValidVoxel(grid, [&](int x, int y, int z,
                                const IndexedTSDFVoxel &voxel) {
        const Eigen::Vector3d centre(x * vl + half, y * vl + half,
                                     z * vl + half);
        const double grey = VoxelGreyValue(voxel.tsdf);
        cloud->points_.push_back(centre + grid.origin);
        cloud->colors_.push_back(Eigen::Vector3d(grey, grey, grey));
    });
    return cloud;
}

std::shared_ptr<geometry::VoxelGrid> ExtractGridVoxelGrid(
        const StandardGridFields &grid) {
    auto voxel_grid = std::make_shared<geometry::VoxelGrid>();
    // The size and origin are set first so that each voxel added at index (x, y, z) lands on the
    // same cell as in the grid.
    voxel_grid->voxel_size_ = grid.voxel_length;
    voxel_grid->origin_ = grid.origin;
    ForEachValidVoxel(grid, [&](int x, int y, int z,
                                const IndexedTSDFVoxel &voxel) {
        const double grey = VoxelGreyValue(voxel.tsdf);
        voxel_grid->AddVoxel(geometry::Voxel(Eigen::Vector3i(x, y, z),
                                             Eigen::Vector3d(grey, grey, grey)));
    });
    return voxel_grid;
}

double SampleGridTSDF(const StandardGridFields &grid, const Eigen::Vector3d &p) {
    const int resolution = grid.resolution;
    const double vl = grid.voxel_length;
    double cell[3];
    double frac[3];
    for (int a = 0; a < 3; ++a) {
        // g counts voxels from the first voxel centre. With vl = 0.1 and p = 0.27, g = 2.2, so the
        // corners are 2 and 3 with weights 0.8 and 0.2.
        const double g = p(a) / vl - 0.5;
        // The cell stays a double, so a far-off point cannot overflow an int before corner_tsdf's
        // range check.
        cell[a] = std::floor(g);
        frac[a] = g - cell[a];
    }
    // Inside the grid all eight corners exist. A point near or beyond its
    // faces would address records outside the array, so a corner outside
    // the grid counts as 0, as an unobserved voxel does.
    auto corner_tsdf = [&](int dx, int dy, int dz) {
        const double c[3] = {cell[0] + dx, cell[1] + dy, cell[2] + dz};
        for (int a = 0; a < 3; ++a) {
            // The negated test also sends a NaN coordinate to 0. Only coordinates that pass it are
            // cast to int.
            if (!(c[a] >= 0.0 && c[a] <= resolution - 1)) return 0.0;
        }
        return double(grid.voxels[VoxelIndex(int(c[0]), int(c[1]), int(c[2]),
                                             resolution)]
                              .tsdf);
    };
    double sum = 0.0;
    for (int dx = 0; dx < 2; ++dx) {
        const double wx = dx ? frac[0] : 1.0 - frac[0];
        for (int dy = 0; dy < 2; ++dy) {
            const double wy = dy ? frac[1] : 1.0 - frac[1];
            for (int dz = 0; dz < 2; ++dz) {
                const double wz = dz ? frac[2] : 1.0 - frac[2];
                // The eight weights sum to one. A point whose corners all lie outside the grid
                // therefore samples 0.
                sum += corner_tsdf(dx, dy, dz) * (wx * wy * wz);
            }
        }
    }
    return sum;
}

Eigen::Vector3d EstimateGridNormal(const StandardGridFields &grid,
                                   const Eigen::Vector3d &p) {
    return TSDFGradientDirection(p, grid.voxel_length,
                                 [&grid](const Eigen::Vector3d &q) {
                                     // The grid is captured by reference, so each sample reads the
                                     // voxels as they are at the time of the call.
                                     return SampleGridTSDF(grid, q);
                                 });
}

}  // namespace integration
}  // namespace open3d
