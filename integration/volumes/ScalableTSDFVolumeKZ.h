#pragma once

#include "integration/fusion/FrameChecks.h"
#include "integration/volumes/ScalableVolume.h"
#include "integration/volumes/TSDFVolumeKZ.h"
#include "integration/volumes/UniformTSDFVolumeKZ.h"

namespace open3d {
namespace integration {

/// Sparse volume of compact voxel blocks created around each frame's depth
/// points; the volume meshFromImagesKZ fuses into.
class ScalableTSDFVolumeKZ
    : public ScalableVolume<TSDFVolumeKZ, UniformTSDFVolumeKZ> {
public:
    /// Refuses (std::invalid_argument) arguments outside the ranges of
    /// CheckScalableVolumeArguments (core/Arguments.h); like all its
    /// refusals, under the name ScalableTSDFVolume.
    ScalableTSDFVolumeKZ(double voxel_length,
                         double sdf_trunc,
                         TSDFVolumeColorType color_type,
                         int volume_unit_resolution = 16,
                         int depth_sampling_stride = 4);
    ~ScalableTSDFVolumeKZ() override;

public:
    void Integrate(const geometry::RGBDImage &image,
                   const camera::PinholeCameraIntrinsic &intrinsic,
                   const Eigen::Matrix4d &extrinsic,
                   const geometry::Image &weights,
                   const geometry::Image &depth_to_camera_distance_multiplier)
            override;
    /// Refuses a voxel_length that is not positive and finite (Fields,
    /// kPlace).
    std::shared_ptr<geometry::TriangleMesh> ExtractTriangleMesh() override;

    /// ExtractTriangleMesh for a volume that is dropped right after: the
    /// same mesh, with every block released (Reset) once the walk
    /// has read it, so that the voxels and the mesh are never held at once.
    /// Leaves the volume empty, as after Reset, and gives back the weights
    /// copy's buffer too. The same refusal as ExtractTriangleMesh.
    std::shared_ptr<geometry::TriangleMesh> ExtractTriangleMeshReleasingBlocks();

private:
    /// The weights Integrate fuses (CopyCheckedWeights); one buffer serves
    /// every frame of meshFromImagesKZ's call.
    CheckedWeights checked_weights_{CheckedWeights::Memory::kOwnPages};
};

}  // namespace integration
}  // namespace open3d
