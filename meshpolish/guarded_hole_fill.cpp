#include "guarded_hole_fill.h"

#include <vcg/complex/algorithms/update/flag.h>

#include <unordered_set>
#include <vector>

namespace {

using Pos = vcg::face::Pos<MyFace>;
using Hole = vcg::tri::Hole<MyMesh>;

bool IsBorder(const MyFace &f, int j) { return f.cFFp(j) == &f; }

// How far a turn around a vertex can go. A turn around v passes through
// states (face at v, one of that face's two edges at v); one that has taken
// more steps than v has such states without reaching a border edge is
// repeating itself and never ends. The counts follow the faces that ear
// cutting adds, so each turn is bounded by what it can meet around its own
// vertex, not by the size of the mesh.
class TurnBounds {
public:
    explicit TurnBounds(MyMesh &m) : m_(m), faces_(m.vert.size(), 0) {
        for (const MyFace &f : m.face)
            if (!f.IsD()) Add(f);
    }

    size_t Limit(const MyVertex *v) const { return 2 * faces_[vcg::tri::Index(m_, v)]; }

    void Add(const MyFace &f) {
        for (int j = 0; j < 3; ++j) ++faces_[vcg::tri::Index(m_, f.cV(j))];
    }

private:
    MyMesh &m_;
    std::vector<size_t> faces_;  // live faces at each vertex
};

// Pos::NextB: turns around p's vertex to the next border edge and moves to
// that edge's other vertex; false, after as many steps as the turn has
// states, when it finds none.
bool BoundedNextB(Pos &p, const TurnBounds &bounds) {
    const size_t limit = bounds.Limit(p.V());
    for (size_t k = 0; k < limit; ++k) {
        p.FlipE();
        p.FlipF();
        if (p.IsBorder()) {
            p.FlipV();
            return true;
        }
    }
    return false;
}

// MinimumWeightEar with every turn around a vertex bounded: TrivialEar's
// constructor, Close and boundary marking step for step, except that a turn
// that finds no border edge makes the ear unusable, or the closing end
// without new ears, instead of circling for ever. FillHoleEar constructs
// ears from a Pos alone and finds these members by name, so the bounds are
// reached through Bounds(), set for the length of one fill.
class GuardedEar : public vcg::tri::MinimumWeightEar<MyMesh> {
public:
    using Base = vcg::tri::MinimumWeightEar<MyMesh>;
    using TE = vcg::tri::TrivialEar<MyMesh>;

    static TurnBounds *&Bounds() {
        static TurnBounds *bounds = nullptr;
        return bounds;
    }

    GuardedEar() {}
    explicit GuardedEar(const Pos &ep) {
        e0 = ep;
        e1 = e0;
        usable_ = BoundedNextB(e1, *Bounds());
        if (!usable_) {
            e1 = e0;
            n = MyMesh::CoordType(0, 0, 0);
            quality = angleRad = dihedralRad = aspectRatio = 0;
            return;
        }
        n = vcg::TriangleNormal<TE>(*this);
        TE::ComputeQuality();
        ComputeAngle();
        Base::ComputeQuality();
    }

    bool IsUpToDate() { return usable_ && TE::IsUpToDate(); }

    static int InitNonManifoldBitOnHoleBoundary(const Pos &p) {
        if (NonManifoldBit() == 0) NonManifoldBit() = MyVertex::NewBitFlag();
        int holeSize = 0;
        Pos ip = p;
        do {
            ip.V()->ClearUserBit(NonManifoldBit());
            ip.V()->ClearV();
            ++holeSize;
        } while (BoundedNextB(ip, *Bounds()) && ip != p);
        ip = p;
        do {
            if (!ip.V()->IsV())
                ip.V()->SetV();
            else
                ip.V()->SetUserBit(NonManifoldBit());
        } while (BoundedNextB(ip, *Bounds()) && ip != p);
        return holeSize;
    }

