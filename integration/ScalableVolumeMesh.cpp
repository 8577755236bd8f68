#include "integration/BlockMesh.h"
#include "integration/ScalableTSDFVolume.h"
#include "integration/ScalableTSDFVolumeKZ.h"

namespace open3d {
namespace integration {

namespace {

// Edge keys are global voxel coordinates and key * voxel_length + half a
// voxel is already the world position, so no placement offset is added.
template <typename Volume>
std::shared_ptr<geometry::TriangleMesh> ExtractBlockMesh(const Volume &volume) {
    MarchingCubesMesh mesh(volume.voxel_length_, Eigen::Vector3d::Zero(),
                           volume.color_type_ != TSDFVolumeColorType::NoColor);
    TriangulateBlocks(volume.volume_units_, volume.volume_unit_resolution_,
                      volume.color_type_, mesh);
    return mesh.Finish();
}

}  // namespace

std::shared_ptr<geometry::TriangleMesh> ScalableTSDFVolume::ExtractTriangleMesh() {
    return ExtractBlockMesh(*this);
}

std::shared_ptr<geometry::TriangleMesh>
ScalableTSDFVolumeKZ::ExtractTriangleMesh() {
    return ExtractBlockMesh(*this);
}

}  // namespace integration
}  // namespace open3d
