// Hole filling that cannot circle for ever beside non-manifold edges.
#pragma once

#include <vcg/complex/algorithms/hole.h>

#include "mesh_types.h"

// Hole<MyMesh>::EarCuttingFill with MinimumWeightEar, selection ignored,
// with the same results wherever that ends, and made to end everywhere. The
// one input it does not take, a face that names a vertex twice, CloseHoles
// deletes first; on such meshes the program's result therefore differs from
// EarCuttingFill's by design.
//
// The filler finds every hole by following its border (Pos::NextB), turning
// around each border vertex through the face-face adjacency to the next
// border edge, and walks the hole again before filling it; its ear cutting
// turns around the same vertices both ways. On a surface where every edge
// joins at most two faces and no hole touches itself these turns and walks
// end; beside a non-manifold edge, or where the ears close in around a
// vertex that a hole passes twice, one can circle for ever, and filling one
// hole can break the border of the next.
// This runs the filler's own steps (the search for holes, one report per
// hole through `cb`, FillHoleEar for every hole smaller than maxHoleSize),
// each turn and walk bounded by what it can meet: a turn around a vertex by
// the faces at that vertex, a walk along a border by the border edges it has
// already passed. A walk that does not come back to its start is left out of
// the search (neither reported nor filled), and a hole that can no longer be
// walked when its turn comes is reported but not filled. Needs current
// face-face adjacency and border flags, and no face that names a vertex
// twice.
void FillWalkableHoles(MyMesh &m, int maxHoleSize, vcg::CallBackPos *cb);
