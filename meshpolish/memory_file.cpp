/*
 * Opens an anonymous in-memory file, reaches it by its /proc/self/fd path, and writes byte buffers
 * to a descriptor in full.
 */
#include "memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

MemoryFile::MemoryFile(const char *name) : fd_(memfd_create(name, MFD_CLOEXEC)) {}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0) close(fd_);
}

std::string MemoryFile::Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

bool WriteAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes also counts as failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
