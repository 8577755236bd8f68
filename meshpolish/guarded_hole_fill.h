// Hole filling that cannot circle for ever beside non-manifold edges.
#pragma once

#include <vcg/complex/algorithms/hole.h>

#include "mesh_types.h"

// Hole<MyMesh>::EarCuttingFill with MinimumWeightEar, selection ignored: the
// same reports through `cb` and the same faces wherever that ends, and an end
// everywhere. Its turns around border vertices can circle for ever beside a
// non-manifold edge or where a hole touches itself; here a turn is bounded by
// the faces at its vertex and a border walk by the border edges it has passed.
// A walk that does not come back to its start is neither reported nor
// filled; a hole that filling the ones before has broken is reported but not
// filled. Needs current face-face adjacency and border flags, and no face
// that names a vertex twice (CloseHoles deletes those first).
void FillWalkableHoles(MyMesh &m, int maxHoleSize, vcg::CallBackPos *cb);
