// Saving the result mesh.
#pragma once

#include <string>

#include "mesh_types.h"

// Writes `mesh` to `path` as binary little-endian PLY with vertex position,
// normal and colour, through VCGlib's writer. A regular file at `path` (or
// at the end of a symbolic link there) is replaced only once the complete
// new file has been written beside it and flushed to disk, and keeps its
// permissions; a device or FIFO is written in place. Returns false when the
// file cannot be created or any byte of it cannot be written; an existing
// regular file is then left as it was and nothing new stays behind.
bool SavePly(MyMesh &mesh, const std::string &path);
