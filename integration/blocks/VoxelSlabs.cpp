#include "integration/blocks/VoxelSlabs.h"

#include <sys/mman.h>

#include <algorithm>

#include "integration/core/HugePages.h"

namespace open3d {
namespace integration {

namespace {
// 32 MiB: hundreds of blocks of 16^3 compact voxels per slab, and a whole
// number of 2 MiB huge pages.
constexpr std::size_t kSlabBytes = std::size_t(32) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;  // slab sizes round to it
}  // namespace

VoxelSlabs::VoxelSlabs(std::size_t chunk_bytes)
    : request_bytes_(chunk_bytes),
      chunk_bytes_(std::max<std::size_t>(64, (chunk_bytes + 63) / 64 * 64)) {}

VoxelSlabs::~VoxelSlabs() {
    for (const auto &slab : slabs_) munmap(slab.first, slab.second);
}

void *VoxelSlabs::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!returned_.empty()) {
        void *chunk = returned_.back();
        returned_.pop_back();
        return chunk;
    }
    if (std::size_t(end_ - next_) < chunk_bytes_) {
        const std::size_t bytes = std::max(
                kSlabBytes, (chunk_bytes_ + kHugePage - 1) / kHugePage * kHugePage);
        slabs_.reserve(slabs_.size() + 1);
        void *slab = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (slab == MAP_FAILED) throw std::bad_alloc();
        AdviseHugePages(slab, bytes);
        slabs_.emplace_back(slab, bytes);
        next_ = static_cast<char *>(slab);
        end_ = next_ + bytes;
    }
    // Room for every chunk to come back, so that Give never allocates.
    returned_.reserve(chunks_ + 1);
    ++chunks_;
    void *chunk = next_;
    next_ += chunk_bytes_;
    return chunk;
}

void VoxelSlabs::Give(void *chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    returned_.push_back(chunk);  // within the capacity Take reserved
}

}  // namespace integration
}  // namespace open3d
