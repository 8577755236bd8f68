// The input file, read once and held once.
#pragma once

#include <cstddef>

// The bytes of one input, in memory of this process's own: a mapping that
// grows as the input comes in, so that an input too large for the memory
// left fails to map (a clean refusal) instead of aborting the program.
class InputBytes {
public:
    InputBytes() = default;
    ~InputBytes();
    InputBytes(const InputBytes &) = delete;
    InputBytes &operator=(const InputBytes &) = delete;

    // Reads everything `fd` delivers up to its end: a regular file, a pipe,
    // a FIFO or a terminal alike. Returns false when a read fails or the
    // memory for the bytes cannot be had.
    bool ReadAll(int fd);

    char *Data() { return data_; }
    size_t Size() const { return size_; }

    // Writes the bytes to `fd`, handing back each piece of memory once it is
    // written, so that the bytes are never held twice; leaves this empty.
    // Returns false when a write fails.
    bool MoveTo(int fd);

private:
    bool Grow(size_t capacity);
    void Release();

    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
