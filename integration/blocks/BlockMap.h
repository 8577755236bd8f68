#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "integration/core/TSDFVolumeColorType.h"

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

template <typename Block>
class BlockView;

/// The blocks of a scalable volume, keyed by block index, and the one way
/// to reach them: lookup, iteration in the map's order (which fixes the
/// order of every walk's output), the view a walk reads (View), and
/// acquisition of one block or of all the blocks of a frame. A block lives
/// as long as an entry or a caller holds it. An entry without a block
/// (Put) counts as absent wherever blocks are read.
///
/// Thread safety: Size, Empty, iteration, Find and View only read the map
/// and may run at the same time as each other; Acquire, AcquireAll, Put,
/// Clear, and an Acquisition's Commit and end change it and must run
/// alone. The map does not guard the blocks' voxels.
template <typename Block>
class BlockMap {
    using Map = std::unordered_map<Eigen::Vector3i,
                                   VolumeUnit<Block>,
                                   BlockIndexHash,
                                   BlockIndexEqual>;

public:
    class Acquisition;

    /// Iterates the map's units in the map's order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = VolumeUnit<Block>;
        using difference_type = std::ptrdiff_t;
        using pointer = const VolumeUnit<Block> *;
        using reference = const VolumeUnit<Block> &;

        const_iterator() = default;
        explicit const_iterator(typename Map::const_iterator entry)
            : entry_(entry) {}
        reference operator*() const { return entry_->second; }
        pointer operator->() const { return &entry_->second; }
        const_iterator &operator++() {
            ++entry_;
            return *this;
        }
        const_iterator operator++(int) {
            const const_iterator before = *this;
            ++entry_;
            return before;
        }
        bool operator==(const const_iterator &other) const {
            return entry_ == other.entry_;
        }
        bool operator!=(const const_iterator &other) const {
            return entry_ != other.entry_;
        }

    private:
        typename Map::const_iterator entry_;
    };

    /// The number of entries.
    std::size_t Size() const { return map_.size(); }
    bool Empty() const { return map_.empty(); }

    const_iterator begin() const { return const_iterator(map_.begin()); }
    const_iterator end() const { return const_iterator(map_.end()); }

    /// The block at `index`, or null where the map holds none.
    const Block *Find(const Eigen::Vector3i &index) const {
        const auto entry = map_.find(index);
        return entry == map_.end() ? nullptr : entry->second.volume_.get();
    }

    /// The blocks as a walk with `resolution` voxels per block edge reads
    /// them (BlockView).
    BlockView<Block> View(int resolution) const {
        return BlockView<Block>(*this, resolution);
    }

    /// The block at `index`, made by `make(index)` (a shared pointer to a
    /// new block) where the entry holds none. If making the block throws,
    /// the entry made for it is removed again, so the map never keeps an
    /// entry without a block.
    template <typename Make>
    std::shared_ptr<Block> Acquire(const Eigen::Vector3i &index, Make &&make) {
        const auto [entry, inserted] = map_.try_emplace(index);
        try {
            if (!entry->second.volume_) Fill(entry->second, index, make(index));
            return entry->second.volume_;
        } catch (...) {
            if (inserted) map_.erase(entry);
            throw;
        }
    }

    /// The blocks of `indices`, all obtained at once (Acquisition).
    template <typename Make>
    Acquisition AcquireAll(const std::vector<Eigen::Vector3i> &indices,
                           Make &&make) {
        return Acquisition(*this, indices, make);
    }

    /// Sets the block at `index`, in place of any block there; a null block
    /// leaves an entry that counts as absent.
    void Put(const Eigen::Vector3i &index, std::shared_ptr<Block> block) {
        Fill(map_[index], index, std::move(block));
    }

    /// Removes every entry.
    void Clear() { map_.clear(); }

private:
    static void Fill(VolumeUnit<Block> &unit,
                     const Eigen::Vector3i &index,
                     std::shared_ptr<Block> block) {
        unit.volume_ = std::move(block);
        unit.index_ = index;
    }

    Map map_;
};

