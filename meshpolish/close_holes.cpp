#include "stages.h"

#include <vcg/complex/algorithms/clean.h>
#include <vcg/complex/algorithms/update/flag.h>
#include <vcg/complex/algorithms/update/topology.h>

#include "guarded_hole_fill.h"
#include "progress.h"

void CloseHoles(MyMesh &m, int maxHoleSize) {
    // The filler's border walk can circle for ever around a face that names
    // one vertex twice; such a face has no area and would go at the finish
    // anyway, so it goes now and the adjacency is rebuilt without it.
    if (vcg::tri::Clean<MyMesh>::RemoveDegenerateFace(m) > 0) {
        vcg::tri::UpdateTopology<MyMesh>::FaceFace(m);
        vcg::tri::UpdateFlags<MyMesh>::FaceBorderFromFF(m);
    }
    FillWalkableHoles(m, maxHoleSize, progressCallback);
    // The smoother reads the border flags of the closed surface.
    vcg::tri::UpdateFlags<MyMesh>::FaceBorderFromFF(m);
}
