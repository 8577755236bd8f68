#include "ply_check.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <climits>
#include <limits>
#include <cstdlib>

#include "ply_header.h"
#include "ply_values.h"

using namespace ply_format;

namespace {

// Polygons are kept to what the importer's one-byte vertex count can hold.
constexpr long long kMaxPolygon = 255;
// Fixed buffers of the importer: per-face colour list, range-grid cell.
constexpr long long kMaxFaceColors = 32;
constexpr long long kMaxRangeCell = 5;
// The importer skips an unread binary list through a buffer of this size.
constexpr long long kSkipBuffer = 512;

// What a property means to the import.
enum class Role {
    kOther,
    kPosition,     // x, y, z (slot 0..2)
    kColor,        // red/green/blue/alpha or their diffuse_ forms (slot 0..3)
    kIntensity,
    kFaceIndices,
    kFaceColors,   // the per-corner colour list the importer stores
    kEdgeVertex,
    kStrip,
    kRangeCell,
};

struct PropertyPlan {
    Role role = Role::kOther;
    int slot = 0;
};

struct ElementPlan {
    std::vector<PropertyPlan> properties;
};

// The index-list layouts the importer tries on the face element, in its
// order; the first one present is the one it reads.
struct IndexLayout {
    const char *name;
    Type countType;
    Type type;
};
const IndexLayout kFaceIndexLayouts[] = {
    {"vertex_indices", kUChar, kInt},  {"vertex_index", kUChar, kInt},
    {"vertex_index", kChar, kInt},     {"vertex_index", kInt, kInt},
    {"vertex_indices", kChar, kInt},   {"vertex_indices", kInt, kInt},
    {"vertex_indices", kUChar, kUInt}, {"vertex_indices", kChar, kUInt},
    {"vertex_indices", kInt, kUInt},   {"vertex_indices", kUShort, kUInt},
    {"vertex_indices", kChar, kShort}, {"vertex_indices", kUChar, kShort},
    {"vertex_indices", kInt, kShort},
};

bool IsList(const Property *p, Type countType, Type type) {
    return p && p->isList && p->countType == countType && p->type == type;
}

bool IsScalar(const Property *p, Type type) { return p && !p->isList && p->type == type; }

// In binary files the importer reads a list's item count with its declared
// type only for int items stored as int; every other list count is read as
// a single byte.
bool BinaryCountReadable(const Property &p, bool stored) {
    if (stored && p.type == kInt && p.countType != kUShort) return true;
    return kTypeSize[p.countType] == 1;
}

int ChannelSlot(const std::string &name, const char *prefix) {
    static const char *const kChannels[4] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i)
        if (name == std::string(prefix) + kChannels[i]) return i;
    return -1;
}

