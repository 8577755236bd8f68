/*
 * Defines the scalable volume's point-cloud extraction, voxel point-cloud extraction, TSDF
 * sampling and normal estimation. Each of these methods ignores its arguments and raises an error
 * through RaiseError, so none of them returns a value.
 */
#include "integration/IntegrationError.h"
#include "integration/ScalableTSDFVolume.h"

namespace open3d {
namespace integration {

// Placeholder until the scalable extraction lands.
std::shared_ptr<geometry::PointCloud> ScalableTSDFVolume::ExtractPointCloud() { RaiseError("not implemented yet"); }
std::shared_ptr<geometry::PointCloud> ScalableTSDFVolume::ExtractVoxelPointCloud() const { RaiseError("not implemented yet"); }
double ScalableTSDFVolume::SampleTSDF(const Eigen::Vector3d &) const { RaiseError("not implemented yet"); }
Eigen::Vector3d ScalableTSDFVolume::EstimateNormal(const Eigen::Vector3d &) const { RaiseError("not implemented yet"); }

}  // namespace integration
}  // namespace open3d
