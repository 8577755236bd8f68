// Bytes read from a descriptor into this process's own memory.
#pragma once

#include <sys/types.h>

#include <cstddef>

// A mapping of anonymous memory that grows as bytes come in, so that bytes
// too many for the memory left fail to map (a clean refusal) instead of
// aborting the program. Nothing of it is a file: it counts against no
// file-size limit.
class MemoryBytes {
public:
    MemoryBytes() = default;
    ~MemoryBytes();
    MemoryBytes(const MemoryBytes &) = delete;
    MemoryBytes &operator=(const MemoryBytes &) = delete;

    // One read of at most `most` bytes from `fd`, appended. Returns the
    // number of bytes read, 0 at the end of the input, -1 when the read
    // fails or the memory for the bytes cannot be had.
    ssize_t ReadSome(int fd, size_t most);

    // Reads everything `fd` still delivers up to its end: a regular file, a
    // pipe, a FIFO or a terminal alike. Returns false when a read fails or
    // the memory for the bytes cannot be had.
    bool ReadRest(int fd);

    char *Data() { return data_; }
    const char *Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    bool Grow(size_t capacity);

    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
