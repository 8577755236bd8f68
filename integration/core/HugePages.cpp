/*
 * Maps anonymous read-write memory with mmap. MapPages maps small or uneven sizes plainly, and
 * places sizes that are whole huge pages on a huge-page border (MapHugeAligned) before advising
 * huge pages. AdviseHugePages advises only the whole huge pages inside a range.
 */
#include "integration/core/HugePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace open3d {
namespace integration {

namespace {

std::uintptr_t RoundUp(std::uintptr_t value, std::uintptr_t step) {
    // Rounds up to a multiple of step; for example, value 5 with step 4 gives 8.
    return (value + step - 1) / step * step;
}

void *MapAnonymous(std::size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

// `bytes` starting on a huge-page border: the system backs only the aligned
// huge pages of a mapping with huge pages. It usually places large mappings
// so; otherwise a larger mapping is trimmed to fit.
void *MapHugeAligned(std::size_t bytes) {
    void *p = MapAnonymous(bytes);
    if (reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes == 0) return p;
    munmap(p, bytes);
    // One extra huge page makes sure an aligned start exists with `bytes` after it; the slack
    // before start and past end is unmapped.
    char *raw = static_cast<char *>(MapAnonymous(bytes + kHugePageBytes));
    char *start = reinterpret_cast<char *>(
            RoundUp(reinterpret_cast<std::uintptr_t>(raw), kHugePageBytes));
    if (start > raw) munmap(raw, std::size_t(start - raw));
    char *const end = start + bytes;
    char *const raw_end = raw + bytes + kHugePageBytes;
    if (raw_end > end) munmap(end, std::size_t(raw_end - end));
    return start;
}

}  // namespace

void AdviseHugePages(void *data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = RoundUp(start, kHugePageBytes);
    // Rounds inward: data at 1 MiB with 4 MiB gives begin 2 MiB and end 4 MiB, so only that page
    // is advised.
    const std::uintptr_t end = (start + bytes) & ~(kHugePageBytes - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

std::size_t PageBytes() {
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return page;
}

void *MapPages(std::size_t bytes) {
    // Sizes below a huge page or not a multiple of one cannot be whole huge pages, so they skip
    // alignment.
    if (bytes < kHugePageBytes || bytes % kHugePageBytes != 0) {
        return MapAnonymous(bytes);
    }
    void *start = MapHugeAligned(bytes);
    AdviseHugePages(start, bytes);
    return start;
}

void UnmapPages(void *data, std::size_t bytes) noexcept { munmap(data, bytes); }

}  // namespace integration
}  // namespace open3d
