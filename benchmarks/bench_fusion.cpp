// FuseFrame of one uniform grid against a 640 x 480 frame: one 16^3 compact
// block (the unit meshFromImagesKZ fuses block by block) and one 256^3
// standard volume. items_per_second counts voxel visits (resolution^3 per
// call, skipped voxels included). Argument: thread count (0 = the OpenMP
// default team).
//
// The frame is a slanted, textured wall 1 to 1.3 length units in front of
// the camera; the grids straddle it so that some voxels lie in free space,
// some within the truncation band and some behind it.

#include <benchmark/benchmark.h>
#include <Eigen/Geometry>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "integration/volumes/UniformTSDFVolume.h"
#include "integration/volumes/UniformTSDFVolumeKZ.h"
#include "support/Frame.h"
#include "support/Scene.h"

using namespace open3d;
using namespace open3d::integration;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

support::Frame SlantedWallFrame() {
    geometry::RGBDImage image;
    image.depth_ = support::FloatImage(kWidth, kHeight, 0.0f);
    image.color_ = support::MakeImage(kWidth, kHeight, 3, 1);
    geometry::Image weights = support::FloatImage(kWidth, kHeight, 0.0f);
    float *depth = support::Floats(image.depth_);
    float *weight = support::Floats(weights);
    for (int v = 0; v < kHeight; ++v) {
        for (int u = 0; u < kWidth; ++u) {
            const int i = v * kWidth + u;
            depth[i] = (u * 13 + v * 7) % 97 == 0 ? 0.0f
                                                  : 1.0f + 0.0003f * u + 0.0002f * v;
            weight[i] = 0.5f + 0.25f * float((u + v) % 4);
            uint8_t *rgb = &image.color_.data_[i * 3];
            rgb[0] = uint8_t(u);
            rgb[1] = uint8_t(v);
            rgb[2] = uint8_t(u + v);
        }
    }
    support::Frame frame = support::MakeFrame(
            std::move(image), support::Camera(kWidth, kHeight, 525.0), std::move(weights));
    frame.extrinsic.topLeftCorner<3, 3>() =
            Eigen::AngleAxisd(0.05, Eigen::Vector3d::UnitY()).toRotationMatrix();
    return frame;
}

const support::Frame &SharedFrame() {
    static const support::Frame frame = SlantedWallFrame();
    return frame;
}

class ThreadScope {
public:
    explicit ThreadScope(int threads) : saved_(omp_get_max_threads()) {
        if (threads > 0) omp_set_num_threads(threads);
    }
    ~ThreadScope() { omp_set_num_threads(saved_); }

private:
    int saved_;
};

void SetCounters(benchmark::State &state, int resolution) {
    const int64_t visits = int64_t(resolution) * resolution * resolution;
    state.SetItemsProcessed(state.iterations() * visits);
    state.counters["threads"] = omp_get_max_threads();
}

// A 16^3 block of 1 cm voxels, truncation 4 cm, that the wall crosses near
// its middle: the voxels in front of the wall and within the truncation
// behind it are updated (the "observed" counter), the rest end early.
void BM_CompactBlock16(benchmark::State &state) {
    const support::Frame &f = SharedFrame();
    ThreadScope threads(int(state.range(0)));
    UniformTSDFVolumeKZ block(0.16, 16, 0.04, TSDFVolumeColorType::RGB8,
                              Eigen::Vector3d(0.02, -0.05, 1.08));
    for (auto _ : state) {
        block.FuseFrame(f.image, f.intrinsic, f.extrinsic, f.multiplier,
                        f.weights);
        benchmark::ClobberMemory();
    }
    SetCounters(state, 16);
    state.counters["observed"] = double(std::count_if(
            block.voxels_.begin(), block.voxels_.end(),
            [](const CompactTSDFVoxel &r) { return r.weight != 0.0f; }));
}

// A 256^3 volume, 1.5 units wide, that the whole view of the wall crosses.
void BM_StandardVolume256(benchmark::State &state) {
    const support::Frame &f = SharedFrame();
    ThreadScope threads(int(state.range(0)));
    UniformTSDFVolume volume(1.5, 256, 0.04, TSDFVolumeColorType::RGB8,
                             Eigen::Vector3d(-0.75, -0.75, 0.4));
    const geometry::RGBDImage weights = support::AsStandardWeights(f.weights);
    for (auto _ : state) {
        volume.FuseFrame(f.image, f.intrinsic, f.extrinsic, f.multiplier,
                         weights);
        benchmark::ClobberMemory();
    }
    SetCounters(state, 256);
}

// The machine is often shared: five repetitions show the spread, and the
// fastest repetition is the best estimate of the undisturbed speed.
BENCHMARK(BM_CompactBlock16)->Arg(1)->Arg(0)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_StandardVolume256)
        ->Arg(1)
        ->Arg(0)
        ->UseRealTime()
        ->Repetitions(5)
        ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
