// Saving the result mesh.
#pragma once

#include <string>

#include "mesh_types.h"

// Writes `mesh` to `path` as binary little-endian PLY with vertex position,
// normal and colour, through VCGlib's writer. Returns false when the file
// cannot be created or any byte of it cannot be written.
bool SavePly(MyMesh &mesh, const std::string &path);
