/*
 * Parses a PLY header line by line into a Header, accepting only what VCGlib's header reader
 * takes. Take finds each newly completed line in the arriving bytes and hands it to ReadLine,
 * which tokenizes it and updates header_ by its first keyword. state_, pos_, lineNo_ and
 * sawFormat_ carry over between calls, so each line is parsed once, however the input is split.
 * The first line must be "ply" and the next non-comment line "format", and each property joins the
 * last element declared. ParseHeader runs one reader over a whole buffer.
 */
#include "ply_header.h"

#include <climits>
#include <cstring>

namespace ply_format {

const int kTypeSize[9] = {0, 1, 2, 4, 1, 2, 4, 4, 8};

namespace {

// VCGlib reads header lines with fgets into a 512-byte buffer, 510
// characters at most; a longer line would be split and misparsed.
constexpr size_t kMaxHeaderLine = 510;

const char *const kTypeNames[9] = {"none", "char", "short", "int", "uchar",
                                   "ushort", "uint", "float", "double"};
const char *const kSizedTypeNames[9] = {"none", "int8", "int16", "int32", "uint8",
                                        "uint16", "uint32", "float32", "float64"};

// Both spellings map to one Type: "uint8" and "uchar" both give kUChar. An unknown name gives
// kNone, which ReadLine refuses.
Type FindType(const std::string &name) {
    for (int t = kChar; t <= kDouble; ++t)
        if (name == kTypeNames[t] || name == kSizedTypeNames[t]) return static_cast<Type>(t);
    return kNone;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct Token {
    std::string text;
    size_t end;  // offset in the line just past the token
};

// Each token keeps its end offset, which later locates comment text and the element count within
// the file.
std::vector<Token> Tokenize(const std::string &line) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSeparator(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !IsSeparator(line[i])) ++i;
        if (i > start) tokens.push_back({line.substr(start, i - start), i});
    }
    return tokens;
}

// A non-negative decimal count that fits an int.
bool ParseCount(const std::string &text, long long &count) {
    // INT_MAX has ten digits, so at most ten digits cannot overflow a long long. "2147483648"
    // passes the length test but fails the final one, and "0000000001" gives 1.
    if (text.empty() || text.size() > 10) return false;
    count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + (c - '0');
    }
    return count <= INT_MAX;
}

bool IsIntegral(Type t) { return t != kNone && t != kFloat && t != kDouble; }

// Whether an unfinished line can still become one that ParseHeader takes.
bool CouldBecomeLine(const char *text, size_t length, bool first) {
    if (length == 0) return true;
    // ReadLine refuses a line over kMaxHeaderLine with its newline counted, so an unfinished line
    // this long can never be taken.
    if (length >= kMaxHeaderLine || std::memchr(text, '\0', length)) return false;
    if (!first) return true;
    // The first line holds "ply" alone.
    const std::vector<Token> tokens = Tokenize(std::string(text, length));
    if (tokens.empty()) return true;
    if (tokens.size() > 1) return false;
    const std::string &t = tokens[0].text;
    const bool ended = tokens[0].end < length;  // a separator follows it
    // "pl" with nothing after it may still become "ply" and stays undecided. "ply " has ended and
    // must equal "ply", and "plx" is refused at once.
    return ended ? t == "ply" : std::string("ply").compare(0, t.size(), t) == 0;
}

}  // namespace

const Property *Element::Find(const std::string &name) const {
    for (const Property &p : properties)
        if (p.name == name) return &p;
    return nullptr;
}

int Header::IndexOf(const std::string &name) const {
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].name == name) return static_cast<int>(i);
    return -1;
}

HeaderReader::State HeaderReader::Take(const char *data, size_t size) {
    while (state_ == State::kIncomplete) {
        // The search starts at pos_, so lines already parsed are not scanned again.
        const void *nl = pos_ < size ? std::memchr(data + pos_, '\n', size - pos_) : nullptr;
        if (!nl) {
            // A partial line that is hopeless, or input at the limit with no newline, cannot
            // finish a header within kMaxHeaderBytes.
            if (!CouldBecomeLine(data + pos_, size - pos_, lineNo_ == 0) || size >= kMaxHeaderBytes)
                state_ = State::kRefused;
            break;
        }
        const size_t next = static_cast<const char *>(nl) - data + 1;
        // When ReadLine returns kComplete or kRefused, the loop ends and later calls just return
        // that state.
        state_ = next > kMaxHeaderBytes ? State::kRefused : ReadLine(data, pos_, next);
        pos_ = next;
        ++lineNo_;
    }
    return state_;
}

HeaderReader::State HeaderReader::ReadLine(const char *data, size_t lineStart, size_t next) {
    const State refused = State::kRefused, more = State::kIncomplete;
    std::string line(data + lineStart, next - lineStart);
    if (line.size() > kMaxHeaderLine || line.find('\0') != std::string::npos) return refused;
    std::vector<Token> tokens = Tokenize(line);
    if (tokens.empty()) return refused;
    const std::string &key = tokens[0].text;

    // Before "format", obj_info is not taken as a comment and is refused by the format branch.
    if (lineNo_ == 0) {
        if (key != "ply" || tokens.size() != 1) return refused;
    } else if (key == "comment" || (key == "obj_info" && sawFormat_)) {
        // Skips the keyword and the one separator after it but keeps the line end. A bare
        // "comment\n" keeps an empty string.
        header_.comments.push_back(line.substr(tokens[0].end + 1));
    } else if (!sawFormat_) {
        if (key != "format" || tokens.size() != 3) return refused;
        const std::string &f = tokens[1].text;
        if (f == "ascii")
            header_.format = Format::kAscii;
        else if (f == "binary_little_endian")
            header_.format = Format::kBinaryLittleEndian;
        else if (f == "binary_big_endian")
            header_.format = Format::kBinaryBigEndian;
        else
            return refused;
        sawFormat_ = true;
    } else if (key == "end_header") {
        if (tokens.size() != 1) return refused;
        header_.bodyOffset = next;
        return State::kComplete;
    } else if (key == "element") {
        Element e;
        if (tokens.size() != 3 || !ParseCount(tokens[2].text, e.count)) return refused;
        e.name = tokens[1].text;
        e.countLength = tokens[2].text.size();
        // For "element vertex 8\n" starting at offset 100, the count's end is at 16 and its length
        // is 1, which gives offset 115.
        e.countOffset = lineStart + tokens[2].end - e.countLength;
        if (header_.IndexOf(e.name) >= 0) return refused;
        header_.elements.push_back(e);
    } else if (key == "property") {
        if (header_.elements.empty()) return refused;
        Property p;
        if (tokens.size() == 3) {
            p.type = FindType(tokens[1].text);
            p.name = tokens[2].text;
        } else if (tokens.size() == 5 && tokens[1].text == "list") {
            p.isList = true;
            p.countType = FindType(tokens[2].text);
            p.type = FindType(tokens[3].text);
            p.name = tokens[4].text;
            // Only the list count must be integral; the item type may be float or double.
            if (!IsIntegral(p.countType)) return refused;
        } else {
            return refused;
        }
        Element &e = header_.elements.back();
        // Property names may repeat across elements but not within one.
        if (p.type == kNone || e.Find(p.name)) return refused;
        e.properties.push_back(p);
    } else {
        return refused;
    }
    return more;
}

bool ParseHeader(const char *data, size_t size, Header &header) {
    HeaderReader reader;
    // With every byte already present, kIncomplete means the header never ended, and it is refused
    // like kRefused.
    if (reader.Take(data, size) != HeaderReader::State::kComplete) return false;
    header = reader.Result();
    return true;
}

}  // namespace ply_format
