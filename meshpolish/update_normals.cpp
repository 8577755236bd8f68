#include "stages.h"

#include <vcg/complex/algorithms/update/normal.h>

// Smoothing, merging and decimation move vertices without touching the
// stored face normals, so those are recomputed from the final positions
// first: the written normals then describe the written surface.
void UpdateNormals(MyMesh &m) {
    vcg::tri::UpdateNormal<MyMesh>::PerFace(m);
    vcg::tri::UpdateNormal<MyMesh>::NormalizePerFace(m);
    vcg::tri::UpdateNormal<MyMesh>::PerVertexFromCurrentFaceNormal(m);
    vcg::tri::UpdateNormal<MyMesh>::NormalizePerVertex(m);
}
