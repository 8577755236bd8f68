#include "MeshFromImages.h"

#include <climits>
#include <cstdint>
#include <string>

#include <open3d/utility/Logging.h>
#include <pybind11/pybind11.h>

#include "integration/core/Arguments.h"
#include "integration/core/IntegrationError.h"
#include "integration/fusion/FrameChecks.h"
#include "integration/volumes/ScalableTSDFVolumeKZ.h"

namespace open3d {

namespace {

constexpr auto kColorType = integration::TSDFVolumeColorType::RGB8;
using integration::RefusedArgument;

// The multiplier image is built from the intrinsic before any frame is
// checked, and the library sizes an image's buffer in int arithmetic: a
// negative size, or a float image of more than INT_MAX bytes, would wrap and
// the fill would write past the buffer.
void CheckIntrinsic(const camera::PinholeCameraIntrinsic &intrinsic) {
    const int width = intrinsic.width_;
    const int height = intrinsic.height_;
    if (width < 0 || height < 0 ||
        int64_t(width) * height * int64_t(sizeof(float)) > INT_MAX) {
        throw RefusedArgument(
                "intrinsic is " + std::to_string(width) + "x" +
                std::to_string(height) +
                ": its width and height must not be negative and its float "
                "image (width * height * 4 bytes) must fit in " +
                std::to_string(INT_MAX) + " bytes.");
    }
}

// Refused before anything is logged or built: the numbers, the intrinsic,
// lists shorter than the frame list, and each frame's weights by the
// volume's own format and size rules, named by the frame's index. A frame
// that fails the volume's frame checks ends the call in the volume, after
// the first log lines, and a frame is checked before its weights: so the
// weights are checked here only for the frames before the first such frame.
void CheckArguments(float voxel_length,
                    float sdf_trunc,
                    int volume_unit_resolution,
                    int depth_sampling_stride,
                    const ImageRefs<geometry::RGBDImage> &rgbd_images,
                    const camera::PinholeCameraIntrinsic &intrinsic,
                    const std::vector<Eigen::Matrix4d> &extrinsics,
                    const ImageRefs<geometry::Image> &weight_images) {
    integration::CheckMeshFromImagesArguments(voxel_length, sdf_trunc,
                                              volume_unit_resolution,
                                              depth_sampling_stride);
    CheckIntrinsic(intrinsic);

    const std::size_t frames = rgbd_images.size();
    if (extrinsics.size() < frames) {
        throw RefusedArgument("extrinsics holds " +
                              std::to_string(extrinsics.size()) +
                              " matrices for " + std::to_string(frames) +
                              " frames.");
    }
    if (weight_images.size() < frames) {
        throw RefusedArgument("weight_images holds " +
                              std::to_string(weight_images.size()) +
                              " images for " + std::to_string(frames) +
                              " frames.");
    }
    for (std::size_t i = 0; i < frames; ++i) {
        if (!integration::IsSupportedFrame(rgbd_images[i].get(), intrinsic,
                                           kColorType)) {
            break;
        }
        try {
            integration::CheckWeightsFormatAndSize(
                    weight_images[i].get(), rgbd_images[i].get().depth_);
        } catch (const integration::RefusedCall &refusal) {
            throw RefusedArgument("weight_images[" + std::to_string(i) +
                                  "]: " + refusal.what());
        }
    }
}

// Runs the Python handlers of signals that arrived since the last look, so
// that Ctrl-C ends a long call: the default handler raises
// KeyboardInterrupt, which unwinds through the call and releases the volume
// and the multiplier.
void RunPendingSignalHandlers() {
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
}

}  // namespace

std::shared_ptr<geometry::TriangleMesh> meshFromImagesKZ(
        float voxel_length,
        float sdf_trunc,
        int /*unused_int*/,
        int volume_unit_resolution,
        int depth_sampling_stride,
        const ImageRefs<geometry::RGBDImage> &rgbd_images,
        const camera::PinholeCameraIntrinsic &caller_intrinsic,
        const std::vector<Eigen::Matrix4d> &extrinsics,
        const ImageRefs<geometry::Image> &weight_images) try {
    // Python code runs inside the call (the log lines go through sys.stdout,
    // signal handlers between frames) and may change the caller's
    // intrinsic: only this copy is checked and used.
    const camera::PinholeCameraIntrinsic intrinsic = caller_intrinsic;
    CheckArguments(voxel_length, sdf_trunc, volume_unit_resolution,
                   depth_sampling_stride, rgbd_images, intrinsic, extrinsics,
                   weight_images);

    utility::LogInfo("VolumeKZ setup");
    integration::ScalableTSDFVolumeKZ volume(
            voxel_length, sdf_trunc, kColorType, volume_unit_resolution,
            depth_sampling_stride);
    const std::shared_ptr<geometry::Image> multiplier =
            geometry::Image::CreateDepthToCameraDistanceMultiplierFloatImage(
                    intrinsic);

    utility::LogInfo("Combining images");
    for (std::size_t i = 0; i < rgbd_images.size(); ++i) {
        RunPendingSignalHandlers();
        volume.Integrate(rgbd_images[i], intrinsic, extrinsics[i],
                         weight_images[i], *multiplier);
    }
    RunPendingSignalHandlers();

    utility::LogInfo("Making triangle mesh");
    // The volume is dropped with the call: its voxels go as soon as the
    // mesh walk has read them.
    return volume.ExtractTriangleMeshReleasingBlocks();
} catch (const integration::Refusal &refusal) {
    refusal.RaiseAs("meshFromImagesKZ");
}

}  // namespace open3d
