#include "integration/IntegrationError.h"
#include "integration/ScalableTSDFVolume.h"
#include "integration/ScalableTSDFVolumeKZ.h"

namespace open3d {
namespace integration {

// Placeholder until the block-walk marching cubes lands.
std::shared_ptr<geometry::TriangleMesh> ScalableTSDFVolume::ExtractTriangleMesh() { RaiseError("not implemented yet"); }
std::shared_ptr<geometry::TriangleMesh> ScalableTSDFVolumeKZ::ExtractTriangleMesh() { RaiseError("not implemented yet"); }

}  // namespace integration
}  // namespace open3d
