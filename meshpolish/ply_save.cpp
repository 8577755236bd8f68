#include "ply_save.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <wrap/io_trimesh/export_ply.h>

namespace {

bool WriteAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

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

}  // namespace

bool SavePly(MyMesh &mesh, const std::string &path) {
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return false;

    // VCGlib's writer tests the stream for errors before closing it but not
    // the close, so bytes that fail in the final flush would go unnoticed.
    // It writes into an anonymous in-memory file instead, and the copy to the
    // output checks every write and the close.
    bool ok = false;
    const int staging = memfd_create("meshpolish-output", MFD_CLOEXEC);
    if (staging >= 0) {
        const std::string stagingPath = "/proc/self/fd/" + std::to_string(staging);
        vcg::tri::io::PlyInfo saveInfo;
        saveInfo.mask = vcg::tri::io::Mask::IOM_VERTCOORD | vcg::tri::io::Mask::IOM_VERTCOLOR |
                        vcg::tri::io::Mask::IOM_VERTNORMAL;
        ok = vcg::tri::io::ExporterPLY<MyMesh>::Save(mesh, stagingPath.c_str(), true, saveInfo) == 0 &&
             CopyFile(staging, out);
        close(staging);
    }
    if (close(out) != 0) ok = false;
    return ok;
}
