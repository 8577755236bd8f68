#include "ply_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include <vcg/complex/algorithms/update/bounding.h>
#include <wrap/io_trimesh/import_ply.h>

#include "byte_pipe.h"
#include "memory_bytes.h"
#include "ply_check.h"

namespace {

// The header arrives in reads of at most this many bytes.
constexpr size_t kHeaderStep = size_t(1) << 16;

// Reads `fd` to its end, the header in small steps and checked as it
// arrives: what cannot be PLY is refused at once, with little of it read.
bool ReadPly(int fd, MemoryBytes &input) {
    PlyStartCheck start;
    for (;;) {
        switch (start.Look(input.Data(), input.Size())) {
            case PlyStartCheck::Verdict::kRefused: return false;
            case PlyStartCheck::Verdict::kAccepted: return input.ReadRest(fd);
            case PlyStartCheck::Verdict::kUndecided: break;
        }
        // An input that ends inside its header is no PLY file.
        if (input.ReadSome(fd, kHeaderStep) <= 0) return false;
    }
}

// Reads whatever `path` names up to its end; only a directory is refused
// outright. A FIFO waits for its writer, as any reader would.
bool ReadInput(const std::string &path, MemoryBytes &input) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) && ReadPly(fd, input);
    close(fd);
    return ok;
}

void ApplyBlanks(MemoryBytes &input, const PlyMends &mends) {
    for (const PlyMends::Blank &b : mends.blanks) {
        char *at = input.Data() + b.offset;
        if (b.text) {
            std::memset(at, ' ', b.length);
            at[0] = '0';
        } else {
            std::memset(at, 0, b.length);
        }
    }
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
    // MyEdge holds no vertex references: the importer writes every edge's
    // ends through one shared placeholder, and the later passes would take
    // whatever vertex that names for a used one. The edges carry nothing
    // this program keeps.
    mesh.edge.clear();
    mesh.en = 0;
    mesh.vn = 0;
    for (const MyVertex &v : mesh.vert)
        if (!v.IsD()) ++mesh.vn;
    mesh.fn = 0;
    for (const MyFace &f : mesh.face)
        if (!f.IsD()) ++mesh.fn;
    vcg::tri::UpdateBounding<MyMesh>::Box(mesh);
}

// The input is read once and checked; the importer reads those very bytes
// from memory, so that it sees exactly what was checked even if the file is
// replaced or rewritten meanwhile.
bool Load(MyMesh &mesh, const std::string &path) {
    PlyMends mends;
    {
        MemoryBytes input;
        if (!ReadInput(path, input) || !CheckPly(input.Data(), input.Size(), mends)) return false;
        ApplyBlanks(input, mends);
        const PipeFeed feed(input.Data(), input.Size());
        vcg::tri::io::PlyInfo loadInfo;
        if (!feed.IsOpen() || vcg::tri::io::ImporterPLY<MyMesh>::Open(mesh, feed.Path().c_str(), loadInfo) != 0)
            return false;
    }
    ApplyMends(mesh, mends);
    return true;
}

}  // namespace

bool LoadPly(MyMesh &mesh, const std::string &path) {
    // Memory running out while loading is one more way the input cannot be
    // read.
    try {
        return Load(mesh, path);
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
}
