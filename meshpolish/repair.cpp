#include "stages.h"
#include "progress.h"
#include "walkable_holes.h"

#include <vcg/complex/algorithms/clean.h>
#include <vcg/complex/algorithms/hole.h>
#include <vcg/complex/algorithms/update/bounding.h>
#include <vcg/complex/algorithms/update/flag.h>
#include <vcg/complex/algorithms/update/normal.h>
#include <vcg/complex/algorithms/update/selection.h>
#include <vcg/complex/algorithms/update/topology.h>

void Prepare(MyMesh &m) {
    vcg::tri::UpdateTopology<MyMesh>::FaceFace(m);
    vcg::tri::UpdateNormal<MyMesh>::PerVertexPerFace(m);
    vcg::tri::UpdateFlags<MyMesh>::FaceBorderFromFF(m);
}

void CloseHoles(MyMesh &m, int maxHoleSize) {
    // The filler's border walk can circle forever around a face that names
    // one vertex twice. Such a face has no area and the zero-area pass drops
    // it later anyway; here it goes before the holes are walked, and the
    // adjacency and border flags are rebuilt without it.
    if (vcg::tri::Clean<MyMesh>::RemoveDegenerateFace(m) > 0) {
        vcg::tri::UpdateTopology<MyMesh>::FaceFace(m);
        vcg::tri::UpdateFlags<MyMesh>::FaceBorderFromFF(m);
    }
    // Around non-manifold edges only the holes the filler can walk are
    // offered to it, as a selection.
    const bool selectedOnly = SelectWalkableHoles(m);
    vcg::tri::Hole<MyMesh>::EarCuttingFill<vcg::tri::MinimumWeightEar<MyMesh>>(m, maxHoleSize, selectedOnly,
                                                                                progressCallback);
    if (selectedOnly) vcg::tri::UpdateSelection<MyMesh>::FaceClear(m);
    // The smoother reads the border flags of the closed surface.
    vcg::tri::UpdateFlags<MyMesh>::FaceBorderFromFF(m);
}

void RemoveSmallPieces(MyMesh &m, int maxFloaterRemovalSize) {
    // VCGlib's component walk takes the address of the first face even when
    // there is none; without faces there is no piece to remove anyway.
    if (!m.face.empty()) vcg::tri::Clean<MyMesh>::RemoveSmallConnectedComponentsSize(m, maxFloaterRemovalSize);
    vcg::tri::Clean<MyMesh>::RemoveUnreferencedVertex(m);
    vcg::tri::UpdateBounding<MyMesh>::Box(m);
}
