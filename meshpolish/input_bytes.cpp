#include "input_bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "memory_file.h"

namespace {

// Pieces in which the bytes are handed on; a multiple of any page size.
constexpr size_t kPiece = size_t(1) << 20;

size_t RoundUp(size_t n) { return (n + kPiece - 1) / kPiece * kPiece; }

}  // namespace

InputBytes::~InputBytes() { Release(); }

void InputBytes::Release() {
    if (data_) munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

bool InputBytes::Grow(size_t capacity) {
    capacity = RoundUp(capacity);
    if (capacity < capacity_) return false;  // the size wrapped around
    void *p = data_ ? mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                    : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<char *>(p);
    capacity_ = capacity;
    return true;
}

bool InputBytes::ReadAll(int fd) {
    Release();
    // A regular file says how large it is: one mapping a little larger, so
    // that the read that finds the end needs no growth. Other inputs start
    // small and double.
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    const size_t expected = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
    if (!Grow(expected + 1)) return false;
    for (;;) {
        if (size_ == capacity_ && !Grow(2 * capacity_)) return false;
        const ssize_t n = read(fd, data_ + size_, capacity_ - size_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        size_ += static_cast<size_t>(n);
    }
}

bool InputBytes::MoveTo(int fd) {
    // Pieces start at page boundaries of the mapping, so each written piece
    // can be unmapped on its own.
    size_t done = 0;
    bool ok = true;
    while (ok && done < size_) {
        const size_t piece = std::min(kPiece, size_ - done);
        ok = WriteAll(fd, data_ + done, piece);
        munmap(data_ + done, kPiece);
        done += kPiece;
    }
    if (done < capacity_) munmap(data_ + done, capacity_ - done);
    data_ = nullptr;
    size_ = capacity_ = 0;
    return ok;
}
