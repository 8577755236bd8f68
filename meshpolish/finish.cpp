#include "stages.h"

#include <vcg/complex/algorithms/clean.h>
#include <vcg/complex/algorithms/update/topology.h>

namespace {

// The passes before the compaction delete faces without updating the
// adjacency of their neighbours, and VCGlib's compaction remaps every
// adjacency pointer through the new positions, a deleted face's included
// (a pointer overflow). Nothing after this needs adjacency, so it goes.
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
