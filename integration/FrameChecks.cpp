/*
 * Decides whether an image has the one-channel, four-bytes-per-channel layout, alongside the frame
 * and weights checks declared in FrameChecks.h.
 */
#include "integration/FrameChecks.h"

#include "integration/IntegrationError.h"

namespace open3d {
namespace integration {

// Placeholder until the frame checks land.
void CheckFrame(const geometry::RGBDImage &, const camera::PinholeCameraIntrinsic &,
                TSDFVolumeColorType, const std::string &) { RaiseError("not implemented yet"); }
void CheckWeightsFormat(const geometry::Image &, const std::string &) { RaiseError("not implemented yet"); }
void CheckWeightsContent(const geometry::Image &, const geometry::Image &,
                         const std::string &) { RaiseError("not implemented yet"); }
// Reads only the two layout counts, so size and pixel values don't affect the result; an empty
// image with this layout returns true.
bool IsFloatImage(const geometry::Image &image) {
    return image.num_of_channels_ == 1 && image.bytes_per_channel_ == 4;
}

}  // namespace integration
}  // namespace open3d
