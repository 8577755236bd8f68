/*
 * Decodes the scalar values of a PLY body into doubles, one per call, from a buffer between
 * `begin` and `end`, with cursor `p_` moving forward. ASCII bodies are split into
 * whitespace-separated tokens, and each token must parse completely. Binary bodies are loaded at
 * fixed sizes, with the bytes reversed when the file's byte order differs from the host's. Each
 * successful Read leaves `last_` and `lastLength_` on the value it consumed, so callers can point
 * at it. Skip moves past values: in binary it only checks that the bytes are there, and in ASCII
 * it parses each token.
 */
#include "ply_values.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ply_format {

namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The bounds are doubles so that an integer parsed from text, once converted, compares exactly;
// any type other than the five named falls to the kUInt range.
void IntegerRange(Type type, double &lo, double &hi) {
    switch (type) {
        case kChar: lo = -128; hi = 127; break;
        case kUChar: lo = 0; hi = 255; break;
        case kShort: lo = -32768; hi = 32767; break;
        case kUShort: lo = 0; hi = 65535; break;
        case kInt: lo = -2147483648.0; hi = 2147483647.0; break;
        default: lo = 0; hi = 4294967295.0; break;  // kUInt
    }
}

// The bytes are copied out before the value is formed, so a value at any unaligned position in the
// body is read without casting the pointer. Reversing the copy turns, for example, a big-endian
// uint16 stored as 01 02 into the host's 02 01.
template <typename T>
T Load(const char *p, bool swap) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, p, sizeof(T));
    if (swap)
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// The number 1 stored in 16 bits has a zero first byte only on a big-endian host.
bool HostIsBigEndian() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

}  // namespace

ValueReader::ValueReader(const char *begin, const char *end, Format format)
    : begin_(begin), p_(begin), end_(end), last_(begin), format_(format) {}

bool ValueReader::Read(Type type, double &value) {
    return format_ == Format::kAscii ? ReadAscii(type, value) : ReadBinary(type, value);
}

bool ValueReader::Skip(Type type, long long count) {
    if (format_ != Format::kAscii) {
        // The byte count is the count times the type's size, and it must fit in what remains of
        // the buffer; a negative count is refused.
        const long long bytes = count * kTypeSize[type];
        if (count < 0 || bytes > end_ - p_) return false;
        p_ += bytes;
        return true;
    }
    double ignored;
    for (long long i = 0; i < count; ++i)
        if (!ReadAscii(type, ignored)) return false;
    return true;
}

bool ValueReader::ReadBinary(Type type, double &value) {
    const int size = kTypeSize[type];
    if (end_ - p_ < size) return false;
    // A swap is needed exactly when the file's order and the host's differ: a big-endian file on a
    // little-endian host gives true != false.
    const bool swap = (format_ == Format::kBinaryBigEndian) != HostIsBigEndian();
    last_ = p_;
    lastLength_ = static_cast<size_t>(size);
    switch (type) {
        // Single bytes have no order, so the two one-byte types never swap.
        case kChar: value = Load<int8_t>(p_, false); break;
        case kUChar: value = Load<uint8_t>(p_, false); break;
        case kShort: value = Load<int16_t>(p_, swap); break;
        case kUShort: value = Load<uint16_t>(p_, swap); break;
        case kInt: value = Load<int32_t>(p_, swap); break;
        case kUInt: value = Load<uint32_t>(p_, swap); break;
        case kFloat: value = Load<float>(p_, swap); break;
        case kDouble: value = Load<double>(p_, swap); break;
        default: return false;
    }
    p_ += size;
    return true;
}

// Leading whitespace is skipped, so the token is empty, and false is returned, only at the end of
// the buffer or when nothing but whitespace remains.
bool ValueReader::NextToken(const char *&token, size_t &length) {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
    token = p_;
    while (p_ < end_ && !IsSpace(*p_)) ++p_;
    length = p_ - token;
    return length > 0;
}

bool ValueReader::ReadAscii(Type type, double &value) {
    const char *token;
    size_t length;
    if (!NextToken(token, length)) return false;
    last_ = token;
    lastLength_ = length;
    // The token is copied so that the number parsers stop at its end.
    char small[64];
    std::string large;
    const char *text = small;
    // Tokens under 64 characters use the stack buffer; longer ones go through the std::string.
    if (length < sizeof(small)) {
        std::memcpy(small, token, length);
        small[length] = '\0';
    } else {
        large.assign(token, length);
        text = large.c_str();
    }
    char *stop = nullptr;
    // Cleared first so that an ERANGE seen below comes from this strtoll and not from an earlier
    // call.
    errno = 0;
    if (type == kFloat || type == kDouble) {
        value = std::strtod(text, &stop);
        // The whole token must be consumed: for "1.5x", strtod stops at the x and the read fails.
        return stop == text + length;
    }
    // Base 10 reads "010" as ten, and "0x10" stops at the x, so it fails.
    const long long integer = std::strtoll(text, &stop, 10);
    if (stop != text + length || errno == ERANGE) return false;
    double lo, hi;
    IntegerRange(type, lo, hi);
    value = static_cast<double>(integer);
    // "300" read as kUChar parses, but it lies above 255, so the read fails even though `value`
    // was already set.
    return value >= lo && value <= hi;
}

}  // namespace ply_format