    bool Close(Pos &np0, Pos &np1, MyFace *f) override {
        TurnBounds &bounds = *Bounds();
        if (e0.f == e1.f) return false;
        Pos ep = e0;  // the border edge before e0
        ep.FlipV();
        if (!BoundedNextB(ep, bounds)) return false;
        ep.FlipV();
        Pos en = e1;  // the border edge after e1
        if (!BoundedNextB(en, bounds)) return false;
        if (ep != en && !ManifoldAfterClose()) return false;

        f->V(0) = e0.VFlip();
        f->V(1) = e0.v;
        f->V(2) = e1.v;
        f->N() = vcg::TriangleNormal(*f).Normalize();
        vcg::face::FFAttachManifold(f, 0, e0.f, e0.z);
        vcg::face::FFAttachManifold(f, 1, e1.f, e1.z);
        vcg::face::FFSetBorder(f, 2);
        bounds.Add(*f);

        if (ep == en) {  // the last triangle of the hole
            vcg::face::FFAttachManifold(f, 2, en.f, en.z);
            np0.SetNull();
            np1.SetNull();
        } else if (ep.v == en.v) {  // the hole touches itself at ep's vertex
            ep.v->ClearUserBit(NonManifoldBit());
            vcg::face::FFAttachManifold(f, 2, en.f, en.z);
            np0 = ep;
            np1.SetNull();
        } else if (ep.VFlip() == e1.v) {  // the hole touches itself at e1's vertex
            e1.v->ClearUserBit(NonManifoldBit());
            const Pos epold = ep;
            ep.FlipV();
            const bool found = BoundedNextB(ep, bounds);
            ep.FlipV();
            vcg::face::FFAttachManifold(f, 2, epold.f, epold.z);
            np0 = ep;
            if (!found) np0.SetNull();
            np1.SetNull();
        } else {
            np0 = ep;
            if (np0.v->IsUserBit(NonManifoldBit())) np0.SetNull();
            np1 = Pos(f, 2, e1.v);
            if (np1.v->IsUserBit(NonManifoldBit())) np1.SetNull();
        }
        return true;
    }

private:
    // TrivialEar::CheckManifoldAfterEarClose: the new edge must not exist
    // already; a turn that finds no border edge counts as failing.
    bool ManifoldAfterClose() const {
        Pos pp = e1;
        MyVertex *otherV = e0.VFlip();
        const size_t limit = Bounds()->Limit(pp.V());
        for (size_t k = 0; k < limit; ++k) {
            pp.FlipE();
            pp.FlipF();
            if (pp.VFlip() == otherV) return false;
            if (pp.IsBorder()) return true;
        }
        return false;
    }

    bool usable_ = true;
};

// Walks the border loop from `start` as the filler does (Pos::NextB after
// Pos::NextB), listing the faces passed in `passed`. Returns the number of
// border edges walked when the walk comes back to `start`, and 0 when a turn
// finds no border edge or the walk comes back to another border edge than
// the start: from there on it would go round that loop for ever.
int WalkLoop(MyMesh &m, const Pos &start, const TurnBounds &bounds, std::vector<size_t> &passed) {
    passed.clear();
    std::unordered_set<size_t> seen;
    Pos p = start;
    do {
        const size_t face = vcg::tri::Index(m, p.F());
        passed.push_back(face);
        // A border edge walked from one end or the other.
        const size_t state = 6 * face + 2 * p.E() + (p.V() == p.F()->V(p.E()) ? 0 : 1);
        if (!seen.insert(state).second || !BoundedNextB(p, bounds)) return 0;
    } while (p != start);
    return static_cast<int>(passed.size());
}

// Hole::GetInfo: every live face in order that no walk has passed yet starts
// a walk along its first border edge, and each walk that comes round is one
// hole, in the order found.
std::vector<Hole::Info> FindHoles(MyMesh &m, const TurnBounds &bounds) {
    std::vector<Hole::Info> holes;
    std::vector<char> visited(m.face.size(), 0);
    std::vector<size_t> passed;
    for (MyFace &f : m.face) {
        if (f.IsD()) continue;
        const size_t fi = vcg::tri::Index(m, &f);
        for (int j = 0; j < 3 && !visited[fi]; ++j) {
            if (!IsBorder(f, j)) continue;
            visited[fi] = 1;
            const Pos start(&f, j, f.V(j));
            const int size = WalkLoop(m, start, bounds, passed);
            for (size_t i : passed) visited[i] = 1;
            vcg::Box3f unused;  // the filler does not read the hole's box
            if (size > 0) holes.emplace_back(start, size, unused);
        }
    }
    return holes;
}

}  // namespace

void FillWalkableHoles(MyMesh &m, int maxHoleSize, vcg::CallBackPos *cb) {
    vcg::tri::UpdateFlags<MyMesh>::FaceClearV(m);
    TurnBounds bounds(m);
    std::vector<Hole::Info> holes = FindHoles(m, bounds);
    // Adding faces can move the face container; the holes' positions move
    // with it.
    std::vector<MyFace **> positions;
    for (Hole::Info &h : holes) positions.push_back(&h.p.f);

    std::vector<size_t> passed;
    GuardedEar::Bounds() = &bounds;
    for (size_t k = 0; k < holes.size(); ++k) {
        if (cb) (*cb)(static_cast<int>((k + 1) * 10 / holes.size()), "Closing Holes");
        if (holes[k].size >= maxHoleSize) continue;
        // Filling the holes before can have broken this one's border.
        if (WalkLoop(m, holes[k].p, bounds, passed) == 0) continue;
        Hole::FillHoleEar<GuardedEar>(m, holes[k].p, positions);
    }
    GuardedEar::Bounds() = nullptr;
}
