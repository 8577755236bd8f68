#include "stages.h"

#include <vcg/complex/algorithms/clean.h>
#include <vcg/complex/algorithms/update/bounding.h>

void RemoveSmallPieces(MyMesh &m, int maxFloaterRemovalSize) {
    // VCGlib's component walk takes the address of the first face even when
    // there is none; without faces there is no piece to remove anyway.
    if (!m.face.empty()) vcg::tri::Clean<MyMesh>::RemoveSmallConnectedComponentsSize(m, maxFloaterRemovalSize);
    vcg::tri::Clean<MyMesh>::RemoveUnreferencedVertex(m);
    vcg::tri::UpdateBounding<MyMesh>::Box(m);
}
