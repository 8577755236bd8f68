/*
 * Builds zero-filled Open3D images and writes single pixels into 4-byte float images or 3-byte RGB
 * images. It also flattens both voxel record types into eight doubles, so that vectors of voxels
 * compare field by field.
 */
#pragma once

// Small image and voxel helpers shared by the frame-check and fusion tests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <open3d/geometry/Image.h>

#include "integration/TSDFVoxel.h"

namespace fusion_test {

using open3d::geometry::Image;
using open3d::integration::CompactTSDFVoxel;
using open3d::integration::IndexedTSDFVoxel;

// Prepare only sizes the buffer; the fill makes every pixel that is not set explicitly read as 0.
inline Image MakeImage(int width, int height, int channels, int bytes) {
    Image image;
    image.Prepare(width, height, channels, bytes);
    std::fill(image.data_.begin(), image.data_.end(), 0);
    return image;
}

// Valid only for images prepared with one 4-byte channel, as FloatImage makes them.
inline float *Floats(Image &image) {
    return reinterpret_cast<float *>(image.data_.data());
}

inline Image FloatImage(int width, int height, float value) {
    Image image = MakeImage(width, height, 1, 4);
    std::fill(Floats(image), Floats(image) + width * height, value);
    return image;
}

inline void SetFloat(Image &image, int u, int v, float value) {
    // Row-major pixel index: u = 2, v = 1 in an image 4 wide gives element 6.
    Floats(image)[v * image.width_ + u] = value;
}

inline void SetRGB(Image &image, int u, int v, std::array<uint8_t, 3> rgb) {
    // Three bytes per pixel, so the image must have been prepared with 3 channels of 1 byte.
    std::copy(rgb.begin(), rgb.end(), &image.data_[(v * image.width_ + u) * 3]);
}

// Every field of a record, so records compare without their padding.
inline std::array<double, 8> Fields(const CompactTSDFVoxel &r) {
    // The compact record carries no grid index, so its last three slots are always 0.
    return {double(r.color[0]), double(r.color[1]), double(r.color[2]),
            double(r.tsdf),     double(r.weight),   0, 0, 0};
}

inline std::array<double, 8> Fields(const IndexedTSDFVoxel &r) {
    return {r.color(0),          r.color(1),         r.color(2),
            double(r.tsdf),      double(r.weight),   double(r.grid_index(0)),
            double(r.grid_index(1)), double(r.grid_index(2))};
}

template <typename Voxel>
std::vector<std::array<double, 8>> AllFields(const std::vector<Voxel> &voxels) {
    std::vector<std::array<double, 8>> fields;
    fields.reserve(voxels.size());
    for (const Voxel &r : voxels) fields.push_back(Fields(r));
    return fields;
}

template <typename Voxel>
bool AnyObserved(const std::vector<Voxel> &voxels) {
    // Returns false for an empty vector and for one in which every weight is exactly 0.
    return std::any_of(voxels.begin(), voxels.end(),
                       [](const Voxel &r) { return r.weight != 0.0f; });
}

}  // namespace fusion_test
