/*
 * Runs the requested number of uniform Laplacian passes, with no callback.
 */
#include "stages.h"

#include <vcg/complex/algorithms/smooth.h>

void SmoothVertices(MyMesh &m, int smoothingSteps) {
    vcg::tri::Smooth<MyMesh>::VertexCoordLaplacian(m, smoothingSteps, false, false, nullptr);
}
