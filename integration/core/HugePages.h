#pragma once

#include <cstddef>

namespace open3d {
namespace integration {

/// Asks the system to back the whole 2 MiB pages inside [data, data +
/// bytes) with huge pages when they are first touched: a large array then
/// costs a few page faults instead of one per 4 KiB. Only a hint, ignored
/// where the system offers no such advice; the memory's contents and use
/// are unchanged.
void AdviseHugePages(void *data, std::size_t bytes);

}  // namespace integration
}  // namespace open3d
