#include "stages.h"
#include "progress.h"
#include "guarded_hole_fill.h"

#include <vcg/complex/algorithms/clean.h>
#include <vcg/complex/algorithms/update/bounding.h>
#include <vcg/complex/algorithms/update/flag.h>
#include <vcg/complex/algorithms/update/normal.h>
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
    // EarCuttingFill with MinimumWeightEar, step by step, its walks bounded:
    // beside non-manifold edges, or where a hole touches itself, they can
    // circle for ever.
    FillWalkableHoles(m, maxHoleSize, progressCallback);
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
