#include "ply_save.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>

#include <wrap/io_trimesh/export_ply.h>

#include "byte_pipe.h"

namespace {

// The mesh as binary PLY, whole, in this process's memory. VCGlib's writer
// checks its stream before closing it but not the close, so bytes lost in
// the final flush would go unnoticed; written into a pipe, every byte is
// taken and counted.
bool Encode(MyMesh &mesh, PipeSink &sink) {
    if (!sink.IsOpen()) return false;
    vcg::tri::io::PlyInfo saveInfo;
    saveInfo.mask = vcg::tri::io::Mask::IOM_VERTCOORD | vcg::tri::io::Mask::IOM_VERTCOLOR |
                    vcg::tri::io::Mask::IOM_VERTNORMAL;
    const bool saved = vcg::tri::io::ExporterPLY<MyMesh>::Save(mesh, sink.Path().c_str(), true, saveInfo) == 0;
    return sink.Finish() && saved;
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
bool WriteInPlace(const std::string &path, const MemoryBytes &bytes) {
    const int out = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) return false;
    bool ok = WriteAll(out, bytes.Data(), bytes.Size());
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

    PipeSink encoded;
    if (!Encode(mesh, encoded)) return false;
    const MemoryBytes &bytes = encoded.Bytes();
    if (exists && !S_ISREG(st.st_mode)) return WriteInPlace(path, bytes);

    // A regular file is replaced only once its successor is complete on disk.
    TemporaryFile next(path);
    return next.Fd() >= 0 && WriteAll(next.Fd(), bytes.Data(), bytes.Size()) &&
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