/// The blocks of `indices`, all obtained before any is used: on the calling
/// thread, in `indices` order, the entry of each index is found or made
/// (which fixes the map's iteration order) and a block is made by
/// `make(index)` where the entry holds none. The blocks may then be used on
/// any threads, while nothing else changes the map. If making a block
/// throws (its memory refused), the entries made so far are removed before
/// the failure goes on. The end of the acquisition removes every entry it
/// made, with its block, unless Commit was called: a failure while the
/// blocks are used leaves the map holding the blocks it held before, and
/// never an entry without a block.
template <typename Block>
class BlockMap<Block>::Acquisition {
public:
    template <typename Make>
    Acquisition(BlockMap &map,
                const std::vector<Eigen::Vector3i> &indices,
                Make &make)
        : map_(map.map_) {
        try {
            blocks_.reserve(indices.size());
            made_.reserve(indices.size());
            for (const Eigen::Vector3i &index : indices) {
                const auto [entry, inserted] = map_.try_emplace(index);
                if (inserted) made_.push_back(index);
                VolumeUnit<Block> &unit = entry->second;
                if (!unit.volume_) Fill(unit, index, make(index));
                blocks_.push_back(unit.volume_.get());
            }
        } catch (...) {
            RemoveMade();
            throw;
        }
    }
    ~Acquisition() {
        if (!committed_) RemoveMade();
    }
    Acquisition(const Acquisition &) = delete;
    Acquisition &operator=(const Acquisition &) = delete;

    /// The number of blocks, one per index.
    std::size_t Size() const { return blocks_.size(); }

    /// The block of indices[i].
    Block &operator[](std::size_t i) const { return *blocks_[i]; }

    /// Keeps the blocks in the map when the acquisition ends.
    void Commit() { committed_ = true; }

private:
    void RemoveMade() noexcept {
        for (const Eigen::Vector3i &index : made_) map_.erase(index);
    }

    Map &map_;
    std::vector<Block *> blocks_;
    std::vector<Eigen::Vector3i> made_;  // the indices whose entries it made
    bool committed_ = false;
};

/// The blocks of a map as a walk with `resolution` voxels per block edge
/// reads them: an entry without a block, a block with fewer records than
/// the walk addresses (an array changed by hand) and, at a resolution below
/// 1, every block count as absent. This is the one home of that rule: the
/// walks take the blocks it yields as they are. It only reads the map
/// (thread safety as BlockMap's reading methods) and must not outlive it.
template <typename Block>
class BlockView {
public:
    BlockView(const BlockMap<Block> &map, int resolution)
        : map_(map), resolution_(resolution) {}

    /// Voxels per block edge.
    int Resolution() const { return resolution_; }

    /// The units whose blocks a walk may read, in the map's order.
    std::vector<const VolumeUnit<Block> *> Units() const {
        std::vector<const VolumeUnit<Block> *> units;
        units.reserve(map_.Size());
        for (const VolumeUnit<Block> &unit : map_) {
            if (Readable(unit.volume_.get())) units.push_back(&unit);
        }
        return units;
    }

    /// The block at `index` if a walk may read it, else null.
    const Block *Find(const Eigen::Vector3i &index) const {
        const Block *block = map_.Find(index);
        return Readable(block) ? block : nullptr;
    }

private:
    bool Readable(const Block *block) const {
        if (block == nullptr || resolution_ <= 0) return false;
        const std::size_t r = std::size_t(resolution_);
        return block->voxels_.size() >= r * r * r;
    }

    const BlockMap<Block> &map_;
    int resolution_;
};

/// A scalable volume's blocks and fields as one operation reads them,
/// checked when the operation starts (ScalableVolume::Fields): the walks,
/// the samplers and the fusion take them as they are.
template <typename Block>
struct ScalableFields {
    /// The blocks, at volume_unit_resolution voxels per block edge.
    BlockView<Block> blocks;
    double voxel_length;
    /// volume_unit_length, fixed at construction.
    double block_length;
    double sdf_trunc;
    int depth_sampling_stride;
    TSDFVolumeColorType color_type;
};

}  // namespace integration
}  // namespace open3d
