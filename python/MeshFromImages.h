#pragma once

#include <Eigen/Core>
#include <memory>
#include <vector>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>
#include <open3d/geometry/TriangleMesh.h>

namespace open3d {

/// Fuses every frame, with its extrinsic (world to camera) and weight image,
/// into a new ScalableTSDFVolumeKZ of colour type RGB8 and returns the mesh
/// extracted from it. `unused_int` is accepted and never read.
std::shared_ptr<geometry::TriangleMesh> meshFromImagesKZ(
        float voxel_length,
        float sdf_trunc,
        int unused_int,
        int volume_unit_resolution,
        int depth_sampling_stride,
        std::vector<geometry::RGBDImage> rgbd_images,
        const camera::PinholeCameraIntrinsic &intrinsic,
        std::vector<Eigen::Matrix4d> extrinsics,
        std::vector<geometry::Image> weight_images);

}  // namespace open3d
