#include "guarded_hole_fill.h"

#include <vcg/complex/algorithms/update/flag.h>

#include <vector>

namespace {

using Pos = vcg::face::Pos<MyFace>;
using Hole = vcg::tri::Hole<MyMesh>;

bool IsBorder(const MyFace &f, int j) { return f.cFFp(j) == &f; }

// Pos::NextB, giving up after `limit` steps around the vertex.
bool BoundedNextB(Pos &p, size_t limit) {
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
// that has not found a border edge after Limit() steps (twice the faces of
// the mesh: more states than any turn has) makes the ear unusable, or the
// closing end without new ears, instead of circling for ever. FillHoleEar
// finds these members by name on the ear type it is given.
class GuardedEar : public vcg::tri::MinimumWeightEar<MyMesh> {
public:
    using Base = vcg::tri::MinimumWeightEar<MyMesh>;
    using TE = vcg::tri::TrivialEar<MyMesh>;

    static size_t &Limit() {
        static size_t limit = 0;
        return limit;
    }

    GuardedEar() {}
    explicit GuardedEar(const Pos &ep) {
        e0 = ep;
        e1 = e0;
        usable_ = BoundedNextB(e1, Limit());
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
        } while (BoundedNextB(ip, Limit()) && ip != p);
        ip = p;
        do {
            if (!ip.V()->IsV())
                ip.V()->SetV();
            else
                ip.V()->SetUserBit(NonManifoldBit());
        } while (BoundedNextB(ip, Limit()) && ip != p);
        return holeSize;
    }

    bool Close(Pos &np0, Pos &np1, MyFace *f) override {
        if (e0.f == e1.f) return false;
        Pos ep = e0;  // the border edge before e0
        ep.FlipV();
        if (!BoundedNextB(ep, Limit())) return false;
        ep.FlipV();
        Pos en = e1;  // the border edge after e1
        if (!BoundedNextB(en, Limit())) return false;
        if (ep != en && !ManifoldAfterClose()) return false;

        f->V(0) = e0.VFlip();
        f->V(1) = e0.v;
        f->V(2) = e1.v;
        f->N() = vcg::TriangleNormal(*f).Normalize();
        vcg::face::FFAttachManifold(f, 0, e0.f, e0.z);
        vcg::face::FFAttachManifold(f, 1, e1.f, e1.z);
        vcg::face::FFSetBorder(f, 2);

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
            const bool found = BoundedNextB(ep, Limit());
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
        for (size_t k = 0; k < Limit(); ++k) {
            pp.FlipE();
            pp.FlipF();
            if (pp.VFlip() == otherV) return false;
            if (pp.IsBorder()) return true;
        }
        return false;
    }

    bool usable_ = true;
};

// Pos::NextB with bounds. A turn around vertex v passes through states (face, edge at v), two per face at v, and a walk along
// borders through states (border edge, direction); a turn or walk that takes
// more steps than there are states is repeating itself and never ends. The
// bounds are counted once; filling holes adds faces (which AddedFaces must
// be told of) but no border edge.
class BorderWalker {
public:
    explicit BorderWalker(MyMesh &m) : m_(m), corners_(m.vert.size(), 0) {
        for (const MyFace &f : m.face) {
            if (f.IsD()) continue;
            for (int j = 0; j < 3; ++j) {
                ++corners_[vcg::tri::Index(m, f.cV(j))];
                if (IsBorder(f, j)) ++borderEdges_;
            }
        }
    }

    void AddedFaces(size_t n) { added_ += n; }

    // Walks the border loop from `start` as the filler does, listing the
    // faces passed in `passed` and the steps taken in `steps`. True when the
    // walk comes back to `start`.
    bool WalkLoop(const Pos &start, std::vector<size_t> &passed, int &steps) const {
        Pos p = start;
        size_t n = 0;
        passed.clear();
        do {
            passed.push_back(vcg::tri::Index(m_, p.F()));
            if (++n > 2 * borderEdges_ || !Next(p)) return false;
        } while (p != start);
        steps = static_cast<int>(n);
        return true;
    }

private:
    // Pos::NextB: turn around p's vertex to the next border edge, then move
    // to that edge's other vertex.
    bool Next(Pos &p) const { return BoundedNextB(p, 2 * (corners_[vcg::tri::Index(m_, p.V())] + added_)); }

    MyMesh &m_;
    std::vector<size_t> corners_;  // live faces at each vertex
    size_t borderEdges_ = 0;
    size_t added_ = 0;
};

// Hole::GetInfo: every live face in order that no walk has passed yet starts
// a walk along its first border edge, and each walk that comes round is one
// hole, in the order found.
std::vector<Hole::Info> FindHoles(MyMesh &m, const BorderWalker &walker) {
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
            int size = 0;
            const bool walkable = walker.WalkLoop(start, passed, size);
            for (size_t i : passed) visited[i] = 1;
            vcg::Box3f unused;  // the filler does not read the hole's box
            if (walkable) holes.emplace_back(start, size, unused);
        }
    }
    return holes;
}

}  // namespace

void FillWalkableHoles(MyMesh &m, int maxHoleSize, vcg::CallBackPos *cb) {
    vcg::tri::UpdateFlags<MyMesh>::FaceClearV(m);
    BorderWalker walker(m);
    std::vector<Hole::Info> holes = FindHoles(m, walker);
    // Adding faces can move the face container; the holes' positions move
    // with it.
    std::vector<MyFace **> positions;
    for (Hole::Info &h : holes) positions.push_back(&h.p.f);

    std::vector<size_t> passed;
    for (size_t k = 0; k < holes.size(); ++k) {
        if (cb) (*cb)(static_cast<int>((k + 1) * 10 / holes.size()), "Closing Holes");
        if (holes[k].size >= maxHoleSize) continue;
        // Filling the holes before can have broken this one's border.
        int size = 0;
        if (!walker.WalkLoop(holes[k].p, passed, size)) continue;
        // The hole adds at most size - 2 faces.
        GuardedEar::Limit() = 2 * (m.face.size() + size);
        const size_t before = m.face.size();
        Hole::FillHoleEar<GuardedEar>(m, holes[k].p, positions);
        walker.AddedFaces(m.face.size() - before);
    }
}
