#include "ply_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

bool SavePly(MyMesh &mesh, const std::string &path) {
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return false;

    // VCGlib's writer tests the stream for errors before closing it but not
    // the close, so bytes that fail in the final flush would go unnoticed.
    // It writes into an anonymous in-memory file instead, and the copy to the
    // output checks every write and the close.
    bool ok = false;
    const MemoryFile staging("meshpolish-output");
    if (staging.IsOpen()) {
        vcg::tri::io::PlyInfo saveInfo;
        saveInfo.mask = vcg::tri::io::Mask::IOM_VERTCOORD | vcg::tri::io::Mask::IOM_VERTCOLOR |
                        vcg::tri::io::Mask::IOM_VERTNORMAL;
        ok = vcg::tri::io::ExporterPLY<MyMesh>::Save(mesh, staging.Path().c_str(), true, saveInfo) == 0 &&
             CopyFile(staging.Fd(), out);
    }
    if (close(out) != 0) ok = false;
    return ok;
}
