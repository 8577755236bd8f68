// Fusion and mesh extraction of the sparse compact volume on a synthetic
// 640x480 frame: a sphere in front of a wall, voxel length 5 mm, truncation
// 20 mm, 16 voxels per block edge, depth sampled every 4 pixels.
//
//   build/bench/bench_scalable
//
// Reports ms per frame (real time), the blocks a frame touches and the
// vertices per second of extraction.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/Image.h>
#include <open3d/geometry/RGBDImage.h>

#include "integration/volumes/ScalableTSDFVolumeKZ.h"
#include "integration/blocks/BlockSelection.h"
#include "support/Frame.h"
#include "support/Scene.h"

using namespace open3d;
using namespace open3d::integration;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kVoxelLength = 0.005;
constexpr double kTrunc = 0.02;
constexpr int kResolution = 16;
constexpr int kStride = 4;

// The scene, in camera coordinates (metres): a wall at z = 1.5 and a
// sphere of radius 0.3 centred 1.1 in front of the camera. The sphere is
// weighted 1 and the wall 0.5; colours run across the image, bluer on the
// sphere.
constexpr double kWallDepth = 1.5;

support::Frame SphereAndWallFrame() {
    const support::Scene scene =
            support::SphereAndWall{Eigen::Vector3d(0.05, -0.03, 1.1), 0.3,
                                   Eigen::Vector3d(0.0, 0.0, 1.0), kWallDepth}
                    .ToScene();
    const camera::PinholeCameraIntrinsic intrinsic = support::Camera(kWidth, kHeight, 525.0);
    geometry::RGBDImage image;
    image.depth_ = support::FloatImage(kWidth, kHeight, 0.0f);
    image.color_ = support::MakeImage(kWidth, kHeight, 3, 1);
    geometry::Image weights = support::FloatImage(kWidth, kHeight, 0.0f);
    for (int v = 0; v < kHeight; ++v) {
        for (int u = 0; u < kWidth; ++u) {
            const double depth = scene.Depth(intrinsic, u, v);
            *image.depth_.PointerAt<float>(u, v) = float(depth);
            *weights.PointerAt<float>(u, v) = depth < kWallDepth ? 1.0f : 0.5f;
            uint8_t *rgb = image.color_.PointerAt<uint8_t>(u, v, 0);
            rgb[0] = uint8_t(u * 255 / kWidth);
            rgb[1] = uint8_t(v * 255 / kHeight);
            rgb[2] = depth < kWallDepth ? 200 : 60;
        }
    }
    return support::MakeFrame(std::move(image), intrinsic, std::move(weights));
}

void IntegrateInto(ScalableTSDFVolumeKZ &volume, const support::Frame &frame) {
    volume.Integrate(frame.image, frame.intrinsic, frame.extrinsic, frame.weights,
                     frame.multiplier);
}

const support::Frame &SharedFrame() {
    static const support::Frame frame = SphereAndWallFrame();
    return frame;
}

std::unique_ptr<ScalableTSDFVolumeKZ> MakeVolume() {
    return std::make_unique<ScalableTSDFVolumeKZ>(
            kVoxelLength, kTrunc, TSDFVolumeColorType::RGB8, kResolution,
            kStride);
}

// The share of a frame spent choosing blocks: depth points on the stride
// grid, then the blocks within the truncation distance of them.
void BM_SelectBlocks(benchmark::State &state) {
    const support::Frame &frame = SharedFrame();
    const BlockGrid grid{kResolution * kVoxelLength, kResolution, kTrunc};
    size_t blocks = 0;
    for (auto _ : state) {
        blocks = SelectBlocks(frame.image.depth_, frame.intrinsic,
                              frame.extrinsic, kStride, grid)
                         .size();
    }
    state.counters["blocks_touched"] = double(blocks);
}
BENCHMARK(BM_SelectBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first frame into an empty volume: block selection, creation of every
// block and fusion.
void BM_IntegrateFirstFrame(benchmark::State &state) {
    const support::Frame &frame = SharedFrame();
    size_t blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto volume = MakeVolume();
        state.ResumeTiming();
        IntegrateInto(*volume, frame);
        blocks = volume->volume_units_.Size();
        state.PauseTiming();
        volume.reset();  // freeing the blocks is not part of the frame
        state.ResumeTiming();
    }
    state.counters["blocks_touched"] = double(blocks);
}
BENCHMARK(BM_IntegrateFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A further frame over the same region: the blocks exist already.
void BM_IntegrateNextFrame(benchmark::State &state) {
    const support::Frame &frame = SharedFrame();
    const auto volume = MakeVolume();
    IntegrateInto(*volume, frame);
    for (auto _ : state) {
        IntegrateInto(*volume, frame);
    }
    state.counters["blocks_touched"] = double(volume->volume_units_.Size());
}
BENCHMARK(BM_IntegrateNextFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractTriangleMesh(benchmark::State &state) {
    const auto volume = MakeVolume();
    IntegrateInto(*volume, SharedFrame());
    size_t vertices = 0, triangles = 0;
    for (auto _ : state) {
        const auto mesh = volume->ExtractTriangleMesh();
        vertices = mesh->vertices_.size();
        triangles = mesh->triangles_.size();
    }
    state.counters["vertices"] = double(vertices);
    state.counters["triangles"] = double(triangles);
    state.counters["vertices_per_s"] =
            benchmark::Counter(double(vertices) * double(state.iterations()),
                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExtractTriangleMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
