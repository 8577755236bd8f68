#pragma once

// Voxel storage for the blocks of one scalable volume: every block's voxel
// array is a chunk of a large slab, instead of an allocation of its own.

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace open3d {
namespace integration {

/// Chunks of one size (a block's voxel array) cut from large anonymous
/// mappings that the system may back with huge pages. Memory comes zeroed
/// from the system and is not touched here, so each page is first touched
/// by whoever writes the block (the thread that fuses it). A chunk given
/// back is kept for the next Take, and every slab is unmapped when the
/// object dies, which happens only after the last block holding a chunk
/// (each block's allocator shares ownership).
///
/// Take and Give are thread-safe.
class VoxelSlabs {
public:
    /// Chunks of `chunk_bytes` bytes (rounded up to 64).
    explicit VoxelSlabs(std::size_t chunk_bytes);
    ~VoxelSlabs();
    VoxelSlabs(const VoxelSlabs &) = delete;
    VoxelSlabs &operator=(const VoxelSlabs &) = delete;

    /// The size that Take serves, as asked for.
    std::size_t RequestBytes() const { return request_bytes_; }

    /// A chunk of RequestBytes bytes, aligned to 64. Its bytes are
    /// unspecified (zero unless it was given back before). Throws
    /// std::bad_alloc when the system refuses a new slab.
    void *Take();

    /// Gives back a chunk that Take returned.
    void Give(void *chunk);

private:
    const std::size_t request_bytes_;
    const std::size_t chunk_bytes_;
    std::mutex mutex_;
    std::vector<std::pair<void *, std::size_t>> slabs_;
    char *next_ = nullptr;
    char *end_ = nullptr;
    std::vector<void *> returned_;
    std::size_t chunks_ = 0;  // cut from the slabs so far
};

/// The allocator of a block's voxel vector: arrays of exactly the slabs'
/// size come from the slabs, anything else (a vector resized by hand, or an
/// allocator without slabs) from the standard allocator.
template <typename T>
struct SlabAllocator {
    using value_type = T;

    SlabAllocator() = default;
    explicit SlabAllocator(std::shared_ptr<VoxelSlabs> slabs_in)
        : slabs(std::move(slabs_in)) {}
    template <typename U>
    SlabAllocator(const SlabAllocator<U> &other) : slabs(other.slabs) {}

    T *allocate(std::size_t n) {
        if (FromSlabs(n)) return static_cast<T *>(slabs->Take());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T *p, std::size_t n) {
        if (FromSlabs(n)) return slabs->Give(p);
        std::allocator<T>().deallocate(p, n);
    }
    bool FromSlabs(std::size_t n) const {
        return slabs && n * sizeof(T) == slabs->RequestBytes();
    }

    std::shared_ptr<VoxelSlabs> slabs;
};

template <typename T, typename U>
bool operator==(const SlabAllocator<T> &a, const SlabAllocator<U> &b) {
    return a.slabs == b.slabs;
}
template <typename T, typename U>
bool operator!=(const SlabAllocator<T> &a, const SlabAllocator<U> &b) {
    return !(a == b);
}

/// The voxel array of a uniform grid: from slabs when the grid is a block
/// of a scalable volume, else from the standard allocator.
template <typename Voxel>
using VoxelArray = std::vector<Voxel, SlabAllocator<Voxel>>;

}  // namespace integration
}  // namespace open3d
