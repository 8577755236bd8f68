/*
 * Extracts a triangle mesh from either dense volume with one template. The mesh is placed at the
 * volume's origin with its voxel length and carries colour unless the colour type is NoColor.
 * TriangulateGrid then walks resolution^3 voxels, and Finish returns the mesh.
 */
#include "integration/GridMesh.h"
#include "integration/UniformTSDFVolume.h"
#include "integration/UniformTSDFVolumeKZ.h"

namespace open3d {
namespace integration {

namespace {

template <typename Volume>
std::shared_ptr<geometry::TriangleMesh> ExtractGridMesh(const Volume &volume,
                                                        int resolution) {
    MarchingCubesMesh mesh(volume.voxel_length_, volume.origin_,
                           volume.color_type_ != TSDFVolumeColorType::NoColor);
    TriangulateGrid(volume.voxels_, resolution, volume.color_type_, mesh);
    return mesh.Finish();
}

}  // namespace

std::shared_ptr<geometry::TriangleMesh> UniformTSDFVolume::ExtractTriangleMesh() {
    // WalkResolution keeps a resolution_ changed after construction from walking past voxels_.
    return ExtractGridMesh(*this, WalkResolution());
}

std::shared_ptr<geometry::TriangleMesh>
UniformTSDFVolumeKZ::ExtractTriangleMesh() {
    return ExtractGridMesh(*this, resolution_);
}

}  // namespace integration
}  // namespace open3d
