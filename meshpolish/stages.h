// The processing stages of the pipeline, in the order it runs them, each a
// short run of VCGlib calls in the source file named after it
// (CloseHoles in close_holes.cpp).
#pragma once

#include "mesh_types.h"

// Face-face adjacency, face and vertex normals and border flags, which hole
// filling, piece removal and smoothing rely on. Removes nothing.
void Prepare(MyMesh &m);

// Fills every hole of fewer than maxHoleSize border edges by minimum-weight
// ear cutting, reporting each hole through progressCallback: the result of
// VCGlib's EarCuttingFill wherever that ends, except that faces naming a
// vertex twice (beside which VCGlib's filler often circles for ever) are
// deleted first, which changes the result on such meshes by design.
void CloseHoles(MyMesh &m, int maxHoleSize);

// Deletes connected pieces of fewer than maxFloaterRemovalSize faces and
// every vertex no face uses.
void RemoveSmallPieces(MyMesh &m, int maxFloaterRemovalSize);

// Uniform Laplacian smoothing, borders averaged along themselves.
void SmoothVertices(MyMesh &m, int smoothingSteps);

// Quadric edge-collapse decimation to `reduction` of the current face count.
void Decimate(MyMesh &m, float reduction);

// Zero-area faces, duplicate and unused vertices out, containers compacted.
// Leaves no face-face or vertex-face adjacency.
void Finish(MyMesh &m);

// Unit vertex normals from the final surface.
void UpdateNormals(MyMesh &m);
