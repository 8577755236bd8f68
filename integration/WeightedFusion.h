#pragma once

// The weighted fusion of one uniform voxel grid, shared by the compact block
// (UniformTSDFVolumeKZ) and the standard volume (UniformTSDFVolume). Include
// it only from sources built with OpenMP.
//
// Every voxel centre is projected into the depth image, the depth is sampled
// bilinearly, and the truncated signed distance, the pixel's weight and (for
// RGB8) its colour are folded into running weighted averages. All per-voxel
// arithmetic is single precision, and the order of every operation below is
// part of the result: do not reassociate, hoist reciprocals or let the
// compiler contract into fused multiply-adds.
//
// The two voxel layouts differ in exactly two ways, told by FusionTraits:
// whether a voxel whose four depth samples are not all valid falls back to
// its own pixel's depth, and how colour is averaged. Where the weight image
// comes from is up to the caller.

#include <Eigen/Core>
#include <algorithm>
#include <cstdint>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>

#include "integration/TSDFVolumeColorType.h"
#include "integration/TSDFVoxel.h"

namespace open3d {
namespace integration {

template <typename Voxel>
struct FusionTraits;

template <>
struct FusionTraits<CompactTSDFVoxel> {
    /// Without four valid depth samples the voxel is skipped.
    static constexpr bool kNearestPixelFallback = false;

    /// 8-bit running average in single precision, clamped at 255 and
    /// truncated. `W` is the voxel's weight before this frame.
    static void FuseColor(CompactTSDFVoxel &voxel,
                          const uint8_t *pixel,
                          float w,
                          float W) {
        for (int k = 0; k < 3; ++k) {
            float f = (float(voxel.color[k]) * W + float(pixel[k]) * w) /
                      (w + W);
            if (f > 255.0f) f = 255.0f;
            voxel.color[k] = static_cast<uint8_t>(static_cast<int>(f));
        }
    }
};

template <>
struct FusionTraits<IndexedTSDFVoxel> {
    /// Without four valid depth samples the voxel takes the depth of its own
    /// pixel.
    static constexpr bool kNearestPixelFallback = true;

