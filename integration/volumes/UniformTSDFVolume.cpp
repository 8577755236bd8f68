#include "integration/volumes/UniformTSDFVolume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "integration/core/GridLayout.h"
#include "integration/core/IntegrationError.h"
#include "integration/extraction/GridMesh.h"
#include "integration/extraction/ValidVoxel.h"
#include "integration/extraction/ZeroCrossing.h"
#include "integration/fusion/FrameChecks.h"
#include "integration/fusion/WeightedFusion.h"

namespace open3d {
namespace integration {

namespace {

// The names this class raises its refusals under (Refusal::RaiseAs).
const char kName[] = "UniformTSDFVolume";
const char kIntegrate[] = "UniformTSDFVolume::Integrate";

/// Calls visit(x, y, z, voxel) for every valid voxel, x outermost, z
/// innermost.
template <typename Visit>
void ForEachValidVoxel(const UniformTSDFVolume &volume, const Visit &visit) {
    const int resolution = volume.WalkResolution();
    for (int x = 0; x < resolution; ++x) {
        for (int y = 0; y < resolution; ++y) {
            for (int z = 0; z < resolution; ++z) {
                const IndexedTSDFVoxel &voxel =
                        volume.voxels_[VoxelIndex(x, y, z, resolution)];
                if (IsValidVoxel(voxel)) visit(x, y, z, voxel);
            }
        }
    }
}

}  // namespace

UniformTSDFVolume::UniformTSDFVolume(double length,
                                     int resolution,
                                     double sdf_trunc,
                                     TSDFVolumeColorType color_type,
                                     const Eigen::Vector3d &origin) try
    : UniformVolume(length, resolution, sdf_trunc, color_type, origin) {
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kName);
}

UniformTSDFVolume::UniformTSDFVolume(double length,
                                     int resolution,
                                     double sdf_trunc,
                                     TSDFVolumeColorType color_type,
                                     const Eigen::Vector3d &origin,
                                     BlockVoxels block) try
    : UniformVolume(length,
                    resolution,
                    sdf_trunc,
                    color_type,
                    origin,
                    std::move(block)) {
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kName);
}

UniformTSDFVolume::~UniformTSDFVolume() {}

void UniformTSDFVolume::Integrate(const geometry::RGBDImage &image,
                                  const camera::PinholeCameraIntrinsic &intrinsic,
                                  const Eigen::Matrix4d &extrinsic,
                                  const geometry::RGBDImage &weights) try {
    CheckFrame(image, intrinsic, color_type_);
    geometry::RGBDImage checked_weights;
    CopyCheckedWeights(weights.depth_, image.depth_, &checked_weights.depth_);
    const auto multiplier =
            geometry::Image::CreateDepthToCameraDistanceMultiplierFloatImage(
                    intrinsic);
    FuseFrame(image, intrinsic, extrinsic, *multiplier, checked_weights);
} catch (const Refusal &refusal) {
    refusal.RaiseAs(kIntegrate);
}

void UniformTSDFVolume::FuseFrame(
        const geometry::RGBDImage &image,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        const geometry::Image &depth_to_camera_distance_multiplier,
        const geometry::RGBDImage &weights) {
    FuseWeightedFrame(voxels_.data(), WalkResolution(), origin_, voxel_length_,
                      sdf_trunc_, color_type_, image, intrinsic, extrinsic,
                      depth_to_camera_distance_multiplier, weights.depth_);
}

// Extraction: the point cloud at the zero crossings between voxel centres,
// the debug voxel outputs, the trilinear sampling behind the point normals
// and the triangle mesh.

