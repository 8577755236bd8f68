// Hole filling beside non-manifold edges, against VCGlib's own filler:
// wherever Hole::EarCuttingFill ends, FillWalkableHoles reports the same
// holes and adds the same faces. Each filler runs in a child process with a
// time limit, since VCGlib's can circle for ever and a regression in ours
// must fail the test rather than stop the run.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "guarded_hole_fill.h"

#include <vcg/complex/algorithms/update/flag.h>
#include <vcg/complex/algorithms/update/normal.h>
#include <vcg/complex/algorithms/update/topology.h>

namespace {

using Triangle = std::array<int, 3>;

struct Soup {
    std::vector<vcg::Point3f> points;
    std::vector<Triangle> faces;
};

std::string g_reports;

bool Record(const int pos, const char *) {
    g_reports += std::to_string(pos) + " ";
    return true;
}

// The mesh as the pipeline has it before closing holes.
void Build(const Soup &soup, MyMesh &m) {
    auto v = vcg::tri::Allocator<MyMesh>::AddVertices(m, soup.points.size());
    for (const vcg::Point3f &p : soup.points) (v++)->P() = p;
    auto f = vcg::tri::Allocator<MyMesh>::AddFaces(m, soup.faces.size());
    for (const Triangle &t : soup.faces) {
        for (int j = 0; j < 3; ++j) f->V(j) = &m.vert[t[j]];
        ++f;
    }
    vcg::tri::UpdateTopology<MyMesh>::FaceFace(m);
    vcg::tri::UpdateNormal<MyMesh>::PerVertexPerFace(m);
    vcg::tri::UpdateFlags<MyMesh>::FaceBorderFromFF(m);
}

// The reports, then every live face: its vertices and the bits of its normal.
std::string Fill(const Soup &soup, int maxHoleSize, bool vcglib) {
    MyMesh m;
    Build(soup, m);
    g_reports.clear();
    if (vcglib)
        vcg::tri::Hole<MyMesh>::EarCuttingFill<vcg::tri::MinimumWeightEar<MyMesh>>(m, maxHoleSize, false, Record);
    else
        FillWalkableHoles(m, maxHoleSize, Record);
    std::string out = "reports " + g_reports + "\n";
    for (const MyFace &f : m.face) {
        if (f.IsD()) continue;
        for (int j = 0; j < 3; ++j) out += std::to_string(vcg::tri::Index(m, f.cV(j))) + " ";
        for (int j = 0; j < 3; ++j) {
            uint32_t bits;
            std::memcpy(&bits, &f.cN()[j], 4);
            out += std::to_string(bits) + " ";
        }
        out += "\n";
    }
    return out;
}

// What `work` returns, computed in a child process; nothing when the child
// takes longer than `seconds`, "crashed" when it dies.
std::optional<std::string> InChild(const std::function<std::string()> &work, int seconds) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string out = work();
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(1);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    pollfd reader{fds[0], POLLIN, 0};
    bool late = false;
    for (;;) {
        if (poll(&reader, 1, seconds * 1000) <= 0) {
            late = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (late) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (late) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "crashed";
    return out;
}

constexpr int kSeconds = 10;

// Both fillers on `soup`; expects the same result wherever VCGlib's ends.
// Returns whether it ended.
bool ExpectSameAsVCGlib(const Soup &soup, int maxHoleSize) {
    const std::optional<std::string> ours = InChild([&] { return Fill(soup, maxHoleSize, false); }, kSeconds);
    EXPECT_TRUE(ours.has_value()) << "FillWalkableHoles took longer than " << kSeconds << " s";
    const std::optional<std::string> theirs = InChild([&] { return Fill(soup, maxHoleSize, true); }, kSeconds);
    if (theirs) {
        EXPECT_EQ(ours.value_or(""), *theirs);
    }
    return theirs.has_value();
}

// A disc of six triangles around vertex 0, with one more triangle on the
// spoke from 0 to rim vertex `spoke` (1..6), so that the spoke joins three
// faces. The hole is the disc's rim of six edges.
Soup FanWithExtraTriangle(int spoke, bool flipped) {
    Soup s;
    s.points.push_back({0, 0, 0});
    for (int i = 0; i < 6; ++i)
        s.points.push_back({static_cast<float>(std::cos(i * M_PI / 3)), static_cast<float>(std::sin(i * M_PI / 3)), 0});
    s.points.push_back(s.points[spoke] * 0.5f + vcg::Point3f(0, 0, 0.7f));
    for (int i = 1; i <= 6; ++i) s.faces.push_back({0, i, i % 6 + 1});
    s.faces.push_back(flipped ? Triangle{spoke, 0, 7} : Triangle{0, spoke, 7});
    return s;
}

// A unit icosphere with outward faces.
Soup Icosphere(int subdivisions) {
    const double t = (1 + std::sqrt(5.0)) / 2;
    std::vector<vcg::Point3d> p = {{-1, t, 0}, {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                   {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    for (vcg::Point3d &x : p) x.Normalize();
    std::vector<Triangle> f = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                               {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                               {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                               {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (int s = 0; s < subdivisions; ++s) {
        std::map<std::pair<int, int>, int> middles;
        auto middle = [&](int a, int b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = middles.find(key);
            if (it != middles.end()) return it->second;
            vcg::Point3d m = p[a] + p[b];
            p.push_back(m.Normalize());
            return middles[key] = static_cast<int>(p.size()) - 1;
        };
        std::vector<Triangle> next;
        for (const Triangle &x : f) {
            const int ab = middle(x[0], x[1]), bc = middle(x[1], x[2]), ca = middle(x[2], x[0]);
            next.insert(next.end(), {{x[0], ab, ca}, {x[1], bc, ab}, {x[2], ca, bc}, {ab, bc, ca}});
        }
        f = next;
    }
    Soup soup;
    for (const vcg::Point3d &x : p) soup.points.push_back(vcg::Point3f(x[0], x[1], x[2]));
    soup.faces = f;
    return soup;
}

// An icosphere without the five faces around vertex 0 (a five-edge hole),
// with the rim vertices and the directed edges that start at them.
struct HoledSphere {
    Soup soup;
    std::set<std::pair<int, int>> rimEdges;
};

HoledSphere SphereWithFiveEdgeHole(int subdivisions) {
    HoledSphere h;
    const Soup full = Icosphere(subdivisions);
    h.soup.points = full.points;
    std::set<int> rim;
    for (const Triangle &t : full.faces) {
        if (t[0] == 0 || t[1] == 0 || t[2] == 0)
            for (int v : t) rim.insert(v);
        else
            h.soup.faces.push_back(t);
    }
    rim.erase(0);
    for (const Triangle &t : h.soup.faces)
        for (int j = 0; j < 3; ++j) {
            const int a = t[j], b = t[(j + 1) % 3];
            if (rim.count(a)) h.rimEdges.insert({a, b});
            if (rim.count(b)) h.rimEdges.insert({b, a});
        }
    return h;
}

// One more triangle on the edge from a to b, its third corner new, lifted
// off the surface by `lift` (outward when positive).
Soup WithExtraTriangle(Soup s, int a, int b, bool flipped, float lift) {
    s.points.push_back((s.points[a] + s.points[b]) * (0.5f * (1 + lift)));
    const int c = static_cast<int>(s.points.size()) - 1;
    s.faces.push_back(flipped ? Triangle{b, a, c} : Triangle{a, b, c});
    return s;
}

TEST(FillWalkableHoles, ClosesTheFanBesideItsNonManifoldSpoke) {
    // 8 vertices, 7 faces: one hole of six edges, reported once and closed
    // with four triangles.
    const Soup fan = FanWithExtraTriangle(5, false);
    ASSERT_TRUE(ExpectSameAsVCGlib(fan, 30));
    const std::string ours = Fill(fan, 30, false);
    EXPECT_EQ(ours.substr(0, ours.find('\n')), "reports 10 ");
    EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 1 + 7 + 4);
}

TEST(FillWalkableHoles, ClosesASphereHoleBesideAnEdgeFromItsRim) {
    const HoledSphere sphere = SphereWithFiveEdgeHole(1);
    const Soup soup = WithExtraTriangle(sphere.soup, 12, 11, false, 0.3f);
    ASSERT_TRUE(ExpectSameAsVCGlib(soup, 30));
    const std::string ours = Fill(soup, 30, false);
    EXPECT_EQ(ours.substr(0, ours.find('\n')), "reports 10 ");
    EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 1 + static_cast<long>(soup.faces.size()) + 3);
}

// Every placement of the extra triangle: each spoke of the fan; each edge
// from a rim vertex of the holed sphere, both windings, lifted out and in.
TEST(FillWalkableHoles, MatchesVCGlibBesideEveryExtraTriangle) {
    int ended = 0, cases = 0;
    for (int spoke = 1; spoke <= 6; ++spoke)
        for (bool flipped : {false, true}) {
            SCOPED_TRACE("fan, spoke " + std::to_string(spoke) + (flipped ? ", flipped" : ""));
            ++cases;
            ended += ExpectSameAsVCGlib(FanWithExtraTriangle(spoke, flipped), 30);
        }
    for (int subdivisions : {1, 2}) {
        const HoledSphere sphere = SphereWithFiveEdgeHole(subdivisions);
        for (const auto &[a, b] : sphere.rimEdges)
            for (bool flipped : {false, true})
                for (float lift : {0.3f, -0.3f}) {
                    SCOPED_TRACE("sphere " + std::to_string(subdivisions) + ", edge " + std::to_string(a) + "-" +
                                 std::to_string(b) + (flipped ? ", flipped" : "") + ", lift " + std::to_string(lift));
                    ++cases;
                    ended += ExpectSameAsVCGlib(WithExtraTriangle(sphere.soup, a, b, flipped, lift), 30);
                }
    }
    // The comparison means something only where VCGlib's filler ends.
    EXPECT_GT(ended, cases / 2);
}

}  // namespace
