/*
 * Defines the uniform volume's point-cloud extraction, voxel point-cloud extraction, voxel-grid
 * extraction, TSDF sampling and normal estimation. Each of these methods ignores its arguments and
 * raises an error through RaiseError, so none of them returns a result.
 */
#include "integration/IntegrationError.h"
#include "integration/UniformTSDFVolume.h"

namespace open3d {
namespace integration {

// Placeholder until the uniform extraction lands.
std::shared_ptr<geometry::PointCloud> UniformTSDFVolume::ExtractPointCloud() { RaiseError("not implemented yet"); }
std::shared_ptr<geometry::PointCloud> UniformTSDFVolume::ExtractVoxelPointCloud() const { RaiseError("not implemented yet"); }
std::shared_ptr<geometry::VoxelGrid> UniformTSDFVolume::ExtractVoxelGrid() const { RaiseError("not implemented yet"); }
double UniformTSDFVolume::SampleTSDF(const Eigen::Vector3d &) const { RaiseError("not implemented yet"); }
Eigen::Vector3d UniformTSDFVolume::EstimateNormal(const Eigen::Vector3d &) const { RaiseError("not implemented yet"); }

}  // namespace integration
}  // namespace open3d