std::shared_ptr<geometry::PointCloud> UniformTSDFVolume::ExtractPointCloud() {
    auto cloud = std::make_shared<geometry::PointCloud>();
    const int resolution = WalkResolution();
    const double vl = voxel_length_;
    const double half = vl * 0.5;
    const bool rgb = color_type_ == TSDFVolumeColorType::RGB8;
    const bool with_color = rgb || color_type_ == TSDFVolumeColorType::Gray32;
    // The outermost slabs are left out so that a point always lies between
    // two centres of 1 .. resolution - 2 and every sample of its normal
    // stays inside the grid.
    for (int x = 1; x < resolution - 1; ++x) {
        for (int y = 1; y < resolution - 1; ++y) {
            for (int z = 1; z < resolution - 1; ++z) {
                const Eigen::Vector3i ia(x, y, z);
                const IndexedTSDFVoxel &a =
                        voxels_[VoxelIndex(x, y, z, resolution)];
                if (!IsValidVoxel(a)) continue;
                const Eigen::Vector3d pa(x * vl + half, y * vl + half,
                                         z * vl + half);
                for (int axis = 0; axis < 3; ++axis) {
                    Eigen::Vector3i ib = ia;
                    ib(axis) += 1;
                    if (ib(axis) >= resolution - 1) continue;
                    const IndexedTSDFVoxel &b =
                            voxels_[VoxelIndex(ib(0), ib(1), ib(2), resolution)];
                    ZeroCrossing crossing;
                    if (!ZeroCrossing::Between(a, b, &crossing)) continue;
                    Eigen::Vector3d p = pa;
                    p(axis) = crossing.Place(pa(axis), vl);
                    cloud->points_.push_back(p + origin_);
                    if (with_color) {
                        Eigen::Vector3d color =
                                (double(crossing.r1) * a.color +
                                 double(crossing.r0) * b.color) /
                                double(crossing.s);
                        if (rgb) color /= 255.0;
                        cloud->colors_.push_back(color);
                    }
                    cloud->normals_.push_back(EstimateNormal(p));
                }
            }
        }
    }
    return cloud;
}

std::shared_ptr<geometry::PointCloud> UniformTSDFVolume::ExtractVoxelPointCloud()
        const {
    auto cloud = std::make_shared<geometry::PointCloud>();
    const double vl = voxel_length_;
    const double half = vl * 0.5;
    ForEachValidVoxel(*this, [&](int x, int y, int z,
                                 const IndexedTSDFVoxel &voxel) {
        const Eigen::Vector3d centre(x * vl + half, y * vl + half,
                                     z * vl + half);
        const double grey = VoxelGreyValue(voxel.tsdf);
        cloud->points_.push_back(centre + origin_);
        cloud->colors_.push_back(Eigen::Vector3d(grey, grey, grey));
    });
    return cloud;
}

std::shared_ptr<geometry::VoxelGrid> UniformTSDFVolume::ExtractVoxelGrid() const {
    auto grid = std::make_shared<geometry::VoxelGrid>();
    grid->voxel_size_ = voxel_length_;
    grid->origin_ = origin_;
    ForEachValidVoxel(*this, [&](int x, int y, int z,
                                 const IndexedTSDFVoxel &voxel) {
        const double grey = VoxelGreyValue(voxel.tsdf);
        grid->AddVoxel(geometry::Voxel(Eigen::Vector3i(x, y, z),
                                       Eigen::Vector3d(grey, grey, grey)));
    });
    return grid;
}

double UniformTSDFVolume::SampleTSDF(const Eigen::Vector3d &p) const {
    const int resolution = WalkResolution();
    const double vl = voxel_length_;
    double cell[3];
    double frac[3];
    for (int a = 0; a < 3; ++a) {
        const double g = p(a) / vl - 0.5;
        cell[a] = std::floor(g);
        frac[a] = g - cell[a];
    }
    // Inside the grid all eight corners exist. A point near or beyond its
    // faces would address records outside the array, so a corner outside
    // the grid counts as 0, as an unobserved voxel does.
    auto corner_tsdf = [&](int dx, int dy, int dz) {
        const double c[3] = {cell[0] + dx, cell[1] + dy, cell[2] + dz};
        for (int a = 0; a < 3; ++a) {
            if (!(c[a] >= 0.0 && c[a] <= resolution - 1)) return 0.0;
        }
        return double(voxels_[VoxelIndex(int(c[0]), int(c[1]), int(c[2]),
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
                sum += corner_tsdf(dx, dy, dz) * (wx * wy * wz);
            }
        }
    }
    return sum;
}

Eigen::Vector3d UniformTSDFVolume::EstimateNormal(const Eigen::Vector3d &p) const {
    return TSDFGradientDirection(p, voxel_length_, [this](const Eigen::Vector3d &q) {
        return SampleTSDF(q);
    });
}

std::shared_ptr<geometry::TriangleMesh> UniformTSDFVolume::ExtractTriangleMesh() {
    return ExtractGridMesh(*this);
}

}  // namespace integration
}  // namespace open3d
