/*
 * Builds the frames and images the tests feed to volumes. Images are made zero-filled in a chosen
 * format, then filled with a constant float, a repeating colour, or per-pixel values. MakeFrame
 * bundles an RGB-D image with its camera, the default identity pose, the weights and the
 * depth-to-distance multiplier computed from the intrinsic.
 */
#include "support/Frame.h"

#include <algorithm>
#include <utility>

namespace support {

using open3d::camera::PinholeCameraIntrinsic;
using open3d::geometry::Image;
using open3d::geometry::RGBDImage;

Frame MakeFrame(RGBDImage image, const PinholeCameraIntrinsic &intrinsic, Image weights) {
    Frame frame;
    frame.image = std::move(image);
    frame.intrinsic = intrinsic;
    frame.weights = std::move(weights);
    // The multiplier depends only on the intrinsic; the image the factory returns is copied into
    // the frame.
    frame.multiplier = *Image::CreateDepthToCameraDistanceMultiplierFloatImage(intrinsic);
    return frame;
}

Frame RenderFrame(const Scene &scene,
                  const PinholeCameraIntrinsic &intrinsic,
                  open3d::integration::TSDFVolumeColorType type,
                  float weight) {
    // The weight image takes its size from the intrinsic, so it matches the rendered image pixel
    // for pixel.
    return MakeFrame(scene.Render(intrinsic, type), intrinsic,
                     FloatImage(intrinsic.width_, intrinsic.height_, weight));
}

// The colour image is left empty and the weights take the depth slot.
RGBDImage AsStandardWeights(const Image &weights) { return RGBDImage(Image(), weights); }

Image MakeImage(int width, int height, int channels, int bytes) {
    Image image;
    image.Prepare(width, height, channels, bytes);
    // Filling every byte with zero guarantees zero content, whatever Prepare leaves in the buffer.
    std::fill(image.data_.begin(), image.data_.end(), 0);
    return image;
}

float *Floats(Image &image) { return reinterpret_cast<float *>(image.data_.data()); }

Image FloatImage(int width, int height, float value) {
    Image image = MakeImage(width, height, 1, 4);
    // One 4-byte channel means width * height floats: a 4 x 3 image holds 12 floats in 48 bytes.
    std::fill(Floats(image), Floats(image) + width * height, value);
    return image;
}

Image ColorImage(int width, int height) {
    Image image = MakeImage(width, height, 3, 1);
    // The byte index runs modulo 3, so every pixel of the 3-channel image is (100, 101, 102).
    for (size_t i = 0; i < image.data_.size(); ++i) image.data_[i] = uint8_t(100 + i % 3);
    return image;
}

void SetFloat(Image &image, int u, int v, float value) {
    // Pixels are stored row by row: in a 640-wide image, (u=2, v=1) is float 642.
    Floats(image)[v * image.width_ + u] = value;
}

void SetRGB(Image &image, int u, int v, std::array<uint8_t, 3> rgb) {
    // Each pixel takes three bytes: in a 640-wide image, (2, 1) starts at byte 1926.
    std::copy(rgb.begin(), rgb.end(), &image.data_[(v * image.width_ + u) * 3]);
}

}  // namespace support
