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
};

// Returns true when the `size` bytes at `data` are a well-formed PLY file
// that VCGlib's importer reads safely; `mends` then holds what the load must
// correct after the import. Returns false for anything else.
bool CheckPly(const char *data, size_t size, PlyMends &mends);
