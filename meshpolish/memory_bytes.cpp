#include "memory_bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// Mappings grow in steps of this many bytes, a multiple of any page size.
constexpr size_t kStep = size_t(1) << 16;

size_t RoundUp(size_t n) { return (n + kStep - 1) / kStep * kStep; }

}  // namespace

MemoryBytes::~MemoryBytes() {
    if (data_) munmap(data_, capacity_);
}

bool MemoryBytes::Grow(size_t capacity) {
    capacity = RoundUp(capacity);
    if (capacity < size_) return false;  // the size wrapped around
    if (capacity <= capacity_) return true;
    void *p = data_ ? mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                    : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<char *>(p);
    capacity_ = capacity;
    return true;
}

ssize_t MemoryBytes::ReadSome(int fd, size_t most) {
    if (size_ == capacity_ && !Grow(std::max(2 * capacity_, kStep))) return -1;
    for (;;) {
        const ssize_t n = read(fd, data_ + size_, std::min(most, capacity_ - size_));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) size_ += static_cast<size_t>(n);
        return n;
    }
}

bool MemoryBytes::ReadRest(int fd) {
    // A regular file says how large it is: room for the rest and one byte
    // more, so that the read that finds the end needs no growth. Other
    // inputs double.
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > size_ &&
        !Grow(static_cast<size_t>(st.st_size) + 1))
        return false;
    for (;;) {
        const ssize_t n = ReadSome(fd, SIZE_MAX);
        if (n < 0) return false;
        if (n == 0) return true;
    }
}
