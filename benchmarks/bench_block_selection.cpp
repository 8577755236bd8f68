// Block selection from depth points: the touched-block set over many blocks.
// The points sit at the centres of an n x n x n lattice of blocks (sdf_trunc
// 0), so each one reaches a block of its own; the set then holds n^3
// distinct indices.
//
//   build/bench/bench_block_selection
//
// Reports ms per selection (real time) and blocks per second.

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <vector>

#include "integration/blocks/BlockSelection.h"

using namespace open3d::integration;

namespace {

void BM_SelectLattice(benchmark::State &state) {
    const int n = int(state.range(0));
    const BlockGrid grid{1.0, 16, 0.0};
    std::vector<Eigen::Vector3d> points;
    points.reserve(size_t(n) * n * n);
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            for (int z = 0; z < n; ++z) {
                points.emplace_back(x + 0.5 - n / 2, y + 0.5 - n / 2,
                                    z + 0.5 - n / 2);
            }
        }
    }
    size_t blocks = 0;
    for (auto _ : state) {
        blocks = SelectBlocks(points, grid).size();
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["blocks"] = double(blocks);
    state.counters["blocks/s"] = benchmark::Counter(
            double(blocks) * state.iterations(), benchmark::Counter::kIsRate);
}

// 2^15, 2^18 and 100^3 = 10^6 blocks.
BENCHMARK(BM_SelectLattice)
        ->Arg(32)
        ->Arg(64)
        ->Arg(100)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
