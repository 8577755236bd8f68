#include "ply_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <vcg/complex/algorithms/update/bounding.h>
#include <wrap/io_trimesh/import_ply.h>

#include "memory_file.h"
#include "ply_check.h"

namespace {

// Reads the whole of the regular file at `path` through a single descriptor.
// Anything else is refused; opening without blocking turns a FIFO that has no
// writer away instead of waiting on it (regular files ignore the flag).
bool ReadInput(const std::string &path, std::vector<char> &data) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) data.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        data.insert(data.end(), buffer, buffer + n);
    }
    close(fd);
    return ok;
}

// Reads the file at `path` once, checks those bytes and puts them into
// `copy` for the importer, so that the importer reads exactly what was
// checked even if the file on disk is replaced or rewritten meanwhile.
bool ReadChecked(const std::string &path, const MemoryFile &copy, PlyMends &mends) {
    std::vector<char> data;
    return ReadInput(path, data) && CheckPly(data.data(), data.size(), mends) && copy.IsOpen() &&
           WriteAll(copy.Fd(), data.data(), data.size());
}

void ApplyMends(MyMesh &mesh, const PlyMends &mends) {
    const size_t n = mesh.vert.size();
    if (mends.positions.size() == 3 * n)
        for (size_t i = 0; i < n; ++i)
            mesh.vert[i].P() = vcg::Point3f(mends.positions[3 * i], mends.positions[3 * i + 1],
                                            mends.positions[3 * i + 2]);
    if (mends.colors.size() == 4 * n)
        for (size_t i = 0; i < n; ++i)
            mesh.vert[i].C() = vcg::Color4b(mends.colors[4 * i], mends.colors[4 * i + 1],
                                            mends.colors[4 * i + 2], mends.colors[4 * i + 3]);
    // Flags written by another VCGlib program are not ours to keep: every
    // element of the file is live.
    if (mends.clearVertexFlags)
        for (MyVertex &v : mesh.vert) v.Flags() = 0;
    if (mends.clearFaceFlags)
        for (MyFace &f : mesh.face) f.Flags() = 0;
    mesh.vn = 0;
    for (const MyVertex &v : mesh.vert)
        if (!v.IsD()) ++mesh.vn;
    mesh.fn = 0;
    for (const MyFace &f : mesh.face)
        if (!f.IsD()) ++mesh.fn;
    vcg::tri::UpdateBounding<MyMesh>::Box(mesh);
}

}  // namespace

bool LoadPly(MyMesh &mesh, const std::string &path) {
    PlyMends mends;
    const MemoryFile input("meshpolish-input");
    if (!ReadChecked(path, input, mends)) return false;
    vcg::tri::io::PlyInfo loadInfo;
    if (vcg::tri::io::ImporterPLY<MyMesh>::Open(mesh, input.Path().c_str(), loadInfo) != 0) return false;
    ApplyMends(mesh, mends);
    return true;
}
