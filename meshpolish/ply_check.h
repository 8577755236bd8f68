// A strict reading of a PLY file ahead of VCGlib's importer.
//
// VCGlib's PLY reader trusts its input: a bad count or index makes it read or
// write out of bounds, some valid layouts are misread, and big-endian doubles
// come back unswapped. CheckPly walks the whole file first, refuses what the
// importer cannot take safely and correctly, and decodes what the importer
// gets wrong so that the load can put it right afterwards.
#pragma once

#include <cstddef>
#include <vector>

#include "ply_header.h"

struct PlyMends {
    // x, y, z per vertex, filled when the importer cannot decode the
    // coordinates itself (doubles in a big-endian file).
    std::vector<float> positions;
    // red, green, blue, alpha per vertex, filled whenever the file gives any
    // vertex colour property (the importer drops non-byte channels, leaves
    // missing channels undefined and lets intensity override red/green/blue).
    std::vector<unsigned char> colors;
    // The file carries VCGlib "flags" properties, which the importer copies
    // verbatim into the element flags (deleted bits included).
    bool clearVertexFlags = false;
    bool clearFaceFlags = false;

    // Parts of the file the importer must see as zero, each the same length
    // before and after: the counts of elements without properties (which
    // hold no bytes, yet the importer would loop over every record) and
    // non-finite colour values (which it would convert to bytes without a
    // defined result). The load writes zero bytes over binary values and "0"
    // followed by blanks over text.
    struct Blank {
        size_t offset;  // from the start of the file
        size_t length;
        bool text;
    };
    std::vector<Blank> blanks;
};

// Returns true when the `size` bytes at `data` are a well-formed PLY file
// that VCGlib's importer reads safely once `mends.blanks` are applied;
// `mends` then holds what the load must correct after the import. Bytes
// after the last declared element are ignored. Returns false for anything
// else. Throws std::bad_alloc when memory runs out.
bool CheckPly(const char *data, size_t size, PlyMends &mends);

// The part of CheckPly that the header decides, made as the input arrives,
// so that what cannot be a PLY file the importer takes is refused before it
// is read to its end, with no more than ply_format::kMaxHeaderBytes of it
// read.
class PlyStartCheck {
public:
    enum class Verdict { kUndecided, kAccepted, kRefused };

    // `data` holds the first `size` bytes of the input, all that has
    // arrived; each call is given at least as many as the one before. Once
    // it has answered kAccepted or kRefused it keeps that answer.
    Verdict Look(const char *data, size_t size);

private:
    ply_format::HeaderReader header_;
    Verdict verdict_ = Verdict::kUndecided;
};
