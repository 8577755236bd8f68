#include "stages.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <ctime>
#include <cstdio>

#include <vcg/complex/algorithms/clean.h>
#include <vcg/complex/algorithms/update/bounding.h>

namespace {

// fn x reduction truncated toward zero; a product below the int range (a
// large negative percentage) saturates, which decimates just as far.
int TargetFaceCount(int fn, float reduction) {
    const float target = static_cast<float>(fn) * reduction;
    return target <= static_cast<float>(INT_MIN) ? INT_MIN : static_cast<int>(target);
}

// VCGlib's DoOptimization trims out-of-date candidates once the heap grows
// past HeapSimplexRatio x fn, then pops without checking that any is left:
// late in a deep decimation (few faces, stale heap) the trim can empty the
// heap and the pop reads before its start. The same loop, with that check.
class Optimizer : public vcg::LocalOptimization<MyMesh> {
public:
    using vcg::LocalOptimization<MyMesh>::LocalOptimization;

    bool DoOptimization() {
        start = clock();
        nPerformedOps = 0;
        while (!GoalReached() && !h.empty()) {
            if (h.size() > m.SimplexNumber() * HeapSimplexRatio) {
                ClearHeap();
                if (h.empty()) break;
            }
            std::pop_heap(h.begin(), h.end());
            LocModType *locMod = h.back().locModPtr;
            currMetric = h.back().pri;
            h.pop_back();
            if (locMod->IsUpToDate() && locMod->IsFeasible(pp)) {
                nPerformedOps++;
                locMod->Execute(m, pp);
                locMod->UpdateHeap(h, pp);
            }
            delete locMod;
        }
        return !h.empty();
    }
};

void SetParameters(vcg::tri::TriEdgeCollapseQuadricParameter &p) {
    p.BoundaryQuadricWeight = 1.0;
    p.FastPreserveBoundary = false;
    p.AreaCheck = false;
    p.HardQualityCheck = false;
    p.HardQualityThr = 0.1;
    p.HardNormalCheck = false;
    p.NormalCheck = false;
    p.NormalThrRad = M_PI / 2.0;
    p.CosineThr = 0.0;  // Init derives it from NormalThrRad
    p.OptimalPlacement = true;
    p.SVDPlacement = false;
    p.PreserveTopology = false;
    p.PreserveBoundary = false;
    p.QuadricEpsilon = 1e-15;
    p.QualityCheck = true;
    p.QualityThr = 0.3;
    p.QualityQuadric = false;
    p.QualityQuadricWeight = 0.5;
    p.QualityWeight = false;
    p.QualityWeightFactor = 100.0;
    p.ScaleFactor = 1.0;  // Init rescales it to the bounding box
    p.ScaleIndependent = true;
    p.UseArea = true;
    p.UseVertexWeight = false;
}

}  // namespace

void Decimate(MyMesh &m, float reduction) {
    // The target is a share of the faces as they stand before duplicate
    // vertices are merged.
    const int targetFaceCount = TargetFaceCount(m.fn, reduction);
    vcg::tri::TriEdgeCollapseQuadricParameter params;
    SetParameters(params);

    vcg::tri::Clean<MyMesh>::RemoveDuplicateVertex(m);
    vcg::tri::Clean<MyMesh>::RemoveUnreferencedVertex(m);
    vcg::tri::UpdateBounding<MyMesh>::Box(m);

    Optimizer session(m, &params);
    session.Init<MyTriEdgeCollapse>();
    session.SetTargetSimplices(targetFaceCount);
    session.SetTimeBudget(2.0f);
    // Each call works for the time budget, so a long decimation reports the
    // face count at that rhythm.
    bool more = session.DoOptimization();
    while (more && m.fn > targetFaceCount && session.currMetric < FLT_MAX) {
        std::printf("Reducing %7i \r", m.fn);
        more = session.DoOptimization();
    }
}
