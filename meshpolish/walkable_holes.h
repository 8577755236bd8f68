// Which holes VCGlib's hole filler can walk around.
#pragma once

#include "mesh_types.h"

// The filler follows a hole's border by turning around each border vertex
// through the face-face adjacency, which ends only when every edge at that
// vertex joins at most two faces; next to a non-manifold edge it can circle
// forever. When the mesh has non-manifold edges, this selects the faces along
// the holes that touch none (and no other face) and returns true; otherwise
// it changes nothing and returns false. Needs current face-face adjacency.
bool SelectWalkableHoles(MyMesh &m);
