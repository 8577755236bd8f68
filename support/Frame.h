#pragma once

// One frame as the volumes take it, and the images it is built from.

#include <Eigen/Core>
#include <array>
#include <cstdint>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>

#include "integration/core/TSDFVolumeColorType.h"
#include "support/Scene.h"

namespace support {

/// A frame of either voxel layout: the RGB-D image, its camera and
/// world-to-camera pose, one float weight per pixel and the camera's
/// depth-to-distance multiplier. (The standard volumes take the weights as
/// the depth image of an RGB-D image and build their own multiplier.)
struct Frame {
    open3d::geometry::RGBDImage image;
    open3d::camera::PinholeCameraIntrinsic intrinsic;
    Eigen::Matrix4d extrinsic = Eigen::Matrix4d::Identity();
    open3d::geometry::Image weights;
    open3d::geometry::Image multiplier;
};

/// A frame seen from the origin (identity extrinsic), with the intrinsic's
/// multiplier.
Frame MakeFrame(open3d::geometry::RGBDImage image,
                const open3d::camera::PinholeCameraIntrinsic &intrinsic,
                open3d::geometry::Image weights);

/// The scene rendered for `type` by `intrinsic`, every pixel weighing `weight`.
Frame RenderFrame(const Scene &scene,
                  const open3d::camera::PinholeCameraIntrinsic &intrinsic,
                  open3d::integration::TSDFVolumeColorType type,
                  float weight = 1.0f);

/// The weights as the standard volumes take them: the depth image of an
/// RGB-D image without colour.
open3d::geometry::RGBDImage AsStandardWeights(const open3d::geometry::Image &weights);

/// An image of the given format, every byte zero.
open3d::geometry::Image MakeImage(int width, int height, int channels, int bytes);

/// A one-channel float image holding `value` everywhere.
open3d::geometry::Image FloatImage(int width, int height, float value);

/// An 8-bit RGB image whose bytes run 100, 101, 102, 100, ...
open3d::geometry::Image ColorImage(int width, int height);

/// The pixels of a float image, row by row.
float *Floats(open3d::geometry::Image &image);

void SetFloat(open3d::geometry::Image &image, int u, int v, float value);
void SetRGB(open3d::geometry::Image &image, int u, int v, std::array<uint8_t, 3> rgb);

}  // namespace support
