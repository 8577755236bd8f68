#pragma once

#include <Eigen/Core>
#include <functional>
#include <memory>
#include <vector>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>
#include <open3d/geometry/TriangleMesh.h>

namespace open3d {

/// The caller's images, borrowed for the length of one call.
template <typename T>
using ImageRefs = std::vector<std::reference_wrapper<const T>>;

/// Fuses every frame, with its extrinsic (world to camera) and weight image,
/// into a new ScalableTSDFVolumeKZ of colour type RGB8 and returns the mesh
/// extracted from it. `unused_int` is accepted and never read. The images
/// are read in place: the volume checks each frame when it integrates it
/// and fuses a checked copy of its weights; depth and colour pixels that
/// change during the call are fused as read, which any value they can
/// hold allows. The intrinsic is copied at the start, so that Python code
/// the call runs (a log line written through a Python sys.stdout, a signal
/// handler) cannot change it after its check.
///
/// Pending signals are handled before each frame and before the mesh walk:
/// an exception a Python handler raises (KeyboardInterrupt for Ctrl-C) ends
/// the call as pybind11::error_already_set, with everything it made
/// released. The call holds the interpreter lock throughout.
///
/// Before anything is logged or built it refuses (std::invalid_argument
/// under "[meshFromImagesKZ]") numbers outside CheckMeshFromImagesArguments
/// (core/Arguments.h), an intrinsic whose image cannot be made, lists
/// shorter than the frame list and weight images of a format or size the
/// volume would refuse; a frame the volume refuses, or weights of values
/// it refuses, end the call with the volume's error.
std::shared_ptr<geometry::TriangleMesh> meshFromImagesKZ(
        float voxel_length,
        float sdf_trunc,
        int unused_int,
        int volume_unit_resolution,
        int depth_sampling_stride,
        const ImageRefs<geometry::RGBDImage> &rgbd_images,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const std::vector<Eigen::Matrix4d> &extrinsics,
        const ImageRefs<geometry::Image> &weight_images);

}  // namespace open3d
