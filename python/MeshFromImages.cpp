#include "MeshFromImages.h"

#include <climits>
#include <cmath>
#include <sstream>
#include <string>

#include <open3d/utility/Logging.h>

#include "integration/FrameChecks.h"
#include "integration/IntegrationError.h"
#include "integration/ScalableTSDFVolumeKZ.h"

namespace open3d {

namespace {

const char kWhere[] = "[meshFromImagesKZ] ";

[[noreturn]] void Refuse(const std::string &message) {
    integration::RaiseInvalidArgument(kWhere + message);
}

void CheckPositive(const char *name, float value) {
    if (!(value > 0.0f) || !std::isfinite(value)) {
        std::ostringstream text;
        text << name << " must be positive and finite, got " << value << ".";
        Refuse(text.str());
    }
}

void CheckRange(const char *name, int value, int lo, int hi) {
    if (value < lo || value > hi) {
        Refuse(std::string(name) + " must be between " + std::to_string(lo) +
               " and " + std::to_string(hi) + ", got " +
               std::to_string(value) + ".");
    }
}

// Everything the volume relies on but does not check itself, refused before
// anything is logged or built. The frames' own formats are left to the
// volume's checks, which report them as refused frames.
void CheckArguments(float voxel_length,
                    float sdf_trunc,
                    int volume_unit_resolution,
                    int depth_sampling_stride,
                    const ImageRefs<geometry::RGBDImage> &rgbd_images,
                    const std::vector<Eigen::Matrix4d> &extrinsics,
                    const ImageRefs<geometry::Image> &weight_images) {
    CheckPositive("voxel_length", voxel_length);
    CheckPositive("sdf_trunc", sdf_trunc);
    // Beyond 1290 voxels per edge a block's voxel count leaves int range.
    CheckRange("volume_unit_resolution", volume_unit_resolution, 1, 1290);
    CheckRange("depth_sampling_stride", depth_sampling_stride, 1, INT_MAX);

    const std::size_t frames = rgbd_images.size();
    if (extrinsics.size() < frames) {
        Refuse("extrinsics holds " + std::to_string(extrinsics.size()) +
               " matrices for " + std::to_string(frames) + " frames.");
    }
    if (weight_images.size() < frames) {
        Refuse("weight_images holds " + std::to_string(weight_images.size()) +
               " images for " + std::to_string(frames) + " frames.");
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const geometry::Image &weights = weight_images[i].get();
        const geometry::Image &depth = rgbd_images[i].get().depth_;
        if (!integration::IsFloatImage(weights)) {
            Refuse("weight_images[" + std::to_string(i) +
                   "] must have 1 channel of 4-byte floats.");
        }
        if (weights.width_ != depth.width_ ||
            weights.height_ != depth.height_) {
            Refuse("weight_images[" + std::to_string(i) + "] is " +
                   std::to_string(weights.width_) + "x" +
                   std::to_string(weights.height_) +
                   ", its depth image " + std::to_string(depth.width_) + "x" +
                   std::to_string(depth.height_) + ".");
        }
    }
}

}  // namespace

std::shared_ptr<geometry::TriangleMesh> meshFromImagesKZ(
        float voxel_length,
        float sdf_trunc,
        int /*unused_int*/,
        int volume_unit_resolution,
        int depth_sampling_stride,
        const ImageRefs<geometry::RGBDImage> &rgbd_images,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const std::vector<Eigen::Matrix4d> &extrinsics,
        const ImageRefs<geometry::Image> &weight_images) {
    CheckArguments(voxel_length, sdf_trunc, volume_unit_resolution,
                   depth_sampling_stride, rgbd_images, extrinsics,
                   weight_images);

    utility::LogInfo("VolumeKZ setup");
    integration::ScalableTSDFVolumeKZ volume(
            voxel_length, sdf_trunc, integration::TSDFVolumeColorType::RGB8,
            volume_unit_resolution, depth_sampling_stride);
    const std::shared_ptr<geometry::Image> multiplier =
            geometry::Image::CreateDepthToCameraDistanceMultiplierFloatImage(
                    intrinsic);

    utility::LogInfo("Combining images");
    for (std::size_t i = 0; i < rgbd_images.size(); ++i) {
        volume.Integrate(rgbd_images[i], intrinsic, extrinsics[i],
                         weight_images[i], *multiplier);
    }

    utility::LogInfo("Making triangle mesh");
    return volume.ExtractTriangleMesh();
}

}  // namespace open3d
