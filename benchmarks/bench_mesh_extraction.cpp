// Mesh extraction throughput of the block walk: a sphere in front of a wall,
// seen from the origin along +z, filled analytically into the blocks of a
// scalable volume (5 mm voxels, 16 voxels per block) the way integration
// would leave them: blocks only near the surface, voxels more than the
// truncation distance behind it unobserved.
//
//   build/bench/bench_mesh_extraction
//
// Reports vertices per second (the "vertices/s" counter).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>

#include "integration/volumes/ScalableTSDFVolume.h"
#include "integration/volumes/ScalableTSDFVolumeKZ.h"
#include "support/Scene.h"

namespace open3d {
namespace integration {
namespace {

// With kResolution voxels per edge, a block spans 16 x 5 mm = 0.08 m if its length is voxel length
// times resolution; the worked numbers below assume that.
constexpr double kVoxelLength = 0.005;
constexpr int kResolution = 16;
constexpr double kTrunc = 0.02;
constexpr double kWallZ = 1.0;
// Bounds only the block loop on x and y, not the scene: blocks run from -kWallHalfWidth to
// +kWallHalfWidth, rounded outward to whole blocks.
constexpr double kWallHalfWidth = 0.6;
// Built during static initialisation; its SignedDistance decides both which blocks exist and each
// voxel's value.
const support::Scene kScene = support::SphereAndWall{Eigen::Vector3d(0.0, 0.0, 0.6), 0.25,
                                                     Eigen::Vector3d(0.0, 0.0, 1.0), kWallZ}
                                      .ToScene();

void SetVoxel(IndexedTSDFVoxel &voxel, float tsdf, float weight,
              const Eigen::Vector3d &color) {
    voxel.tsdf = tsdf;
    voxel.weight = weight;
    voxel.color = color;
}

// Colour components are cast to bytes, which truncates toward zero: 127.5 is stored as 127.
void SetVoxel(CompactTSDFVoxel &voxel, float tsdf, float weight,
              const Eigen::Vector3d &color) {
    voxel.tsdf = tsdf;
    voxel.weight = weight;
    for (int c = 0; c < 3; ++c) voxel.color[c] = static_cast<uint8_t>(color(c));
}

// The filled volume is a function-local static, one per Volume type, built on the first call and
// reused by every iteration and repetition of that instantiation.
template <typename Volume>
Volume &SceneVolume() {
    static Volume volume = [] {
        Volume v(kVoxelLength, kTrunc, TSDFVolumeColorType::RGB8, kResolution, 4);
        const double block = v.volume_unit_length_;
        // Half the block diagonal is the farthest any point of the block lies from its centre, so
        // a block whose centre is within reach may hold voxels inside the truncation band; with
        // 0.08 m blocks reach is 0.02 + 0.0693 = 0.0893.
        const double reach = kTrunc + block * std::sqrt(3.0) * 0.5;
        // With 0.08 m blocks, lo = floor(-7.5) = -8 and hi = ceil(7.5) = 8, so bx and by run -8..7
        // and cover -0.64..0.64; z_hi = ceil(1.02 / 0.08) = 13 covers z up to 1.04, past the wall
        // plus truncation.
        const int lo = static_cast<int>(std::floor(-kWallHalfWidth / block));
        const int hi = static_cast<int>(std::ceil(kWallHalfWidth / block));
        const int z_hi = static_cast<int>(std::ceil((kWallZ + kTrunc) / block));
        for (int bx = lo; bx < hi; ++bx) {
            for (int by = lo; by < hi; ++by) {
                for (int bz = 0; bz < z_hi; ++bz) {
                    const Eigen::Vector3d centre =
                            (Eigen::Vector3d(bx, by, bz).array() + 0.5) * block;
                    if (std::abs(kScene.SignedDistance(centre)) > reach) continue;
                    const auto unit = v.AcquireVolumeUnit({bx, by, bz});
                    const int r = kResolution;
                    for (int x = 0; x < r; ++x) {
                        for (int y = 0; y < r; ++y) {
                            for (int z = 0; z < r; ++z) {
                                const Eigen::Vector3d p =
                                        unit->origin_ +
                                        (Eigen::Vector3d(x, y, z).array() + 0.5)
                                                        .matrix() *
                                                kVoxelLength;
                                const double d = kScene.SignedDistance(p);
                                // Distance scaled by the truncation and clamped to [-1, 1]: d =
                                // 0.01 gives 0.5, d = -0.05 gives -1.
                                const float tsdf = static_cast<float>(
                                        std::max(-1.0, std::min(1.0, d / kTrunc)));
                                // Voxels kTrunc or more behind the surface get weight 0, which
                                // TriangulateCorners treats as unobserved, so cubes touching them
                                // yield no triangles.
                                const float weight = d > -kTrunc ? 1.0f : 0.0f;
                                const Eigen::Vector3d color(
                                        255.0 * (p.x() + 1.0) / 2.0,
                                        255.0 * (p.y() + 1.0) / 2.0, 128.0);
                                // Records are laid out with z fastest, the order
                                // CornerRecordOffsets and TriangulateBlocks index.
                                SetVoxel(unit->voxels_[(x * r + y) * r + z], tsdf,
                                         weight, color);
                            }
                        }
                    }
                }
            }
        }
        return v;
    }();
    return volume;
}

// Counts minor page faults of the whole process so far, all threads included.
long MinorPageFaults() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

template <typename Volume>
void BM_ExtractTriangleMesh(benchmark::State &state) {
    Volume &volume = SceneVolume<Volume>();
    size_t vertices = 0, triangles = 0;
    // Sampled once around the whole timed loop; kAvgIterations divides the difference by the
    // iteration count.
    const long faults_before = MinorPageFaults();
    for (auto _ : state) {
        const auto mesh = volume.ExtractTriangleMesh();
        vertices = mesh->vertices_.size();
        triangles = mesh->triangles_.size();
        benchmark::DoNotOptimize(mesh->vertices_.data());
    }
    // Each extraction writes its mesh and edge map into memory the system
    // must first map in; on a loaded virtual machine that can cost more
    // than the walk itself.
    state.counters["faults/iter"] = benchmark::Counter(
            static_cast<double>(MinorPageFaults() - faults_before),
            benchmark::Counter::kAvgIterations);
    state.counters["blocks"] = static_cast<double>(volume.volume_units_.Size());
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["triangles"] = static_cast<double>(triangles);
    // The last iteration's count times the iteration count, as a rate over elapsed time, gives
    // vertices per second.
    state.counters["vertices/s"] = benchmark::Counter(
            static_cast<double>(vertices) * state.iterations(),
            benchmark::Counter::kIsRate);
}

// Each instantiation fills its own static volume, so both benchmarks walk the same scene stored in
// different voxel records.
BENCHMARK_TEMPLATE(BM_ExtractTriangleMesh, ScalableTSDFVolumeKZ)
        ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ExtractTriangleMesh, ScalableTSDFVolume)
        ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace integration
}  // namespace open3d

BENCHMARK_MAIN();
