#pragma once

#include <cstdint>

namespace open3d {
namespace integration {

/// How a volume treats the colour image of a frame.
/// RGB8: 3 channels of 1 byte, fused. Gray32: 1 channel of 4-byte floats,
/// validated but never fused. NoColor: the colour image is not used.
enum class TSDFVolumeColorType : int32_t {
    NoColor = 0,
    RGB8 = 1,
    Gray32 = 2,
};

/// True for the three named colour types.
inline bool IsValidColorType(TSDFVolumeColorType type) {
    const auto value = static_cast<int32_t>(type);
    return value >= 0 && value <= 2;
}

}  // namespace integration
}  // namespace open3d
