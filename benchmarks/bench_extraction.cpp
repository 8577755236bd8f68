// Extraction speed of the sparse standard volume on one fused synthetic
// 640x480 capture at 5 mm voxels: a sphere in front of a tilted wall, seen
// by a Kinect-like pinhole camera. Reports points and vertices per second.

#include <benchmark/benchmark.h>

#include "integration/volumes/ScalableTSDFVolume.h"
#include "support/Frame.h"
#include "support/Scene.h"

using namespace open3d;
using namespace open3d::integration;

namespace {

const ScalableTSDFVolume &FusedCapture() {
    static const ScalableTSDFVolume volume = [] {
        const support::Scene scene =
                support::SphereAndWall{Eigen::Vector3d(0.1, -0.05, 1.0), 0.25,
                                       Eigen::Vector3d(0.15, -0.1, -1.0), 1.5}
                        .ToScene();
        const support::Frame frame = support::RenderFrame(
                scene, support::Camera(640, 480, 525.0), TSDFVolumeColorType::RGB8);
        ScalableTSDFVolume fused(0.005, 0.02, TSDFVolumeColorType::RGB8, 16, 4);
        fused.Integrate(frame.image, frame.intrinsic, frame.extrinsic,
                        support::AsStandardWeights(frame.weights));
        return fused;
    }();
    return volume;
}

/// Times `extract` on a copy of the fused volume (sharing its blocks) and
/// reports what it returns (the number of points or vertices) per second.
template <typename Extract>
void BenchmarkExtraction(benchmark::State &state, const char *name, const Extract &extract) {
    ScalableTSDFVolume volume = FusedCapture();
    size_t count = 0;
    for (auto _ : state) count = extract(volume);
    state.counters[name] = double(count);
    state.counters[std::string(name) + "_per_second"] = benchmark::Counter(
            double(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["blocks"] = double(volume.volume_units_.Size());
}

void BM_ScalableExtractPointCloud(benchmark::State &state) {
    BenchmarkExtraction(state, "points", [](ScalableTSDFVolume &volume) {
        auto cloud = volume.ExtractPointCloud();
        benchmark::DoNotOptimize(cloud);
        return cloud->points_.size();
    });
}

void BM_ScalableExtractTriangleMesh(benchmark::State &state) {
    BenchmarkExtraction(state, "vertices", [](ScalableTSDFVolume &volume) {
        auto mesh = volume.ExtractTriangleMesh();
        benchmark::DoNotOptimize(mesh);
        return mesh->vertices_.size();
    });
}

}  // namespace

BENCHMARK(BM_ScalableExtractPointCloud)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalableExtractTriangleMesh)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
