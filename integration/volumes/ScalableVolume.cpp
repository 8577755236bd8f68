/*
 * Runs per-block fusion serially or through ParallelFor, chosen by block count.
 */
#include "integration/volumes/ScalableVolume.h"

#include <omp.h>

#include "integration/core/ParallelFor.h"

namespace open3d {
namespace integration {

void FuseEachBlock(int count, const std::function<void(int)> &fuse) {
    // For example, 3 blocks with 8 threads loop here.
    if (count < omp_get_max_threads()) {
        for (int i = 0; i < count; ++i) fuse(i);
        return;
    }
    ParallelFor(count, fuse);
}

}  // namespace integration
}  // namespace open3d
