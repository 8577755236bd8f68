#include "integration/core/VoxelSlabs.h"

#include <algorithm>
#include <cstring>

#include "integration/core/HugePages.h"

namespace open3d {
namespace integration {

namespace {

// A volume of a few blocks maps one small slab; one of millions of blocks
// maps the largest slabs, each a whole number of huge pages.
constexpr std::size_t kFirstSlab = std::size_t(64) << 10;
constexpr std::size_t kLargestSlab = std::size_t(32) << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t step) {
    return (bytes + step - 1) / step * step;
}

}  // namespace

VoxelSlabs::VoxelSlabs(std::size_t chunk_bytes)
    : request_bytes_(chunk_bytes),
      chunk_bytes_(std::max<std::size_t>(64, RoundUp(chunk_bytes, 64))) {}

VoxelSlabs::~VoxelSlabs() {
    for (const auto &slab : slabs_) {
        UnmapPages(reinterpret_cast<void *>(slab.first), slab.second.bytes);
    }
}

void *VoxelSlabs::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (expected_ > 0) --expected_;
    while (!with_given_.empty()) {
        Slab *slab = with_given_.back();
        if (slab->given != nullptr) {
            void *chunk = slab->given;
            std::memcpy(&slab->given, chunk, sizeof slab->given);
            ++slab->in_use;
            return chunk;
        }
        slab->listed = false;
        with_given_.pop_back();
    }
    if (cutting_ == nullptr || std::size_t(end_ - next_) < chunk_bytes_) {
        MapSlab();
    }
    void *chunk = next_;
    next_ += chunk_bytes_;
    ++cutting_->in_use;
    return chunk;
}

void VoxelSlabs::Give(void *chunk) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    // The slab that starts at or before the chunk holds it.
    auto slab = std::prev(slabs_.upper_bound(reinterpret_cast<std::uintptr_t>(chunk)));
    Slab &s = slab->second;
    if (--s.in_use == 0) {
        Unmap(slab);
        return;
    }
    std::memcpy(chunk, &s.given, sizeof s.given);
    s.given = chunk;
    if (!s.listed) {
        s.listed = true;
        with_given_.push_back(&s);  // within the capacity MapSlab reserved
    }
}

void VoxelSlabs::Expect(std::size_t chunks) {
    std::lock_guard<std::mutex> lock(mutex_);
    expected_ = chunks;
}

std::size_t VoxelSlabs::MappedBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mapped_bytes_;
}

void VoxelSlabs::MapSlab() {
    // As large as the slabs held now or the chunks expected (the Take being
    // served included), within [kFirstSlab, kLargestSlab], and at least one
    // chunk.
    const std::size_t expected =
            std::min(expected_ + 1, kLargestSlab / chunk_bytes_ + 1) * chunk_bytes_;
    std::size_t bytes = std::max(
            std::min(std::max({mapped_bytes_, expected, kFirstSlab}), kLargestSlab),
            chunk_bytes_);
    bytes = RoundUp(bytes, bytes >= kHugePageBytes ? kHugePageBytes : PageBytes());
    with_given_.reserve(slabs_.size() + 1);
    char *start = static_cast<char *>(MapPages(bytes));
    Slabs::iterator slab;
    try {
        slab = slabs_.emplace(reinterpret_cast<std::uintptr_t>(start), Slab())
                       .first;
    } catch (...) {
        UnmapPages(start, bytes);
        throw;
    }
    slab->second.bytes = bytes;
    mapped_bytes_ += bytes;
    cutting_ = &slab->second;
    next_ = start;
    end_ = start + bytes;
}

void VoxelSlabs::Unmap(Slabs::iterator slab) noexcept {
    Slab *s = &slab->second;
    if (s->listed) {
        with_given_.erase(std::find(with_given_.begin(), with_given_.end(), s));
    }
    if (s == cutting_) {
        cutting_ = nullptr;
        next_ = end_ = nullptr;
    }
    UnmapPages(reinterpret_cast<void *>(slab->first), s->bytes);
    mapped_bytes_ -= s->bytes;
    slabs_.erase(slab);
}

}  // namespace integration
}  // namespace open3d
