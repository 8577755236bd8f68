#include "stages.h"

#include <vcg/complex/algorithms/clean.h>
#include <vcg/complex/algorithms/update/topology.h>

namespace {

// VCGlib's compaction remaps every adjacency pointer, also those to faces the
// passes before it deleted (a pointer overflow). Nothing after the finish
// needs adjacency, so it goes.
void ClearAdjacency(MyMesh &m) {
    vcg::tri::UpdateTopology<MyMesh>::ClearFaceFace(m);
    for (MyVertex &v : m.vert) {
        v.VFp() = nullptr;
        v.VFi() = -1;
    }
    for (MyFace &f : m.face)
        for (int j = 0; j < 3; ++j) {
            f.VFp(j) = nullptr;
            f.VFi(j) = -1;
        }
}

}  // namespace

void Finish(MyMesh &m) {
    vcg::tri::Clean<MyMesh>::RemoveZeroAreaFace(m);
    vcg::tri::Clean<MyMesh>::RemoveDuplicateVertex(m);
    vcg::tri::Clean<MyMesh>::RemoveUnreferencedVertex(m);
    ClearAdjacency(m);
    vcg::tri::Allocator<MyMesh>::CompactVertexVector(m);
    vcg::tri::Allocator<MyMesh>::CompactFaceVector(m);
}
