// Reading the values of a PLY body one scalar at a time, in any encoding.
#pragma once

#include <cstddef>

#include "ply_header.h"

namespace ply_format {

// Every value comes back as a double, which holds all PLY integer types
// exactly. Integer values must lie in their type's range; ASCII values must
// be whole tokens, as VCGlib's scanf-based reader would need them.
class ValueReader {
public:
    ValueReader(const char *begin, const char *end, Format format);

    bool Read(Type type, double &value);
    // Reads and validates `count` values whose numbers are not needed.
    bool Skip(Type type, long long count);
    // Where the value last read by Read starts, as an offset from `begin`,
    // and how many bytes (or characters) it takes.
    size_t LastOffset() const { return static_cast<size_t>(last_ - begin_); }
    size_t LastLength() const { return lastLength_; }

private:
    bool ReadBinary(Type type, double &value);
    bool ReadAscii(Type type, double &value);
    bool NextToken(const char *&token, size_t &length);

    const char *begin_;
    const char *p_;
    const char *end_;
    const char *last_;
    size_t lastLength_ = 0;
    Format format_;
};

}  // namespace ply_format
