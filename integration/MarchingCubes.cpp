#include "integration/MarchingCubes.h"

#include "integration/IntegrationError.h"

namespace open3d {
namespace integration {

// Placeholder until marching cubes lands.
struct MarchingCubesMesh::Impl {};
MarchingCubesMesh::MarchingCubesMesh(double, const Eigen::Vector3d &, bool) {}
MarchingCubesMesh::~MarchingCubesMesh() {}
void MarchingCubesMesh::TriangulateCube(int, int, int, const float[8], const Eigen::Vector3d[8]) { RaiseError("not implemented yet"); }
std::shared_ptr<geometry::TriangleMesh> MarchingCubesMesh::Finish() { RaiseError("not implemented yet"); }

}  // namespace integration
}  // namespace open3d
