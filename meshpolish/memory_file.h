// Anonymous in-memory files, for handing bytes to VCGlib's PLY reader and
// writer, which only take path names.
#pragma once

#include <cstddef>
#include <string>

// An anonymous file in memory, reached by the path /proc/self/fd/N while it
// is open. No other process can name it, so what VCGlib reads from it is
// exactly what this program put there. Closed on destruction.
class MemoryFile {
public:
    explicit MemoryFile(const char *name);
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    std::string Path() const;

private:
    int fd_;
};

// Writes all `size` bytes to `fd`, retrying short and interrupted writes.
bool WriteAll(int fd, const char *data, size_t size);
