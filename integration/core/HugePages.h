#pragma once

#include <cstddef>

namespace open3d {
namespace integration {

/// The size of a huge page: 2 MiB on x86-64.
constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

/// Asks the system to back the whole 2 MiB pages inside [data, data +
/// bytes) with huge pages when they are first touched: a large array then
/// costs a few page faults instead of one per 4 KiB. Only a hint, ignored
/// where the system offers no such advice; the memory's contents and use
/// are unchanged.
void AdviseHugePages(void *data, std::size_t bytes);

/// The size of a normal page (4 KiB on x86-64).
std::size_t PageBytes();

/// `bytes` of zeroed anonymous memory, a whole number of pages, given back
/// with UnmapPages. A mapping that is a whole number of huge pages starts
/// on a huge-page border and is advised huge pages (AdviseHugePages);
/// nothing is touched, so each page is first touched by its first writer.
/// Throws std::bad_alloc when the system refuses.
void *MapPages(std::size_t bytes);

/// Gives back a mapping made by MapPages with the same `bytes`.
void UnmapPages(void *data, std::size_t bytes) noexcept;

}  // namespace integration
}  // namespace open3d
