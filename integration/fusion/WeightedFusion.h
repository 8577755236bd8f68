#pragma once

// The weighted fusion of one uniform voxel grid, shared by the compact block
// (UniformTSDFVolumeKZ) and the standard volume (UniformTSDFVolume). Include
// it only from sources built with OpenMP.
//
// Every voxel centre is projected into the depth image, the depth is sampled
// bilinearly, and the truncated signed distance, the pixel's weight and (for
// RGB8) its colour are folded into running weighted averages. All per-voxel
// arithmetic is single precision, and the order of every operation below is
// part of the result: do not reassociate or hoist reciprocals, and do not
// build this with fast-math or with multiply-add contraction.
//
// The two voxel layouts differ in exactly two ways, told by FusionTraits:
// whether a voxel whose four depth samples are not all valid falls back to
// its own pixel's depth, and how colour is averaged. Where the weight image
// comes from is up to the caller.

#include <omp.h>

#include <Eigen/Core>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>

#include "integration/core/GridLayout.h"
#include "integration/core/TSDFVolumeColorType.h"
#include "integration/core/TSDFVoxel.h"

namespace open3d {
namespace integration {

template <typename Voxel>
struct FusionTraits;

static_assert(std::is_trivially_copyable<CompactTSDFVoxel>::value &&
                      offsetof(CompactTSDFVoxel, tsdf) == 4,
              "the colour update reads and writes the record's first four "
              "bytes: the three channels and padding");

template <>
struct FusionTraits<CompactTSDFVoxel> {
    /// Without four valid depth samples the voxel is skipped.
    static constexpr bool kNearestPixelFallback = false;

    /// 8-bit running average in single precision: for each channel
    /// f = (stored * W + seen * w) / (w + W), then f = 255 if f > 255, then
    /// truncated. `W` is the voxel's weight before this frame.
    static void FuseColor(CompactTSDFVoxel &voxel,
                          const uint8_t *pixel,
                          float w,
                          float W) {
#if defined(__SSE2__)
        // The three channels as lanes of one division instead of three:
        // each lane rounds exactly as its scalar form.
        // Four bytes are read from the pixel; the fourth belongs to pixel
        // (u + 1, v), which always exists, and is ignored; so is the
        // record's fourth byte, the padding before tsdf (the record is
        // trivially copyable, so its bytes may be read and written).
        uint32_t seen_bits, stored_bits;
        std::memcpy(&seen_bits, pixel, 4);
        std::memcpy(&stored_bits, reinterpret_cast<const uint8_t *>(&voxel),
                    4);
        const __m128i zero = _mm_setzero_si128();
        const auto widen = [&zero](uint32_t bits) {
            const __m128i bytes = _mm_cvtsi32_si128(int(bits));
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(
                    _mm_unpacklo_epi8(bytes, zero), zero));
        };
        const __m128 f = _mm_div_ps(
                _mm_add_ps(_mm_mul_ps(widen(stored_bits), _mm_set1_ps(W)),
                           _mm_mul_ps(widen(seen_bits), _mm_set1_ps(w))),
                _mm_set1_ps(w + W));
        // min(255, f) is "255 if f > 255, else f", NaN included; truncation
        // and packing give the low byte of the scalar conversion for every
        // value the lanes can hold.
        const __m128i truncated =
                _mm_cvttps_epi32(_mm_min_ps(_mm_set1_ps(255.0f), f));
        const __m128i packed = _mm_packus_epi16(
                _mm_packs_epi32(truncated, zero), zero);
        // One 4-byte store: the colour and the padding byte, whose value
        // means nothing.
        const uint32_t fused = uint32_t(_mm_cvtsi128_si32(packed));
        std::memcpy(reinterpret_cast<uint8_t *>(&voxel), &fused, 4);
#else
        for (int k = 0; k < 3; ++k) {
            float f = (float(voxel.color[k]) * W + float(pixel[k]) * w) /
                      (w + W);
            if (f > 255.0f) f = 255.0f;
            voxel.color[k] = static_cast<uint8_t>(static_cast<int>(f));
        }
#endif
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

/// The set-up of one fusion call: camera, pose, grid and truncation values
/// rounded to single precision, and the frame's pixels. Built once per call
/// on the calling thread and shared read-only by the loop.
struct FusionSetup {
    float fx, fy, cx, cy;
    Eigen::Matrix4f E;  // the extrinsic, each entry rounded
    float vl, half;     // voxel length and half of it
    float trunc, inv;   // sdf_trunc and its reciprocal
    float step_x, step_y, step_z;  // camera coordinates from z to z + 1
    float u_max, v_max;
    Eigen::Vector3d origin;
    // Pixel (u, v) of every image is element v * width + u (times 3 bytes
    // for the colour), as the library's Image::PointerAt addresses it: the
    // frame checks give the depth, colour, weight and multiplier images the
    // intrinsic's width.
    int width;
    const float *depth;
    const float *multiplier;
    const float *weight;
    const uint8_t *color;

