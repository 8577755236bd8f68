#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "integration/core/GridLayout.h"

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

/// The blocks of a scalable volume, keyed by block index, and the one way
/// to reach them: lookup, acquisition of one block or of all the blocks a
/// frame reaches, and iteration, which is the map's own, in its iteration
/// order. A block lives as long as an entry or a caller holds it.
///
/// Thread safety, for every member: the const members only read the map
/// and may run at the same time as each other; the others change it and
/// must run alone. The blocks' voxels are not guarded by the map.
template <typename Block>
class BlockMap : public std::unordered_map<Eigen::Vector3i,
                                           VolumeUnit<Block>,
                                           BlockIndexHash,
                                           BlockIndexEqual> {
public:
    /// The block at `index`, or null where the map holds none.
    const Block *Find(const Eigen::Vector3i &index) const {
        const auto entry = this->find(index);
        return entry == this->end() ? nullptr : entry->second.volume_.get();
    }

    /// The block of an entry if a walk with `resolution` voxels per block
    /// edge may read it (UsableBlockVoxels), or null: such a block counts
    /// as absent in every walk and lookup.
    static const Block *Usable(const VolumeUnit<Block> &unit, int resolution) {
        const Block *block = unit.volume_.get();
        return UsableBlockVoxels(block, resolution) ? block : nullptr;
    }

    /// The block at `index` if a walk with `resolution` voxels per block
    /// edge may read it, or null.
    const Block *FindUsable(const Eigen::Vector3i &index, int resolution) const {
        const Block *block = Find(index);
        return UsableBlockVoxels(block, resolution) ? block : nullptr;
    }

    /// The voxels of the block at `index` that a walk with `resolution`
    /// voxels per block edge may read, or null.
    auto FindVoxels(const Eigen::Vector3i &index, int resolution) const {
        return UsableBlockVoxels(Find(index), resolution);
    }

    /// The block at `index`, made by `make(index)` (a shared pointer to a
    /// new all-zero block) on first use. If making the block throws, the
    /// entry made for it is removed again, so the map never keeps an entry
    /// without a block.
    template <typename Make>
    std::shared_ptr<Block> Acquire(const Eigen::Vector3i &index, Make &&make) {
        const auto [entry, inserted] = this->try_emplace(index);
        try {
            if (!entry->second.volume_) Fill(entry->second, index, make(index));
            return entry->second.volume_;
        } catch (...) {
            if (inserted) this->erase(entry);
            throw;
        }
    }

    /// Acquisition of many blocks at once, all of them obtained before any
    /// is used: on this thread, in `indices` order, the entry of each index
    /// is found or made (which fixes the map's iteration order) and a block
    /// is made by `make(index)` where the entry holds none; then
    /// use(blocks) runs with the blocks, in `indices` order. `make` may
    /// leave work on the block's memory to `use` (BlockVoxels), which may
    /// run on any threads; the map is not changed meanwhile. If anything
    /// throws (a block's memory refused), every entry this call made is
    /// removed again, with its block, before the failure goes on: the map
    /// holds the blocks it held before the call, and never an entry without
    /// a block; a failure in `make` comes before `use` has run.
    template <typename Make, typename Use>
    void AcquireEach(const std::vector<Eigen::Vector3i> &indices,
                     Make &&make,
                     Use &&use) {
        std::vector<Block *> blocks;
        std::vector<bool> made;  // whether this call made the entry of indices[i]
        try {
            blocks.reserve(indices.size());
            made.reserve(indices.size());
            for (const Eigen::Vector3i &index : indices) {
                const auto [entry, inserted] = this->try_emplace(index);
                made.push_back(inserted);
                VolumeUnit<Block> &unit = entry->second;
                if (!unit.volume_) Fill(unit, index, make(index));
                blocks.push_back(unit.volume_.get());
            }
            use(blocks);
        } catch (...) {
            for (std::size_t i = 0; i < made.size(); ++i) {
                if (made[i]) this->erase(indices[i]);
            }
            throw;
        }
    }

private:
    static void Fill(VolumeUnit<Block> &unit,
                     const Eigen::Vector3i &index,
                     std::shared_ptr<Block> block) {
        unit.volume_ = std::move(block);
        unit.index_ = index;
    }
};

}  // namespace integration
}  // namespace open3d
