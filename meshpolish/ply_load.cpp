#include "ply_load.h"

#include <vcg/complex/algorithms/update/bounding.h>
#include <wrap/io_trimesh/import_ply.h>

#include "ply_check.h"

namespace {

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
    if (!CheckPly(path, mends)) return false;
    vcg::tri::io::PlyInfo loadInfo;
    if (vcg::tri::io::ImporterPLY<MyMesh>::Open(mesh, path.c_str(), loadInfo) != 0) return false;
    ApplyMends(mesh, mends);
    return true;
}
