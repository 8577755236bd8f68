#include "integration/IntegrationError.h"
#include "integration/UniformTSDFVolume.h"
#include "integration/UniformTSDFVolumeKZ.h"

namespace open3d {
namespace integration {

// Placeholder until marching cubes lands.
std::shared_ptr<geometry::TriangleMesh> UniformTSDFVolume::ExtractTriangleMesh() { RaiseError("not implemented yet"); }
std::shared_ptr<geometry::TriangleMesh> UniformTSDFVolumeKZ::ExtractTriangleMesh() { RaiseError("not implemented yet"); }

}  // namespace integration
}  // namespace open3d
