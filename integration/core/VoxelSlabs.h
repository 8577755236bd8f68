#pragma once

// Voxel storage for the blocks of one scalable volume: every block's voxel
// array is a chunk of a slab of many blocks, instead of an allocation of its
// own. A plain uniform volume's array comes from the standard allocator.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace open3d {
namespace integration {

/// Chunks of one size (a block's voxel array) cut from anonymous mappings,
/// the slabs. A volume pays for what its blocks hold: the first slab is
/// small and each new one as large as all the slabs held so far (or as the
/// chunks announced by Expect), up to a largest size; slabs as large as a
/// huge page lie on huge-page borders and the system is asked to back them
/// with huge pages. Memory comes zeroed from the system and is not touched
/// here, so each page is first touched by whoever writes the block (the
/// thread that fuses it). A chunk given back is kept for the next Take
/// while other chunks of its slab are in use; a slab whose chunks have all
/// come back is returned to the system at once. Blocks hold the object
/// through their allocators, so it outlives the last of them.
///
/// Take, Give, Expect and MappedBytes are thread-safe.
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

    /// Gives back a chunk that Take returned; unmaps its slab if that was
    /// the slab's last chunk in use. Never throws.
    void Give(void *chunk) noexcept;

    /// Says that up to `chunks` Takes come next (the new blocks of a
    /// frame): a slab mapped for them is made large enough for them all, up
    /// to the largest slab size, instead of growing from the slabs held so
    /// far, so that a large frame gets huge pages at once. Changes only the
    /// sizes of the slabs to come.
    void Expect(std::size_t chunks);

    /// The bytes of the slabs mapped now.
    std::size_t MappedBytes() const;

private:
    struct Slab {
        std::size_t bytes = 0;
        std::size_t in_use = 0;    // chunks taken and not given back
        void *given = nullptr;     // chunks given back, linked through
                                   // their first bytes
        bool listed = false;       // whether it is in with_given_
    };
    using Slabs = std::map<std::uintptr_t, Slab>;  // by start address

    void MapSlab();
    void Unmap(Slabs::iterator slab) noexcept;

    const std::size_t request_bytes_;
    const std::size_t chunk_bytes_;
    mutable std::mutex mutex_;
    Slabs slabs_;
    std::size_t mapped_bytes_ = 0;
    std::size_t expected_ = 0;  // Takes announced by Expect and still to come
    // The newest slab, whose rest [next_, end_) chunks are cut from.
    Slab *cutting_ = nullptr;
    char *next_ = nullptr;
    char *end_ = nullptr;
    // Slabs that may hold given-back chunks, each at most once; its capacity
    // is kept at the number of slabs, so that Give never allocates.
    std::vector<Slab *> with_given_;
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
