#include "integration/fusion/FrameChecks.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "integration/core/IntegrationError.h"

namespace open3d {
namespace integration {

namespace {

/// The largest weight a frame may carry. A voxel's weight is the plain sum
/// of its frames' weights in single precision, and its colour sum up to 255
/// times that: weights up to this keep both finite over any real number of
/// frames, where a few near the float limit would make them infinite and the
/// tsdf NaN.
constexpr float kMaxWeight = 1e20f;

bool HasSize(const geometry::Image &image, int width, int height) {
    return image.width_ == width && image.height_ == height;
}

bool IsFloatImage(const geometry::Image &image) {
    return image.num_of_channels_ == 1 && image.bytes_per_channel_ == 4;
}

// The fusion reads pixels through raw pointers, so an image whose buffer is
// shorter than its header claims must never reach it.
bool HoldsItsPixels(const geometry::Image &image) {
    if (image.width_ < 0 || image.height_ < 0) return false;
    const int64_t bytes = int64_t(image.width_) * image.height_ *
                          image.num_of_channels_ * image.bytes_per_channel_;
    return bytes >= 0 && int64_t(image.data_.size()) >= bytes;
}

// Every weight of `weights`, a float image that holds its pixels, is finite,
// not negative and at most kMaxWeight. Negative weights can drive a voxel's
// weight sum to zero and the running averages into a division by zero;
// NaN, infinity and weights whose sums overflow poison a voxel for good.
void CheckWeightValues(const geometry::Image &weights) {
    const float *values = reinterpret_cast<const float *>(weights.data_.data());
    const int64_t count = int64_t(weights.width_) * weights.height_;
    // Written so that NaN fails, and without a branch per value, so that
    // the loop vectorises.
    int32_t refused = 0;
    for (int64_t i = 0; i < count; ++i) {
        refused |= !((values[i] >= 0.0f) & (values[i] <= kMaxWeight));
    }
    if (refused != 0) {
        std::ostringstream text;
        text << "weights must be finite, not negative and at most "
             << kMaxWeight << ".";
        throw RefusedCall(text.str());
    }
}

}  // namespace

bool IsSupportedFrame(const geometry::RGBDImage &image,
                      const camera::PinholeCameraIntrinsic &intrinsic,
                      TSDFVolumeColorType color_type) {
    const geometry::Image &depth = image.depth_;
    const geometry::Image &color = image.color_;
    const int width = intrinsic.width_;
    const int height = intrinsic.height_;
    if (depth.num_of_channels_ != 1 || depth.bytes_per_channel_ != 4 ||
        depth.width_ != width || depth.height_ != height ||
        !HoldsItsPixels(depth)) {
        return false;
    }
    switch (color_type) {
        case TSDFVolumeColorType::NoColor:
            return true;
        case TSDFVolumeColorType::RGB8:
            if (color.num_of_channels_ != 3 || color.bytes_per_channel_ != 1)
                return false;
            break;
        case TSDFVolumeColorType::Gray32:
            if (color.num_of_channels_ != 1 || color.bytes_per_channel_ != 4)
                return false;
            break;
        default:
            // Constructors refuse other values; a colour type written later
            // still gets its colour image's size checked.
            break;
    }
    return HasSize(color, width, height) && HoldsItsPixels(color);
}

void CheckFrame(const geometry::RGBDImage &image,
                const camera::PinholeCameraIntrinsic &intrinsic,
                TSDFVolumeColorType color_type) {
    if (!IsSupportedFrame(image, intrinsic, color_type)) {
        throw RefusedCall("Unsupported image format.");
    }
}

void CheckWeightsFormatAndSize(const geometry::Image &weights,
                               const geometry::Image &depth) {
    const char format[] =
            "weights don't have 1 channel and 4 bytes per channel.";
    if (!IsFloatImage(weights)) throw RefusedCall(format);
    if (!HasSize(weights, depth.width_, depth.height_)) {
        throw RefusedCall(
                "weights don't have the depth image's width and height.");
    }
    // A buffer shorter than the size claims is no image of floats.
    if (!HoldsItsPixels(weights)) throw RefusedCall(format);
}

void CopyCheckedWeights(const geometry::Image &weights,
                        const geometry::Image &depth,
                        geometry::Image *copy) {
    CheckWeightsFormatAndSize(weights, depth);
    const std::size_t bytes =
            std::size_t(weights.width_) * weights.height_ * sizeof(float);
    copy->width_ = weights.width_;
    copy->height_ = weights.height_;
    copy->num_of_channels_ = 1;
    copy->bytes_per_channel_ = 4;
    copy->data_.assign(weights.data_.begin(), weights.data_.begin() + bytes);
    CheckWeightValues(*copy);
}

void CheckMultiplier(const geometry::Image &depth_to_camera_distance_multiplier,
                     const camera::PinholeCameraIntrinsic &intrinsic) {
    const geometry::Image &multiplier = depth_to_camera_distance_multiplier;
    if (!IsFloatImage(multiplier) ||
        !HasSize(multiplier, intrinsic.width_, intrinsic.height_) ||
        !HoldsItsPixels(multiplier)) {
        throw RefusedCall(
                "depth_to_camera_distance_multiplier doesn't match the "
                "intrinsic.");
    }
}

}  // namespace integration
}  // namespace open3d
