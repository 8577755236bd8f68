// Parsing of a PLY header, held to what VCGlib's header reader takes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ply_format {

// Scalar types, numbered as VCGlib's ply::PlyTypes.
enum Type { kNone, kChar, kShort, kInt, kUChar, kUShort, kUInt, kFloat, kDouble };

// Bytes per value of each type, indexed by Type.
extern const int kTypeSize[9];

enum class Format { kAscii, kBinaryLittleEndian, kBinaryBigEndian };

struct Property {
    std::string name;
    bool isList = false;
    Type countType = kNone;  // lists only
    Type type = kNone;       // the value type (of the items, for lists)
};

struct Element {
    std::string name;
    long long count = 0;
    // Where the count is written in the header: offset from the file's
    // start and number of characters.
    size_t countOffset = 0;
    size_t countLength = 0;
    std::vector<Property> properties;

    // The property called `name`, or nullptr.
    const Property *Find(const std::string &name) const;
};

struct Header {
    Format format = Format::kAscii;
    std::vector<Element> elements;
    // Text after "comment " or "obj_info " up to and including the line
    // end, as VCGlib keeps it.
    std::vector<std::string> comments;
    size_t bodyOffset = 0;  // first byte after the "end_header" line

    // Index of the element called `name`, or -1.
    int IndexOf(const std::string &name) const;
};

// Headers longer than this are refused: no real PLY file comes near it, and
// it bounds what is read of an input before it is known to be PLY.
constexpr size_t kMaxHeaderBytes = size_t(1) << 20;

// Reads a header as its bytes arrive. Each call of Take is given the start
// of the same input, as much of it as has arrived (at least as much as the
// call before), and parses the lines completed since. Refuses every header
// VCGlib would refuse or misparse: lines it cannot hold, unknown keywords or
// types, missing or non-numeric counts, list counts that are not integers,
// repeated element or property names, and headers beyond kMaxHeaderBytes.
// An unfinished line is refused as soon as it cannot become a valid one:
// too long, holding a NUL byte, or a first line that cannot become "ply".
class HeaderReader {
public:
    enum class State { kIncomplete, kComplete, kRefused };

    State Take(const char *data, size_t size);
    // The header, once Take has returned kComplete.
    const Header &Result() const { return header_; }

private:
    State ReadLine(const char *data, size_t lineStart, size_t next);

    Header header_;
    State state_ = State::kIncomplete;
    size_t pos_ = 0;  // start of the first line not yet parsed
    int lineNo_ = 0;
    bool sawFormat_ = false;
};

// Parses the header at the start of `data`, as HeaderReader does when all
// `size` bytes have arrived.
bool ParseHeader(const char *data, size_t size, Header &header);

}  // namespace ply_format
