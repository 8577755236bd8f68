#include "walkable_holes.h"

#include <vcg/complex/algorithms/update/selection.h>

#include <vector>

namespace {

using Pos = vcg::face::Pos<MyFace>;

bool IsBorder(const MyFace &f, int j) { return f.cFFp(j) == &f; }

}  // namespace

bool SelectWalkableHoles(MyMesh &m) {
    // Vertices at a non-manifold edge: the walk must not turn around them.
    std::vector<char> unsafe(m.vert.size(), 0);
    bool nonManifold = false;
    size_t borderEdges = 0;
    for (MyFace &f : m.face) {
        if (f.IsD()) continue;
        for (int j = 0; j < 3; ++j) {
            if (IsBorder(f, j)) ++borderEdges;
            if (!vcg::face::IsManifold(f, j)) {
                unsafe[vcg::tri::Index(m, f.V0(j))] = unsafe[vcg::tri::Index(m, f.V1(j))] = 1;
                nonManifold = true;
            }
        }
    }
    if (!nonManifold) return false;

    // Walk every border loop the filler's way, stopping before any turn
    // around an unsafe vertex; loopOf holds per border half-edge the loop's
    // index, and safe whether that loop was walked all the way round.
    std::vector<int> loopOf(3 * m.face.size(), -1);
    std::vector<char> safe;
    for (MyFace &f : m.face) {
        if (f.IsD()) continue;
        for (int j = 0; j < 3; ++j) {
            if (!IsBorder(f, j) || loopOf[3 * vcg::tri::Index(m, &f) + j] >= 0) continue;
            const int loop = static_cast<int>(safe.size());
            bool closed = false;
            const Pos start(&f, j, f.V(j));
            Pos p = start;
            for (size_t steps = 0; steps <= borderEdges; ++steps) {
                loopOf[3 * vcg::tri::Index(m, p.F()) + p.E()] = loop;
                if (unsafe[vcg::tri::Index(m, p.V())]) break;
                p.NextB();
                if (p == start) {
                    closed = true;
                    break;
                }
            }
            safe.push_back(closed);
        }
    }

    vcg::tri::UpdateSelection<MyMesh>::FaceClear(m);
    for (MyFace &f : m.face) {
        if (f.IsD()) continue;
        bool border = false, walkable = true;
        for (int j = 0; j < 3; ++j) {
            if (!IsBorder(f, j)) continue;
            border = true;
            const int loop = loopOf[3 * vcg::tri::Index(m, &f) + j];
            walkable = walkable && loop >= 0 && safe[loop];
        }
        if (border && walkable) f.SetS();
    }
    return true;
}
