#include "stages.h"

#include <vcg/complex/algorithms/clean.h>
#include <vcg/complex/algorithms/update/normal.h>

void Finish(MyMesh &m) {
    vcg::tri::Clean<MyMesh>::RemoveZeroAreaFace(m);
    vcg::tri::Clean<MyMesh>::RemoveDuplicateVertex(m);
    vcg::tri::Clean<MyMesh>::RemoveUnreferencedVertex(m);
    vcg::tri::Allocator<MyMesh>::CompactVertexVector(m);
    vcg::tri::Allocator<MyMesh>::CompactFaceVector(m);
}

// Smoothing, merging and decimation move vertices without touching the
// stored face normals, so those are recomputed from the final positions
// first: the written normals then describe the written surface.
void UpdateNormals(MyMesh &m) {
    vcg::tri::UpdateNormal<MyMesh>::PerFace(m);
    vcg::tri::UpdateNormal<MyMesh>::NormalizePerFace(m);
    vcg::tri::UpdateNormal<MyMesh>::PerVertexFromCurrentFaceNormal(m);
    vcg::tri::UpdateNormal<MyMesh>::NormalizePerVertex(m);
}
