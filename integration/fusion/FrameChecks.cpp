#include "integration/fusion/FrameChecks.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "integration/core/HugePages.h"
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

// Copies `count` weights from `from` to `to` and tells whether every copied
// weight is finite, not negative and at most kMaxWeight. Negative weights can
// drive a voxel's weight sum to zero and the running averages into a
// division by zero; NaN, infinity and weights whose sums overflow poison a
// voxel for good. The caller's weights usually lie in memory untouched since
// they were made, and one thread alone mostly waits on it, so the pixels go
// in runs over the threads, each run checked while it is still in the
// cache. Only the copy is checked: that is what the fusion reads.
bool CopyWeightValues(const float *from, float *to, int64_t count) {
    constexpr int64_t kRun = 16384;  // pixels, well within a core's cache
    const int64_t runs = (count + kRun - 1) / kRun;
    int32_t refused = 0;
#pragma omp parallel for schedule(static) reduction(| : refused) \
        if (runs > 1 && !omp_in_parallel())
    for (int64_t run = 0; run < runs; ++run) {
        const int64_t begin = run * kRun;
        const int64_t end = std::min(count, begin + kRun);
        std::memcpy(to + begin, from + begin,
                    std::size_t(end - begin) * sizeof(float));
        // Written so that NaN fails, and without a branch per value, so
        // that the loop vectorises.
        int32_t run_refused = 0;
        for (int64_t i = begin; i < end; ++i) {
            run_refused |= !((to[i] >= 0.0f) & (to[i] <= kMaxWeight));
        }
        refused |= run_refused;
    }
    return refused == 0;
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

void CheckedWeights::Release() noexcept {
    if (mapped_bytes_ > 0) UnmapPages(values_, mapped_bytes_);
    mapped_bytes_ = 0;
    heap_.reset();
    heap_count_ = 0;
    values_ = nullptr;
}

float *CheckedWeights::Room(std::size_t count) {
    if (memory_ == Memory::kHeap) {
        if (count > heap_count_) {
            heap_.reset(new float[count]);
            heap_count_ = count;
        }
        values_ = heap_.get();
        return values_;
    }
    const std::size_t bytes = count * sizeof(float);
    if (bytes <= mapped_bytes_) return values_;
    Release();
    // Past this size a huge page, zeroed at one fault, costs less than the
    // faults of the small pages it replaces.
    constexpr std::size_t kHugeFrom = std::size_t(64) << 10;
    const std::size_t step = bytes >= kHugeFrom ? kHugePageBytes : PageBytes();
    const std::size_t mapped = (bytes + step - 1) / step * step;
    values_ = static_cast<float *>(MapPages(mapped));
    mapped_bytes_ = mapped;
    return values_;
}

void CopyCheckedWeights(const geometry::Image &weights,
                        const geometry::Image &depth,
                        CheckedWeights *copy) {
    CheckWeightsFormatAndSize(weights, depth);
    const std::size_t count = std::size_t(weights.width_) * weights.height_;
    float *values = copy->Room(count);
    if (!CopyWeightValues(reinterpret_cast<const float *>(weights.data_.data()),
                          values, int64_t(count))) {
        std::ostringstream text;
        text << "weights must be finite, not negative and at most "
             << kMaxWeight << ".";
        throw RefusedCall(text.str());
    }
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
