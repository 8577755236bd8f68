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

// Parses the header at the start of `data`. Refuses (returns false) every
// header VCGlib would refuse or misparse: lines it cannot hold, unknown
// keywords or types, missing or non-numeric counts, list counts that are not
// integers, repeated element or property names.
bool ParseHeader(const char *data, size_t size, Header &header);

}  // namespace ply_format
