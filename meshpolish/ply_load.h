// Loading the input mesh.
#pragma once

#include <string>

#include "mesh_types.h"

// Reads the PLY file at `path` into `mesh` through VCGlib's importer, after a
// strict check of the whole file and with the importer's known misreadings
// put right. The file is read once; the check and the importer see the same
// bytes. Returns false, with the mesh in no defined state, when the file
// cannot be read or is refused.
bool LoadPly(MyMesh &mesh, const std::string &path);
