#include "ply_save.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>

#include <wrap/io_trimesh/export_ply.h>

#include "memory_file.h"

namespace {

// Copies the whole of `from` to `to`.
bool CopyFile(int from, int to) {
    if (lseek(from, 0, SEEK_SET) != 0) return false;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(n))) return false;
    }
}

// The mesh as binary PLY in an anonymous in-memory file. VCGlib's writer
// tests the stream for errors before closing it but not the close, so bytes
// that fail in the final flush would go unnoticed; it writes to memory
// instead, and the copy to the output checks every write.
bool Encode(MyMesh &mesh, const MemoryFile &staging) {
    if (!staging.IsOpen()) return false;
    vcg::tri::io::PlyInfo saveInfo;
    saveInfo.mask = vcg::tri::io::Mask::IOM_VERTCOORD | vcg::tri::io::Mask::IOM_VERTCOLOR |
                    vcg::tri::io::Mask::IOM_VERTNORMAL;
    return vcg::tri::io::ExporterPLY<MyMesh>::Save(mesh, staging.Path().c_str(), true, saveInfo) == 0;
}

// The file the output path stands for: the target of a symbolic link, so
// that the link stays in place, or the path itself.
std::string Destination(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved)) return resolved;
    }
    return path;
}

// Writes straight into an output that is not a regular file (a device, a
// FIFO): there is no file to replace.
bool WriteInPlace(const std::string &path, const MemoryFile &staging) {
    const int out = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) return false;
    bool ok = CopyFile(staging.Fd(), out);
    if (close(out) != 0) ok = false;
    return ok;
}

// A new file in the folder of `path`, removed again unless Commit renames
// it over `path`.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string &path) : target_(path) {
        name_ = path.substr(0, path.rfind('/') + 1) + ".meshpolish.XXXXXX";
        fd_ = mkostemp(&name_[0], O_CLOEXEC);
        kept_ = fd_ < 0;  // nothing was created
    }
    ~TemporaryFile() {
        if (fd_ >= 0) close(fd_);
        if (!kept_) unlink(name_.c_str());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int Fd() const { return fd_; }

    // Gives the file the permissions `mode`, writes it through to the disk,
    // closes it and renames it over the target.
    bool Commit(mode_t mode) {
        bool ok = fchmod(fd_, mode) == 0 && fsync(fd_) == 0;
        if (close(fd_) != 0) ok = false;
        fd_ = -1;
        kept_ = ok && rename(name_.c_str(), target_.c_str()) == 0;
        return kept_;
    }

private:
    std::string target_;
    std::string name_;
    int fd_ = -1;
    bool kept_ = false;
};

// The permissions of the file being replaced, or those a new file gets.
mode_t OutputMode(const struct stat *existing) {
    if (existing) return existing->st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool Save(MyMesh &mesh, const std::string &outFile) {
    const std::string path = Destination(outFile);
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return false;

    const MemoryFile staging("meshpolish-output");
    if (exists && !S_ISREG(st.st_mode)) return Encode(mesh, staging) && WriteInPlace(path, staging);

    // A regular file is replaced only once its successor is complete on disk.
    TemporaryFile next(path);
    return next.Fd() >= 0 && Encode(mesh, staging) && CopyFile(staging.Fd(), next.Fd()) &&
           next.Commit(OutputMode(exists ? &st : nullptr));
}

}  // namespace

bool SavePly(MyMesh &mesh, const std::string &path) {
    try {
        return Save(mesh, path);
    } catch (const std::bad_alloc &) {
        return false;
    }
}
