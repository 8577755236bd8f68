#pragma once

#include <absl/hash/hash.h>

#include <Eigen/Core>
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>

namespace open3d {
namespace integration {

/// Hash of a voxel-block index: the three component hashes combined in order,
/// seed ^= h + 0x9e3779b9 + (seed << 6) + (seed >> 2), starting from 0.
struct BlockIndexHash {
    std::size_t operator()(const Eigen::Vector3i &index) const {
        std::size_t seed = 0;
        for (int k = 0; k < 3; ++k) {
            const std::size_t h = std::hash<int>()(index(k));
            seed ^= h + 0x9e3779b9 + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};

/// A well-mixed hash of a voxel-block index (abseil's hash of the three
/// ints), for the open-addressing set of the blocks one frame touches. The
/// combining hash above leaves neighbouring indices on neighbouring values,
/// so the set's probes cluster and a selection of a million blocks slows
/// down sevenfold.
struct MixedBlockIndexHash {
    std::size_t operator()(const Eigen::Vector3i &index) const {
        return absl::HashOf(index(0), index(1), index(2));
    }
};

struct BlockIndexEqual {
    bool operator()(const Eigen::Vector3i &a, const Eigen::Vector3i &b) const {
        return a(0) == b(0) && a(1) == b(1) && a(2) == b(2);
    }
};

/// A value of a scalable volume's block map: the block and its index.
template <typename Block>
struct VolumeUnit {
    std::shared_ptr<Block> volume_;
    Eigen::Vector3i index_ = Eigen::Vector3i::Zero();
};

template <typename Block>
using VolumeUnitMap = std::unordered_map<Eigen::Vector3i,
                                         VolumeUnit<Block>,
                                         BlockIndexHash,
                                         BlockIndexEqual>;

}  // namespace integration
}  // namespace open3d
