// Bytes in memory handed to VCGlib's PLY reader, and its writer's bytes taken
// into memory: both open only path names.
#pragma once

#include <cstddef>
#include <string>
#include <thread>

#include "memory_bytes.h"

// Each is a pipe reached by the path /proc/self/fd/N, with a helper thread on
// its other end. Nothing is written to a file, so nothing counts against a
// file-size limit, and no other process can name the pipe. The helper threads
// take no signals.

// Serves `size` bytes at `data` (which must outlive it) to whoever opens
// Path() for reading. A reader that stops early is no fault: the rest is
// dropped when this is destroyed.
class PipeFeed {
public:
    PipeFeed(const char *data, size_t size);
    ~PipeFeed();
    PipeFeed(const PipeFeed &) = delete;
    PipeFeed &operator=(const PipeFeed &) = delete;

    bool IsOpen() const { return readEnd_ >= 0; }
    std::string Path() const;

private:
    int readEnd_ = -1;
    std::thread feeder_;
};

// Collects everything written to Path() until Finish.
class PipeSink {
public:
    PipeSink();
    ~PipeSink();
    PipeSink(const PipeSink &) = delete;
    PipeSink &operator=(const PipeSink &) = delete;

    bool IsOpen() const { return writeEnd_ >= 0; }
    std::string Path() const;

    // Waits until every writer has closed the pipe and returns whether every
    // byte written could be taken; they are then in Bytes().
    bool Finish();
    const MemoryBytes &Bytes() const { return bytes_; }

private:
    int writeEnd_ = -1;
    MemoryBytes bytes_;
    bool complete_ = false;
    std::thread collector_;
};

// Writes all `size` bytes to `fd`, retrying short and interrupted writes.
bool WriteAll(int fd, const char *data, size_t size);
