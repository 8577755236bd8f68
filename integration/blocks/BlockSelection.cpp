#include "integration/blocks/BlockSelection.h"

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include <open3d/geometry/PointCloud.h>

#include "integration/blocks/BlockMap.h"
#include "integration/core/IntegrationError.h"

namespace open3d {
namespace integration {

namespace {

// The set of the blocks one frame touches hashes with abseil's hash of the
// three ints: the block map's combining hash leaves neighbouring indices on
// neighbouring values, and an open-addressing set then probes in clusters.
struct MixedBlockIndexHash {
    std::size_t operator()(const Eigen::Vector3i &index) const {
        return absl::HashOf(index(0), index(1), index(2));
    }
};

// The library's depth-to-points step ignores scale and truncation for float
// depth images; these are the values it is called with all the same.
constexpr double kDepthScale = 1000.0;
constexpr double kDepthTrunc = 1000.0;

RefusedCall OutsideLimits(const Eigen::Vector3d &p) {
    std::ostringstream text;
    text.precision(17);
    text << "depth point (" << p(0) << ", " << p(1) << ", " << p(2)
         << ") is outside the volume's limits: it is not finite, or its "
            "block or voxel coordinates do not fit a 32-bit integer. The "
            "frame is not integrated.";
    return RefusedCall(text.str());
}

RefusedCall TooManyBlocks() {
    return RefusedCall("the frame's depth points reach more than " +
                       std::to_string(kMaxBlocksPerFrame) +
                       " blocks, the most one frame may reach. The frame is "
                       "not integrated.");
}

}  // namespace

std::vector<Eigen::Vector3i> SelectBlocks(
        const std::vector<Eigen::Vector3d> &points,
        const BlockGrid &grid) {
    const double length = grid.block_length;
    const double trunc = grid.sdf_trunc;
    // Extraction forms X·R + x for every voxel of block X and reaches the
    // first voxel (X+1)·R of the next block; all of these must be int32.
    // Integer division truncates toward zero, so min_index = ceil(-2^31 / R).
    const int64_t resolution = grid.block_resolution;
    const double min_index = double(
            int64_t(std::numeric_limits<int32_t>::min()) / resolution);
    const double max_index = double(
            int64_t(std::numeric_limits<int32_t>::max()) / resolution - 1);

    std::vector<Eigen::Vector3i> selection;
    absl::flat_hash_set<Eigen::Vector3i, MixedBlockIndexHash, BlockIndexEqual>
            touched;
    for (const Eigen::Vector3d &p : points) {
        // A depth of +inf (a renderer's "no hit") gives no surface.
        if (!p.allFinite()) continue;
        Eigen::Vector3i lo, hi;
        for (int a = 0; a < 3; ++a) {
            const double lo_a = std::floor((p(a) - trunc) / length);
            const double hi_a = std::floor((p(a) + trunc) / length);
            if (!(lo_a >= min_index && hi_a <= max_index)) {
                throw OutsideLimits(p);
            }
            lo(a) = int(lo_a);
            hi(a) = int(hi_a);
        }
        for (int x = lo(0); x <= hi(0); ++x) {
            for (int y = lo(1); y <= hi(1); ++y) {
                for (int z = lo(2); z <= hi(2); ++z) {
                    const Eigen::Vector3i index(x, y, z);
                    if (touched.insert(index).second) {
                        if (selection.size() == kMaxBlocksPerFrame) {
                            throw TooManyBlocks();
                        }
                        selection.push_back(index);
                    }
                }
            }
        }
    }
    return selection;
}

std::vector<Eigen::Vector3i> SelectBlocks(
        const geometry::Image &depth,
        const camera::PinholeCameraIntrinsic &intrinsic,
        const Eigen::Matrix4d &extrinsic,
        int depth_sampling_stride,
        const BlockGrid &grid) {
    if (!extrinsic.allFinite()) throw RefusedCall("extrinsic must be finite.");
    // The points are carried by the inverse: a singular extrinsic would make
    // every one non-finite, skipped, and the frame silently empty.
    if (!extrinsic.inverse().allFinite()) {
        throw RefusedCall("extrinsic must be invertible.");
    }
    const auto cloud = geometry::PointCloud::CreateFromDepthImage(
            depth, intrinsic, extrinsic, kDepthScale, kDepthTrunc,
            depth_sampling_stride);
    return SelectBlocks(cloud->points_, grid);
}

}  // namespace integration
}  // namespace open3d