    FusionSetup(const Eigen::Vector3d &grid_origin,
                double voxel_length,
                double sdf_trunc,
                const geometry::RGBDImage &image,
                const camera::PinholeCameraIntrinsic &intrinsic,
                const Eigen::Matrix4d &extrinsic,
                const geometry::Image &depth_to_camera_distance_multiplier,
                const float *weights)
        : fx(float(intrinsic.intrinsic_matrix_(0, 0))),
          fy(float(intrinsic.intrinsic_matrix_(1, 1))),
          cx(float(intrinsic.intrinsic_matrix_(0, 2))),
          cy(float(intrinsic.intrinsic_matrix_(1, 2))),
          E(extrinsic.cast<float>()),
          vl(float(voxel_length)),
          half(vl * 0.5f),
          trunc(float(sdf_trunc)),
          inv(1.0f / trunc),
          step_x(vl * E(0, 2)),
          step_y(vl * E(1, 2)),
          step_z(vl * E(2, 2)),
          u_max(float(intrinsic.width_) - 1.0001f),
          v_max(float(intrinsic.height_) - 1.0001f),
          origin(grid_origin),
          width(image.depth_.width_),
          depth(reinterpret_cast<const float *>(image.depth_.data_.data())),
          multiplier(reinterpret_cast<const float *>(
                  depth_to_camera_distance_multiplier.data_.data())),
          weight(weights),
          color(image.color_.data_.data()) {}
};

/// How the loop over z runs: one voxel at a time, or 4 (SSE) or 8 (AVX2)
/// voxels of a column as the lanes of vector operations. Every path gives
/// the same bits: each lane does the scalar path's single-precision
/// operations in the same order.
enum class FusionPath { kScalar, kSse, kAvx2 };

/// The widest path this processor runs: AVX2 where present, else SSE.
inline FusionPath FastestFusionPath() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? FusionPath::kAvx2 : FusionPath::kSse;
#else
    return FusionPath::kSse;
#endif
}

/// The voxels z = 0 .. resolution-1 of one column, one at a time. c_x, c_y,
/// c_z are the camera coordinates of voxel z = 0; each step adds the step
/// of one voxel.
template <typename Voxel, bool kFuseColor>
[[gnu::always_inline]] inline void FuseColumn(Voxel *column,
                                              int resolution,
                                              float c_x,
                                              float c_y,
                                              float c_z,
                                              const FusionSetup &s) {
    using Traits = FusionTraits<Voxel>;
    // Local copies: the colour update stores bytes, which may alias
    // anything, so fields read through `s` would be reloaded after every
    // voxel.
    const float *const depth = s.depth;
    const float *const multiplier = s.multiplier;
    const float *const weight = s.weight;
    const uint8_t *const color = s.color;
    const int width = s.width;
    for (int z = 0; z < resolution;
         ++z, c_x += s.step_x, c_y += s.step_y, c_z += s.step_z) {
        if (!(c_z > 0.0f)) continue;
        const float u_f = (c_x * s.fx) / c_z + s.cx + 0.5f;
        const float v_f = (c_y * s.fy) / c_z + s.cy + 0.5f;
        // Keeps u + 1 and v + 1 inside the image; NaN fails.
        if (!(u_f >= 0.0001f && u_f < s.u_max && v_f >= 0.0001f &&
              v_f < s.v_max)) {
            continue;
        }
        const int u = int(u_f);
        const int v = int(v_f);
        const int i = v * width + u;
        const float d00 = depth[i];
        const float d10 = depth[i + 1];
        const float d01 = depth[i + width];
        const float d11 = depth[i + width + 1];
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
        const float sdf = (d - c_z) * multiplier[i];
        if (!(sdf > -s.trunc)) continue;
        const float t = std::min(sdf * s.inv, 1.0f);
        const float w = weight[i];
        Voxel &r = column[z];
        const float W = r.weight;
        // Skip when both are zero; a NaN weight counts as non-zero.
        if (!(w != 0.0f || W != 0.0f)) continue;
        r.tsdf = (W * r.tsdf + w * t) / (W + w);
        if (kFuseColor) Traits::FuseColor(r, color + 3 * i, w, W);
        r.weight = w + W;
    }
}

/// Vectors of kLanes floats and of as many 32-bit ints (the masks of float
/// comparisons: all bits set where true).
template <int kLanes>
struct LaneTypes;
template <>
struct LaneTypes<4> {
    typedef float Float __attribute__((vector_size(16)));
    typedef int32_t Int __attribute__((vector_size(16)));
};
template <>
struct LaneTypes<8> {
    typedef float Float __attribute__((vector_size(32)));
    typedef int32_t Int __attribute__((vector_size(32)));
};

/// Whether every lane of a mask is clear.
template <int kLanes, typename Mask>
[[gnu::always_inline]] inline bool NoLane(const Mask &mask) {
    int32_t any = 0;
    for (int k = 0; k < kLanes; ++k) any |= mask[k];
    return any == 0;
}

/// FuseColumn with kLanes voxels of the column at a time, every lane doing
/// FuseColumn's operations on its voxel in the same order: the camera
/// coordinates are still summed one voxel after the other, a lane's test
/// failures clear its bit of `live` instead of skipping it, and the voxels
/// are written back one by one. Lanes past the column's end are dead from
/// the start.
template <typename Voxel, bool kFuseColor, int kLanes>
[[gnu::always_inline]] inline void FuseColumnLanes(Voxel *column,
                                                   int resolution,
                                                   float c_x,
                                                   float c_y,
                                                   float c_z,
                                                   const FusionSetup &s) {
    using Traits = FusionTraits<Voxel>;
    using F = typename LaneTypes<kLanes>::Float;
    using I = typename LaneTypes<kLanes>::Int;
    const float *const depth = s.depth;
    const float *const multiplier = s.multiplier;
    const float *const weight = s.weight;
    const uint8_t *const color = s.color;
    const int width = s.width;
    for (int z0 = 0; z0 < resolution; z0 += kLanes) {
        const int lanes = std::min(kLanes, resolution - z0);
        F x = {}, y = {}, z = {};  // z = 0 fails the first test
        for (int k = 0; k < lanes; ++k) {
            x[k] = c_x;
            y[k] = c_y;
            z[k] = c_z;
            c_x += s.step_x;
            c_y += s.step_y;
            c_z += s.step_z;
        }
        I live = z > 0.0f;
        if (NoLane<kLanes>(live)) continue;
        const F u_f = (x * s.fx) / z + s.cx + 0.5f;
        const F v_f = (y * s.fy) / z + s.cy + 0.5f;
        live &= (u_f >= 0.0001f) & (u_f < s.u_max) & (v_f >= 0.0001f) &
                (v_f < s.v_max);
        if (NoLane<kLanes>(live)) continue;
        // Dead lanes read pixel 0 (the image is at least 2 x 2 once a lane
        // lives) and are never written.
        const I u = live ? __builtin_convertvector(u_f, I) : I{};
        const I v = live ? __builtin_convertvector(v_f, I) : I{};
        const I i = v * width + u;
        F d00, d10, d01, d11, m, w, T, W;
        for (int k = 0; k < kLanes; ++k) {
            d00[k] = depth[i[k]];
            d10[k] = depth[i[k] + 1];
            d01[k] = depth[i[k] + width];
            d11[k] = depth[i[k] + width + 1];
            m[k] = multiplier[i[k]];
            w[k] = weight[i[k]];
        }
        const I all_four =
                (d00 > 0.0f) & (d10 > 0.0f) & (d01 > 0.0f) & (d11 > 0.0f);
        const F a = u_f - __builtin_convertvector(u, F);
        const F b = v_f - __builtin_convertvector(v, F);
        F d = (1.0f - a) * d00 * (1.0f - b) + a * d10 * (1.0f - b) +
              (1.0f - a) * d01 * b + a * d11 * b;
        if (Traits::kNearestPixelFallback) {
            d = all_four ? d : d00;
        } else {
            live &= all_four;
        }
        live &= d > 0.0f;
        const F sdf = (d - z) * m;
        live &= sdf > -s.trunc;
        const F scaled = sdf * s.inv;
        const F one = F{} + 1.0f;
        const F t = one < scaled ? one : scaled;  // std::min(scaled, 1)
        for (int k = 0; k < kLanes; ++k) {
            const Voxel &r = column[z0 + (k < lanes ? k : 0)];
            T[k] = r.tsdf;
            W[k] = r.weight;
        }
        live &= (w != 0.0f) | (W != 0.0f);
        const F tsdf = (W * T + w * t) / (W + w);
        const F sum = w + W;
        for (int k = 0; k < lanes; ++k) {
            if (!live[k]) continue;
            Voxel &r = column[z0 + k];
            r.tsdf = tsdf[k];
            if (kFuseColor) Traits::FuseColor(r, color + 3 * i[k], w[k], W[k]);
            r.weight = sum[k];
        }
    }
}

/// One x slab of the grid, its columns by the path of kLanes voxels (1:
/// FuseColumn).
template <typename Voxel, bool kFuseColor, int kLanes>
[[gnu::always_inline]] inline void FuseSlab(Voxel *voxels,
                                            int resolution,
                                            int x,
                                            const FusionSetup &s) {
    const float pz = float(double(s.half) + s.origin(2));
    const float gx = s.vl * float(x) + s.half;
    const float px = float(double(gx) + s.origin(0));
    for (int y = 0; y < resolution; ++y) {
        const float gy = s.vl * float(y) + s.half;
        const float py = float(double(gy) + s.origin(1));
        const Eigen::Matrix4f &E = s.E;
        const float c_x = ((px * E(0, 0) + py * E(0, 1)) + pz * E(0, 2)) + E(0, 3);
        const float c_y = ((px * E(1, 0) + py * E(1, 1)) + pz * E(1, 2)) + E(1, 3);
        const float c_z = ((px * E(2, 0) + py * E(2, 1)) + pz * E(2, 2)) + E(2, 3);
        Voxel *column = voxels + VoxelIndex(x, y, 0, resolution);
        if constexpr (kLanes == 1) {
            FuseColumn<Voxel, kFuseColor>(column, resolution, c_x, c_y, c_z, s);
        } else {
            FuseColumnLanes<Voxel, kFuseColor, kLanes>(column, resolution, c_x,
                                                       c_y, c_z, s);
        }
    }
}

// The loops over the grid, one per path; see FuseWeightedFrame. The AVX2
// loop is compiled for AVX2 alone (its slabs are inlined into it) and runs
// only where FastestFusionPath finds AVX2. Inside a parallel region (the
// blocks of a scalable volume spread over the threads) each loop runs on
// the calling thread: with nesting enabled by the host, every block would
// otherwise fork a full team of its own.
template <typename Voxel, bool kFuseColor>
void FuseGridScalar(Voxel *voxels, int resolution, const FusionSetup &s) {
#pragma omp parallel for schedule(static) if (!omp_in_parallel())
    for (int x = 0; x < resolution; ++x) {
        FuseSlab<Voxel, kFuseColor, 1>(voxels, resolution, x, s);
    }
}

template <typename Voxel, bool kFuseColor>
void FuseGridSse(Voxel *voxels, int resolution, const FusionSetup &s) {
#pragma omp parallel for schedule(static) if (!omp_in_parallel())
    for (int x = 0; x < resolution; ++x) {
        FuseSlab<Voxel, kFuseColor, 4>(voxels, resolution, x, s);
    }
}

#if defined(__x86_64__) || defined(__i386__)
template <typename Voxel, bool kFuseColor>
__attribute__((target("avx2"))) void FuseGridAvx2(Voxel *voxels,
                                                  int resolution,
                                                  const FusionSetup &s) {
#pragma omp parallel for schedule(static) if (!omp_in_parallel())
    for (int x = 0; x < resolution; ++x) {
        FuseSlab<Voxel, kFuseColor, 8>(voxels, resolution, x, s);
    }
}
#endif

template <typename Voxel, bool kFuseColor>
void FuseGrid(Voxel *voxels,
              int resolution,
              const FusionSetup &s,
              FusionPath path) {
    switch (path) {
        case FusionPath::kScalar:
            return FuseGridScalar<Voxel, kFuseColor>(voxels, resolution, s);
#if defined(__x86_64__) || defined(__i386__)
        case FusionPath::kAvx2:
            return FuseGridAvx2<Voxel, kFuseColor>(voxels, resolution, s);
#endif
        default:
            return FuseGridSse<Voxel, kFuseColor>(voxels, resolution, s);
    }
}

/// Fuses one frame into `grid`, whose fields its volume has checked. Checks
/// nothing else either: the caller has checked the frame, the weights (one
/// per depth pixel, row by row, finite, not negative: CheckedWeights::Values)
/// and the multiplier (that of `intrinsic`). Allocates nothing. Forks one
/// OpenMP loop over x with static scheduling, unless it is called inside a
/// parallel region, where it runs on the calling thread; every thread
/// writes only its own x slabs. `path` changes the speed only: a path the
/// processor lacks must not be asked for.
template <typename Voxel>
void FuseWeightedFrame(const GridFields<Voxel> &grid,
                       const geometry::RGBDImage &image,
                       const camera::PinholeCameraIntrinsic &intrinsic,
                       const Eigen::Matrix4d &extrinsic,
                       const geometry::Image &depth_to_camera_distance_multiplier,
                       const float *weights,
                       FusionPath path = FastestFusionPath()) {
    const FusionSetup setup(grid.origin, grid.voxel_length, grid.sdf_trunc,
                            image, intrinsic, extrinsic,
                            depth_to_camera_distance_multiplier, weights);
    if (grid.color_type == TSDFVolumeColorType::RGB8) {
        FuseGrid<Voxel, true>(grid.voxels, grid.resolution, setup, path);
    } else {
        FuseGrid<Voxel, false>(grid.voxels, grid.resolution, setup, path);
    }
}

}  // namespace integration
}  // namespace open3d
