// The PLY check on its own: what it refuses, what it decodes, and which
// bytes it tells the load to blank before VCGlib's importer reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ply_check.h"
#include "ply_header.h"
#include "ply_values.h"

namespace {

// The header of a tetrahedron in ASCII: four vertices with float x, y and z, and four faces whose
// index lists have a uchar count and int indices.
const char kTetraHeader[] =
        "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 4\nproperty list uchar int vertex_indices\nend_header\n";
// Four vertex lines, then four triangles written as "3 a b c". Every index is in 0..3, so this
// body passes the index check.
const char kTetraBody[] = "0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";

bool Check(const std::string &file, PlyMends &mends) { return CheckPly(file.data(), file.size(), mends); }

// Applies each blank the way a load would. A text blank becomes "0" padded with spaces to the same
// length, and a binary blank becomes zero bytes. Because the size never changes, the offsets of
// later blanks and the body stay valid.
std::string Blanked(std::string file, const PlyMends &mends) {
    for (const PlyMends::Blank &b : mends.blanks) {
        // A blank that ran past the end of the file would make replace clamp it silently, so it is
        // checked first.
        EXPECT_LE(b.offset + b.length, file.size());
        file.replace(b.offset, b.length, b.text ? "0" + std::string(b.length - 1, ' ') : std::string(b.length, '\0'));
    }
    return file;
}

TEST(ParseHeader, KeepsWhereEachCountIsWritten) {
    // The odd spacing around "vertex" and "12" checks that countOffset and countLength cover only
    // the digits. The INT_MAX count checks that large counts still parse.
    const std::string file = "ply\nformat binary_little_endian 1.0\ncomment made by hand\nelement  vertex\t 12 \n"
                             "property float x\nelement note 2147483647\nend_header\nBODY";
    ply_format::Header h;
    ASSERT_TRUE(ply_format::ParseHeader(file.data(), file.size(), h));
    ASSERT_EQ(h.elements.size(), 2u);
    EXPECT_EQ(file.substr(h.elements[0].countOffset, h.elements[0].countLength), "12");
    EXPECT_EQ(file.substr(h.elements[1].countOffset, h.elements[1].countLength), "2147483647");
    EXPECT_EQ(h.elements[1].count, 2147483647);
    EXPECT_EQ(file.substr(h.bodyOffset), "BODY");
    // The comment text is kept without its "comment " keyword but with its newline.
    EXPECT_EQ(h.comments, std::vector<std::string>{"made by hand\n"});
}

TEST(CheckPly, IgnoresWhatFollowsTheLastElementButNotAShortBody) {
    PlyMends mends;
    // Anything after the last declared element is accepted: nothing, a newline, zero bytes, a 0x1a
    // byte, stray text, or a surplus face.
    for (const std::string &tail : {std::string(), std::string("\n"), std::string(64, '\0'), std::string("\x1a"),
                                    std::string("end of file\n"), std::string("3 0 1 2\n")})
        EXPECT_TRUE(Check(kTetraHeader + std::string(kTetraBody) + tail, mends)) << tail;
    const std::string body = kTetraBody;
    // Dropping the last three bytes (" 3\n") leaves the last face with two of its three indices,
    // so the body is short and is refused.
    EXPECT_FALSE(Check(kTetraHeader + body.substr(0, body.size() - 3), mends));
}

TEST(CheckPly, RefusesFaceIndicesOutsideTheVertices) {
    PlyMends mends;
    const std::string vertices = "0 0 0\n1 0 0\n0 1 0\n0 0 1\n";
    EXPECT_TRUE(Check(kTetraHeader + vertices + "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n", mends));
    // Index 4 equals the vertex count, so it is one past the last vertex.
    EXPECT_FALSE(Check(kTetraHeader + vertices + "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 4\n", mends));
    EXPECT_FALSE(Check(kTetraHeader + vertices + "3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 -1 3\n", mends));
    // A face that lists only two vertices is refused as well.
    EXPECT_FALSE(Check(kTetraHeader + vertices + "3 0 2 1\n3 0 1 3\n3 0 3 2\n2 1 2\n", mends));
}

TEST(CheckPly, BlanksTheCountsOfElementsWithoutProperties) {
    std::string file = kTetraHeader;
    // "junk" declares INT_MAX records but has no properties. "none" declares zero.
    file.insert(file.find("element face"), "element junk 2147483647\nelement none 0\n");
    file += kTetraBody;
    PlyMends mends;
    ASSERT_TRUE(Check(file, mends));
    // Only the nonzero count gets a blank, because the zero count has nothing to blank.
    ASSERT_EQ(mends.blanks.size(), 1u);
    std::string expected = file;
    // The ten digits become "0" plus nine spaces, so the header keeps its length.
    expected.replace(expected.find("2147483647"), 10, "0         ");
    EXPECT_EQ(Blanked(file, mends), expected);
}

TEST(CheckPly, BlanksNonFiniteColoursAndDecodesTheRest) {
    std::string header = kTetraHeader;
    header.insert(header.find("element face"), "property float intensity\n");
    const std::string body = "0 0 0 nan\n1 0 0 -inf\n0 1 0 0.5\n0 0 1 NaN\n";
    const std::string faces = std::string(kTetraBody).substr(std::string(kTetraBody).find("3 "));
    PlyMends mends;
    ASSERT_TRUE(Check(header + body + faces, mends));
    // "nan" and "NaN" become "0" plus two spaces, and "-inf" becomes "0" plus three. The finite
    // 0.5 is left as written.
    EXPECT_EQ(Blanked(header + body + faces, mends), header + "0 0 0 0  \n1 0 0 0   \n0 1 0 0.5\n0 0 1 0  \n" + faces);
    // Grey shades: NaN and negative values give black, 0.5 gives 127.
    ASSERT_EQ(mends.colors.size(), 16u);
    EXPECT_EQ(mends.colors[0], 0);
    EXPECT_EQ(mends.colors[4], 0);
    EXPECT_EQ(mends.colors[8], 127);
    // The fourth entry of the third vertex is 255, even though that vertex's intensity is 0.5.
    EXPECT_EQ(mends.colors[11], 255);
}

TEST(CheckPly, BlanksBinaryColourValuesAndDecodesBigEndianDoubles) {
    const std::string header =
            "ply\nformat binary_big_endian 1.0\nelement vertex 1\nproperty double x\nproperty double y\n"
            "property double z\nproperty float red\nend_header\n";
    // Reverses the host's in-memory bytes. This yields big-endian bytes only when the host is
    // little-endian.
    auto bigEndian = [](const void *value, size_t size) {
        std::string bytes(static_cast<const char *>(value), size);
        return std::string(bytes.rbegin(), bytes.rend());
    };
    // 1e300 fits in a double but is far beyond float's range.
    const double xyz[3] = {1.5, -2.0, 1e300};
    const float nan = std::nanf("");
    std::string file = header;
    for (double v : xyz) file += bigEndian(&v, sizeof v);
    file += bigEndian(&nan, sizeof nan);
    PlyMends mends;
    ASSERT_TRUE(Check(file, mends));
    ASSERT_EQ(mends.blanks.size(), 1u);
    // Three big-endian doubles take 3 × 8 = 24 bytes, so the float "red" starts at bodyOffset +
    // 24.
    EXPECT_EQ(mends.blanks[0].offset, header.size() + 24);
    EXPECT_EQ(mends.blanks[0].length, 4u);
    EXPECT_FALSE(mends.blanks[0].text);
    ASSERT_EQ(mends.positions.size(), 3u);
    EXPECT_EQ(mends.positions[0], 1.5f);
    EXPECT_EQ(mends.positions[1], -2.0f);
    // The huge x is narrowed to infinity in positions, yet it is not blanked: the only blank is
    // the colour.
    EXPECT_TRUE(std::isinf(mends.positions[2]));
}

// What the first bytes of an input decide, as they arrive.
TEST(PlyStartCheck, DecidesAsSoonAsTheFirstBytesDo) {
    using Verdict = PlyStartCheck::Verdict;
    const std::string tetra = kTetraHeader + std::string(kTetraBody);
    // A face element with no vertex element before it is refused outright.
    const std::string noVertices =
            "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
    struct Case {
        std::string start;
        Verdict verdict;
    };
    const Case cases[] = {
            {"", Verdict::kUndecided},
            {"pl", Verdict::kUndecided},
            {" ply \r", Verdict::kUndecided},
            {"ply\nformat ascii 1.0\ncomm", Verdict::kUndecided},
            {tetra.substr(0, tetra.find("end_header") + 10), Verdict::kUndecided},
            {tetra.substr(0, tetra.find("end_header") + 11), Verdict::kAccepted},
            {tetra, Verdict::kAccepted},
            {"plx", Verdict::kRefused},
            {"ply x", Verdict::kRefused},
            {"y\ny\n", Verdict::kRefused},
            {std::string(3, '\0'), Verdict::kRefused},
            {"solid cube\n", Verdict::kRefused},
            {"ply\nformat ascii 1.0\ncomment " + std::string(501, 'x'), Verdict::kUndecided},
            {"ply\nformat ascii 1.0\ncomment " + std::string(502, 'x'), Verdict::kRefused},
            {"ply\nformat ascii 1.0\ncomment x" + std::string(1, '\0'), Verdict::kRefused},
            {noVertices, Verdict::kRefused},
    };
    // Each case gets a fresh PlyStartCheck, so a verdict depends only on that case's bytes.
    for (const Case &c : cases) {
        PlyStartCheck check;
        EXPECT_EQ(check.Look(c.start.data(), c.start.size()), c.verdict) << c.start;
    }
}

TEST(PlyStartCheck, ByteByByteGivesTheHeaderParseHeaderGives) {
    std::string file = kTetraHeader + std::string(kTetraBody);
    // Adds a comment and an obj_info line ahead of the first element, so both readers must skip
    // header lines they don't use.
    file.insert(file.find("element"), "comment made by hand\nobj_info scanner 2\n");
    PlyStartCheck check;
    size_t accepted = 0;
    // The loop stops at the first accepted prefix. If no prefix were accepted, accepted would stay
    // 0 and fail against the nonzero bodyOffset.
    for (size_t n = 0; n <= file.size() && !accepted; ++n)
        if (check.Look(file.data(), n) == PlyStartCheck::Verdict::kAccepted) accepted = n;
    ply_format::Header whole;
    ASSERT_TRUE(ply_format::ParseHeader(file.data(), file.size(), whole));
    EXPECT_EQ(accepted, whole.bodyOffset);
    ply_format::HeaderReader reader;
    // Take is always given the whole prefix from the file's start, not just the newly arrived
    // bytes.
    for (size_t n = 0; n <= file.size(); ++n) reader.Take(file.data(), n);
    ASSERT_EQ(reader.Take(file.data(), file.size()), ply_format::HeaderReader::State::kComplete);
    EXPECT_EQ(reader.Result().comments, whole.comments);
    EXPECT_EQ(reader.Result().elements.size(), whole.elements.size());
    // Index 1 is the face element, since the inserted lines come before the vertex element.
    EXPECT_EQ(reader.Result().elements[1].countOffset, whole.elements[1].countOffset);
}

TEST(ParseHeader, RefusesHeadersBeyondTheBound) {
    // Comment lines up to exactly the bound, then one byte more.
    const std::string start = "ply\nformat ascii 1.0\n", end = "element vertex 0\nproperty float x\nend_header\n";
    std::string comments;
    // Each filler line is 8 + 91 + 1 = 100 bytes. Filling stops once fewer than 100 bytes of room
    // remain.
    while (start.size() + comments.size() + end.size() + 100 < ply_format::kMaxHeaderBytes)
        comments += "comment " + std::string(91, 'c') + "\n";
    // A comment line of n characters costs n + 9 bytes, so n is the remaining room minus 9, which
    // brings the total exactly to the bound.
    comments += "comment " + std::string(ply_format::kMaxHeaderBytes - start.size() - comments.size() - end.size() - 9,
                                         'c') + "\n";
    ply_format::Header h;
    const std::string atBound = start + comments + end;
    ASSERT_EQ(atBound.size(), ply_format::kMaxHeaderBytes);
    EXPECT_TRUE(ply_format::ParseHeader(atBound.data(), atBound.size(), h));
    // Prepending "comment c\n" adds 10 bytes, pushing end_header past the bound.
    const std::string beyond = start + "comment c\n" + comments + end;
    EXPECT_FALSE(ply_format::ParseHeader(beyond.data(), beyond.size(), h));
    // Arriving, it is refused once the bound has arrived without its end.
    PlyStartCheck check;
    EXPECT_EQ(check.Look(beyond.data(), ply_format::kMaxHeaderBytes - 1), PlyStartCheck::Verdict::kUndecided);
    // The first kMaxHeaderBytes bytes of beyond hold no end_header, so the check refuses as soon
    // as that many have arrived.
    EXPECT_EQ(check.Look(beyond.data(), ply_format::kMaxHeaderBytes), PlyStartCheck::Verdict::kRefused);
}

TEST(ValueReader, HoldsIntegersToTheirTypesRange) {
    struct Case {
        const char *text;
        ply_format::Type type;
        bool ok;
    };
    // Ranges are checked per type: uchar is 0..255, char reaches -128, uint reaches 4294967295,
    // and int stops at 2147483647. A fraction is refused for an int, while exponent notation is
    // accepted for a float.
    const Case cases[] = {{"255", ply_format::kUChar, true},   {"256", ply_format::kUChar, false},
                          {"-1", ply_format::kUChar, false},   {"-128", ply_format::kChar, true},
                          {"4294967295", ply_format::kUInt, true}, {"2147483648", ply_format::kInt, false},
                          {"1.5", ply_format::kInt, false},    {"1e3", ply_format::kFloat, true}};
    for (const Case &c : cases) {
        ply_format::ValueReader reader(c.text, c.text + std::strlen(c.text), ply_format::Format::kAscii);
        double value;
        EXPECT_EQ(reader.Read(c.type, value), c.ok) << c.text;
    }
}

}  // namespace
