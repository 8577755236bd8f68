// Loading the input mesh.
#pragma once

#include <string>

#include "mesh_types.h"

// Reads the PLY input at `path` (a file, a pipe, a FIFO: anything that can be
// read to its end, except a directory) into `mesh` through VCGlib's
// importer, after a strict check of the whole input and with the importer's
// known misreadings put right. The header is checked as it arrives, so an
// input that cannot be PLY is refused after at most
// ply_format::kMaxHeaderBytes of it. The input is read once and held in
// memory once, in no file (a file-size limit does not apply to it); the
// check and the importer see the same bytes. Returns false, with the mesh in
// no defined state, when the input cannot be read, is refused, or memory runs
// out while loading.
bool LoadPly(MyMesh &mesh, const std::string &path);
