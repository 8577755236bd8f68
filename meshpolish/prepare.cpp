/*
 * Builds face-face adjacency first, because the border flags that follow are derived from it, and
 * sets the normals in between.
 */
#include "stages.h"

#include <vcg/complex/algorithms/update/flag.h>
#include <vcg/complex/algorithms/update/normal.h>
#include <vcg/complex/algorithms/update/topology.h>

void Prepare(MyMesh &m) {
    vcg::tri::UpdateTopology<MyMesh>::FaceFace(m);
    vcg::tri::UpdateNormal<MyMesh>::PerVertexPerFace(m);
    vcg::tri::UpdateFlags<MyMesh>::FaceBorderFromFF(m);
}