// A coordinate as the importer stores it, with magnitudes beyond the float
// range going to infinity rather than through an undefined conversion.
float ToFloat(double v) {
    if (v > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (v < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// 0..255 from an integer channel, 0..1 scaled the importer's way from a
// floating one; NaN gives 0.
unsigned char ColorByte(double v, Type type) {
    if (type == kFloat || type == kDouble) {
        float f = static_cast<float>(std::min(std::max(v, 0.0), 1.0));
        if (!(f >= 0.0f)) f = 0.0f;
        return static_cast<unsigned char>(f * 255.0f);
    }
    return static_cast<unsigned char>(std::min(std::max(v, 0.0), 255.0));
}

// The importer's reading of the range-grid size: atoi of the comment text
// after "num_cols " / "num_rows ", the last such comment winning.
bool RangeGridSize(const Header &h, long long &cells) {
    long long cols = 0, rows = 0;
    for (const std::string &c : h.comments) {
        for (long long *target : {&cols, &rows}) {
            const std::string key = target == &cols ? "num_cols" : "num_rows";
            if (c.compare(0, key.size(), key) == 0)
                *target = c.size() > key.size() ? std::strtol(c.c_str() + key.size() + 1, nullptr, 10) : 0;
        }
    }
    if (cols < 0 || rows < 0 || cols > INT_MAX || rows > INT_MAX) return false;
    cells = cols * rows;
    return cells <= INT_MAX;
}

// The importer expands "TextureFile" comments into a 255-byte buffer and
// replaces "<this>" through unchecked copies; only short plain names are safe.
bool TextureCommentsSafe(const Header &h) {
    const std::string key = "TextureFile";
    for (const std::string &c : h.comments) {
        if (c.compare(0, key.size(), key) != 0) continue;
        std::string clean;
        for (size_t i = key.size() + 1; i < c.size(); ++i)
            if (c[i] > 32 && c[i] < 125) clean.push_back(c[i]);
        if (clean.size() >= 200 || clean.find('<') != std::string::npos) return false;
    }
    return true;
}

class Checker {
public:
    Checker(const Header &h, PlyMends &mends) : h_(h), mends_(mends), bodyOffset_(h.bodyOffset) {}

    bool Plan();
    bool Walk(ValueReader &reader);

private:
    bool PlanVertex(int e);
    bool PlanFaces();
    bool ReadRecord(ValueReader &reader, size_t e);
    bool ReadList(ValueReader &reader, const Property &p, const PropertyPlan &plan);

    const Header &h_;
    PlyMends &mends_;
    size_t bodyOffset_;
    std::vector<ElementPlan> plans_;
    bool binary_ = false;
    int vertexElement_ = -1;
    long long vertexCount_ = 0;
    long long triangles_ = 0;
    bool decodePositions_ = false;
    bool decodeColors_ = false;
    int colorSet_ = -1;  // 0: red.., 1: diffuse_red.., 2: intensity
    std::vector<int> strip_;
};

bool Checker::Plan() {
    binary_ = h_.format != Format::kAscii;
    plans_.resize(h_.elements.size());
    for (size_t e = 0; e < h_.elements.size(); ++e)
        plans_[e].properties.resize(h_.elements[e].properties.size());

    const int vertex = h_.IndexOf("vertex");
    if (vertex < 0 || !PlanVertex(vertex)) return false;
    if (!PlanFaces()) return false;

    const int edge = h_.IndexOf("edge");
    if (edge >= 0 && h_.elements[edge].count > 0) {
        const Element &el = h_.elements[edge];
        if (edge < vertex || !IsScalar(el.Find("vertex1"), kInt) || !IsScalar(el.Find("vertex2"), kInt))
            return false;
        for (size_t i = 0; i < el.properties.size(); ++i)
            if (el.properties[i].name == "vertex1" || el.properties[i].name == "vertex2")
                plans_[edge].properties[i].role = Role::kEdgeVertex;
    }

    // Unread binary lists must be skippable by the importer.
    for (size_t e = 0; e < h_.elements.size(); ++e)
        for (size_t i = 0; i < h_.elements[e].properties.size(); ++i) {
            const Property &p = h_.elements[e].properties[i];
            const bool stored = plans_[e].properties[i].role != Role::kOther;
            if (binary_ && p.isList && !BinaryCountReadable(p, stored)) return false;
        }
    return TextureCommentsSafe(h_);
}

bool Checker::PlanVertex(int v) {
    const Element &el = h_.elements[v];
    vertexElement_ = v;
    vertexCount_ = el.count;
    for (const char *axis : {"x", "y", "z"}) {
        const Property *p = el.Find(axis);
        if (!IsScalar(p, kFloat) && !IsScalar(p, kDouble)) return false;
        if (p->type == kDouble && h_.format == Format::kBinaryBigEndian) decodePositions_ = true;
    }
    auto hasAny = [&](const char *prefix) {
        for (int i = 0; i < 3; ++i)
            for (const Property &p : el.properties)
                if (!p.isList && ChannelSlot(p.name, prefix) == i) return true;
        return false;
    };
    if (hasAny(""))
        colorSet_ = 0;
    else if (hasAny("diffuse_"))
        colorSet_ = 1;
    else if (el.Find("intensity") && !el.Find("intensity")->isList)
        colorSet_ = 2;
    decodeColors_ = colorSet_ >= 0;
    if (IsScalar(el.Find("flags"), kInt)) mends_.clearVertexFlags = true;

    for (size_t i = 0; i < el.properties.size(); ++i) {
        const Property &p = el.properties[i];
        PropertyPlan &plan = plans_[v].properties[i];
        if (p.isList) continue;
        if (p.name == "x" || p.name == "y" || p.name == "z") {
            plan = {Role::kPosition, p.name[0] - 'x'};
        } else if (colorSet_ == 0 && ChannelSlot(p.name, "") >= 0) {
            plan = {Role::kColor, ChannelSlot(p.name, "")};
        } else if (colorSet_ == 1 && ChannelSlot(p.name, "diffuse_") >= 0) {
            plan = {Role::kColor, ChannelSlot(p.name, "diffuse_")};
        } else if (colorSet_ == 2 && p.name == "intensity") {
            plan = {Role::kIntensity, 0};
        }
    }
    return true;
}

bool Checker::PlanFaces() {
    const int vertex = h_.IndexOf("vertex");
    const int face = h_.IndexOf("face");
    const Element *faces = face >= 0 ? &h_.elements[face] : nullptr;

    const Property *indices = nullptr;
    if (faces) {
        for (const IndexLayout &l : kFaceIndexLayouts) {
            const Property *p = faces->Find(l.name);
            if (IsList(p, l.countType, l.type)) {
                indices = p;
                break;
            }
        }
        if (faces->count > 0 && (!indices || face < vertex)) return false;
        if (IsScalar(faces->Find("flags"), kInt)) mends_.clearFaceFlags = true;
        for (size_t i = 0; i < faces->properties.size(); ++i) {
            const Property &p = faces->properties[i];
            if (&p == indices)
                plans_[face].properties[i].role = Role::kFaceIndices;
            else if (IsList(&p, kUChar, kFloat) && p.name == "color")
                plans_[face].properties[i].role = Role::kFaceColors;
        }
    }

    // Without a face index list the importer falls back to Stanford triangle
    // strips, then to range grids; a face element with a double quality or
    // normal stops that search.
    bool searchOn = !indices;
    if (searchOn && faces)
        for (const char *n : {"quality", "nx", "ny", "nz"})
            if (IsScalar(faces->Find(n), kDouble)) searchOn = false;

    const int strips = h_.IndexOf("tristrips");
    bool stripsRead = false;
    if (strips >= 0) {
        const Element &el = h_.elements[strips];
        stripsRead = searchOn && IsList(el.Find("vertex_indices"), kInt, kInt);
        if (el.count > 0 && (!stripsRead || strips < vertex)) return false;
        for (size_t i = 0; i < el.properties.size(); ++i)
            if (stripsRead && el.properties[i].name == "vertex_indices")
                plans_[strips].properties[i].role = Role::kStrip;
    }

    const int range = h_.IndexOf("range_grid");
    if (range >= 0) {
        const Element &el = h_.elements[range];
        const bool read = searchOn && !stripsRead && IsList(el.Find("vertex_indices"), kUChar, kInt);
        // The importer reads num_cols x num_rows cells, whatever the count.
        long long cells = 0;
        if (!RangeGridSize(h_, cells) || cells != el.count) return false;
        if (el.count > 0 && (!read || range < vertex)) return false;
        for (size_t i = 0; i < el.properties.size(); ++i)
            if (read && el.properties[i].name == "vertex_indices")
                plans_[range].properties[i].role = Role::kRangeCell;
    }
    return true;
}

bool Checker::Walk(ValueReader &reader) {
    for (size_t e = 0; e < h_.elements.size(); ++e) {
        const Element &el = h_.elements[e];
        // Records without properties take no bytes: there is nothing to
        // read, and the importer is told there are none.
        if (el.properties.empty()) {
            if (el.count > 0) mends_.blanks.push_back({el.countOffset, el.countLength, true});
            continue;
        }
        for (long long r = 0; r < el.count; ++r)
            if (!ReadRecord(reader, e)) return false;
    }
    // Whatever follows the last element (padding, a line end, an end-of-file
    // mark) is not part of the mesh.
    return triangles_ <= INT_MAX;
}

bool Checker::ReadRecord(ValueReader &reader, size_t e) {
    const Element &el = h_.elements[e];
    const bool isVertex = static_cast<int>(e) == vertexElement_;
    float position[3] = {0, 0, 0};
    unsigned char color[4] = {0, 0, 0, 255};
    if (colorSet_ < 0) color[0] = color[1] = color[2] = 255;

    for (size_t i = 0; i < el.properties.size(); ++i) {
        const Property &p = el.properties[i];
        const PropertyPlan &plan = plans_[e].properties[i];
        if (p.isList) {
            if (!ReadList(reader, p, plan)) return false;
            continue;
        }
        double v;
        if (!reader.Read(p.type, v)) return false;
        const bool colorValue = plan.role == Role::kColor || plan.role == Role::kIntensity;
        if (colorValue && !std::isfinite(v))
            mends_.blanks.push_back({bodyOffset_ + reader.LastOffset(), reader.LastLength(), !binary_});
        switch (plan.role) {
            case Role::kPosition: position[plan.slot] = ToFloat(v); break;
            case Role::kColor: color[plan.slot] = ColorByte(v, p.type); break;
            case Role::kIntensity: color[0] = color[1] = color[2] = ColorByte(v, p.type); break;
            case Role::kEdgeVertex:
                if (v < 0 || v >= vertexCount_) return false;
                break;
            default: break;
        }
    }
    if (isVertex && decodePositions_) mends_.positions.insert(mends_.positions.end(), position, position + 3);
    if (isVertex && decodeColors_) mends_.colors.insert(mends_.colors.end(), color, color + 4);
    return true;
}

bool Checker::ReadList(ValueReader &reader, const Property &p, const PropertyPlan &plan) {
    double countValue;
    if (!reader.Read(p.countType, countValue) || countValue < 0) return false;
    const long long n = static_cast<long long>(countValue);
    switch (plan.role) {
        case Role::kFaceIndices:
            if (n < 3 || n > kMaxPolygon) return false;
            for (long long k = 0; k < n; ++k) {
                double index;
                if (!reader.Read(p.type, index) || index < 0 || index >= vertexCount_) return false;
            }
            triangles_ += n - 2;
            return true;
        case Role::kFaceColors:
            return n <= kMaxFaceColors && reader.Skip(p.type, n);
        case Role::kRangeCell:
            if (n > kMaxRangeCell) return false;
            for (long long k = 0; k < n; ++k) {
                double index;
                if (!reader.Read(p.type, index)) return false;
                if (k == 0 && (index < 0 || index >= vertexCount_)) return false;
            }
            triangles_ += 2;
            return true;
        case Role::kStrip: {
            // Replays the importer's walk over the strip: every index it
            // turns into a triangle corner must name a vertex.
            strip_.clear();
            for (long long k = 0; k < n; ++k) {
                double index;
                if (!reader.Read(p.type, index)) return false;
                strip_.push_back(static_cast<int>(index));
            }
            auto valid = [&](int v) { return v >= 0 && v < vertexCount_; };
            for (long long k = 0; k + 2 < n; ++k) {
                if (!valid(strip_[k])) return false;
                if (strip_[k + 2] == -1) {
                    k += 2;
                    continue;
                }
                if (!valid(strip_[k + 1]) || !valid(strip_[k + 2])) return false;
                ++triangles_;
            }
            return true;
        }
        default:
            if (binary_ && (n == 0 || n * kTypeSize[p.type] > kSkipBuffer)) return false;
            return reader.Skip(p.type, n);
    }
}

}  // namespace

bool CheckPly(const char *data, size_t size, PlyMends &mends) {
    mends = PlyMends();
    Header header;
    if (!ParseHeader(data, size, header)) return false;
    Checker checker(header, mends);
    if (!checker.Plan()) return false;
    ValueReader reader(data + header.bodyOffset, data + size, header.format);
    return checker.Walk(reader);
}

PlyStartCheck::Verdict PlyStartCheck::Look(const char *data, size_t size) {
    if (verdict_ != Verdict::kUndecided) return verdict_;
    switch (header_.Take(data, size)) {
        case HeaderReader::State::kIncomplete: break;
        case HeaderReader::State::kRefused: verdict_ = Verdict::kRefused; break;
        case HeaderReader::State::kComplete: {
            PlyMends unused;
            verdict_ = Checker(header_.Result(), unused).Plan() ? Verdict::kAccepted : Verdict::kRefused;
            break;
        }
    }
    return verdict_;
}
