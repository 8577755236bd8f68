#pragma once

#include <cstddef>
#include <memory>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>

#include "integration/core/TSDFVolumeColorType.h"

namespace open3d {
namespace integration {

/// The checks every Integrate runs before it reads a pixel or changes
/// anything, in this order: CheckFrame, CopyCheckedWeights, then (compact
/// volumes, which are handed their multiplier) CheckMultiplier. Each throws
/// RefusedCall (core/IntegrationError.h) with the text given; the Integrate
/// raises it under its own name.

/// Whether the frame passes CheckFrame, without throwing.
bool IsSupportedFrame(const geometry::RGBDImage &image,
                      const camera::PinholeCameraIntrinsic &intrinsic,
                      TSDFVolumeColorType color_type);

/// Depth format and size, colour format and size by colour type (in that
/// order). Refusal: "Unsupported image format."
void CheckFrame(const geometry::RGBDImage &image,
                const camera::PinholeCameraIntrinsic &intrinsic,
                TSDFVolumeColorType color_type);

/// The weights image has 1 channel of 4 bytes, then the depth image's width
/// and height. Refusals, in this order: "weights don't have 1 channel and 4
/// bytes per channel.", "weights don't have the depth image's width and
/// height."
void CheckWeightsFormatAndSize(const geometry::Image &weights,
                               const geometry::Image &depth);

/// A frame's weights as CopyCheckedWeights copied and checked them, in
/// memory of their own: what every Integrate fuses. The memory is kept for
/// the next copy while it is large enough, and let go by Release or at the
/// end. Not thread-safe: one copy at a time, read by any number of threads.
class CheckedWeights {
public:
    /// Where the copies live.
    enum class Memory {
        /// For the frame of one Integrate: the heap, which keeps what the
        /// last call let go for the next call's copy.
        kHeap,
        /// For every frame of a volume that lets go of it when done: pages
        /// of its own, huge pages for a frame of more than a few thousand
        /// pixels, so that taking the memory and giving it back to the
        /// system cost a page fault or two instead of one per 4 KiB, which
        /// would cost more than the copies.
        kOwnPages,
    };

    explicit CheckedWeights(Memory memory = Memory::kHeap) : memory_(memory) {}
    ~CheckedWeights() { Release(); }
    // The values serve one Integrate only, so the copy of a volume that
    // holds them starts without any.
    CheckedWeights(const CheckedWeights &other) : memory_(other.memory_) {}
    CheckedWeights &operator=(const CheckedWeights &other) {
        if (this != &other) {
            Release();
            memory_ = other.memory_;
        }
        return *this;
    }

    /// The weights of the last copy, one per depth pixel, row by row.
    const float *Values() const { return values_; }

    /// Lets go of the memory (own pages go back to the system at once).
    void Release() noexcept;

private:
    friend void CopyCheckedWeights(const geometry::Image &weights,
                                   const geometry::Image &depth,
                                   CheckedWeights *copy);

    /// Room for `count` weights. Throws std::bad_alloc.
    float *Room(std::size_t count);

    Memory memory_;
    float *values_ = nullptr;
    // kHeap: room for heap_count_ weights, left unset, as the copy writes
    // every one it hands out.
    std::unique_ptr<float[]> heap_;
    std::size_t heap_count_ = 0;
    std::size_t mapped_bytes_ = 0;  // kOwnPages
};

/// CheckWeightsFormatAndSize, then the values, checked in a private copy:
/// `copy` takes the weights' width * height floats. Every Integrate fuses
/// from `copy`, never from `weights`: the caller's pixels may change while
/// the call runs (a numpy copy in another Python thread writes without the
/// interpreter lock), and only the copy surely holds the values that
/// passed. Refusal of the values: "weights must be finite, not negative and
/// at most 1e+20."; after a refusal, `copy` is not to be fused. Throws
/// std::bad_alloc when its memory is refused. Copies on the OpenMP threads,
/// unless called inside a parallel region, where it runs on the calling
/// thread.
void CopyCheckedWeights(const geometry::Image &weights,
                        const geometry::Image &depth,
                        CheckedWeights *copy);

/// The depth-to-camera-distance multiplier handed to a compact volume has
/// 1 channel of 4 bytes and the intrinsic's width and height. Refusal:
/// "depth_to_camera_distance_multiplier doesn't match the intrinsic."
void CheckMultiplier(const geometry::Image &depth_to_camera_distance_multiplier,
                     const camera::PinholeCameraIntrinsic &intrinsic);

}  // namespace integration
}  // namespace open3d