    /// Running average in double precision over the single-precision weight
    /// sum; clamped at 255 once all three channels are updated.
    static void FuseColor(IndexedTSDFVoxel &voxel,
                          const uint8_t *pixel,
                          float w,
                          float W) {
        const double sum = double(W + w);
        for (int k = 0; k < 3; ++k) {
            voxel.color(k) = (double(w) * double(pixel[k]) +
                              double(W) * voxel.color(k)) /
                             sum;
        }
        for (int k = 0; k < 3; ++k) {
            if (voxel.color(k) > 255.0) voxel.color(k) = 255.0;
        }
    }
};

/// Pixel (u, v) of a 1-channel float image, addressed as the library's
/// Image::PointerAt does (row-major, the image's own width), without its
/// out-of-line call.
inline const float *FloatPixels(const geometry::Image &image) {
    return reinterpret_cast<const float *>(image.data_.data());
}

/// Fuses one frame into the `resolution`^3 grid `voxels` (voxel (x, y, z) is
/// record (x * resolution + y) * resolution + z) whose minimum corner is
/// `origin`. `weights` is the 1-channel float weight image. Checks nothing:
/// the caller has checked the frame, the weights (the depth image's size,
/// finite, not negative) and the multiplier (that of `intrinsic`). Allocates
/// nothing. Forks one OpenMP loop over x with static scheduling; every
/// thread writes only its own x slabs.
template <typename Voxel>
void FuseWeightedFrame(Voxel *voxels,
                       int resolution,
                       const Eigen::Vector3d &origin,
                       double voxel_length,
                       double sdf_trunc,
                       TSDFVolumeColorType color_type,
                       const geometry::RGBDImage &image,
                       const camera::PinholeCameraIntrinsic &intrinsic,
                       const Eigen::Matrix4d &extrinsic,
                       const geometry::Image &depth_to_camera_distance_multiplier,
                       const geometry::Image &weights) {
    using Traits = FusionTraits<Voxel>;

    // Set-up, once per call.
    const auto &K = intrinsic.intrinsic_matrix_;
    const float fx = float(K(0, 0));
    const float fy = float(K(1, 1));
    const float cx = float(K(0, 2));
    const float cy = float(K(1, 2));
    const Eigen::Matrix4f E = extrinsic.cast<float>();
    const float vl = float(voxel_length);
    const float half = vl * 0.5f;
    const float trunc = float(sdf_trunc);
    const float inv = 1.0f / trunc;
    const float step_x = vl * E(0, 2);
    const float step_y = vl * E(1, 2);
    const float step_z = vl * E(2, 2);
    const float u_max = float(intrinsic.width_) - 1.0001f;
    const float v_max = float(intrinsic.height_) - 1.0001f;
    const float pz = float(double(half) + origin(2));

    const float *depth = FloatPixels(image.depth_);
    const int depth_width = image.depth_.width_;
    const float *multiplier = FloatPixels(depth_to_camera_distance_multiplier);
    const int multiplier_width = depth_to_camera_distance_multiplier.width_;
    const float *weight = FloatPixels(weights);
    const int weight_width = weights.width_;
    const uint8_t *color = image.color_.data_.data();
    const int color_width = image.color_.width_;
    const int color_channels = image.color_.num_of_channels_;
    const bool fuse_color = color_type == TSDFVolumeColorType::RGB8;

#pragma omp parallel for schedule(static)
    for (int x = 0; x < resolution; ++x) {
        const float gx = vl * float(x) + half;
        const float px = float(double(gx) + origin(0));
        for (int y = 0; y < resolution; ++y) {
            const float gy = vl * float(y) + half;
            const float py = float(double(gy) + origin(1));
            float c_x = ((px * E(0, 0) + py * E(0, 1)) + pz * E(0, 2)) + E(0, 3);
            float c_y = ((px * E(1, 0) + py * E(1, 1)) + pz * E(1, 2)) + E(1, 3);
            float c_z = ((px * E(2, 0) + py * E(2, 1)) + pz * E(2, 2)) + E(2, 3);
            Voxel *column = voxels + (x * resolution + y) * resolution;
            for (int z = 0; z < resolution;
                 ++z, c_x += step_x, c_y += step_y, c_z += step_z) {
                if (!(c_z > 0.0f)) continue;
                const float u_f = (c_x * fx) / c_z + cx + 0.5f;
                const float v_f = (c_y * fy) / c_z + cy + 0.5f;
                // Keeps u + 1 and v + 1 inside the image; NaN fails.
                if (!(u_f >= 0.0001f && u_f < u_max && v_f >= 0.0001f &&
                      v_f < v_max)) {
                    continue;
                }
                const int u = int(u_f);
                const int v = int(v_f);
                const float *d_row = depth + (v * depth_width + u);
                const float d00 = d_row[0];
                const float d10 = d_row[1];
                const float d01 = d_row[depth_width];
                const float d11 = d_row[depth_width + 1];
                float d;
                if (d00 > 0.0f && d10 > 0.0f && d01 > 0.0f && d11 > 0.0f) {
                    const float a = u_f - float(u);
                    const float b = v_f - float(v);
                    d = (1.0f - a) * d00 * (1.0f - b) + a * d10 * (1.0f - b) +
                        (1.0f - a) * d01 * b + a * d11 * b;
                } else if (Traits::kNearestPixelFallback) {
                    d = d00;
                } else {
                    continue;
                }
                if (!(d > 0.0f)) continue;
                const float sdf =
                        (d - c_z) * multiplier[v * multiplier_width + u];
                if (!(sdf > -trunc)) continue;
                const float t = std::min(sdf * inv, 1.0f);
                const float w = weight[v * weight_width + u];
                Voxel &r = column[z];
                const float W = r.weight;
                // A NaN weight counts as non-zero.
                if (w == 0.0f && W == 0.0f) continue;
                r.tsdf = (W * r.tsdf + w * t) / (W + w);
                if (fuse_color) {
                    Traits::FuseColor(
                            r,
                            color + (v * color_width + u) * color_channels, w,
                            W);
                }
                r.weight = w + W;
            }
        }
    }
}

}  // namespace integration
}  // namespace open3d
