// Saving the result mesh.
#pragma once

#include <string>

#include "mesh_types.h"

// Writes `mesh` to `path` as binary little-endian PLY with vertex position,
// normal and colour, through VCGlib's writer, the whole output encoded in
// memory before any file is touched. Symbolic links are followed to their
// end, where a missing file is created; the links stay. The file system's
// rules are those a plain writer meets:
// - a file it could not open for writing is refused and left untouched;
// - a regular file is replaced by a staged file written beside it and flushed
//   to disk, keeping its owner, group and permissions; the staged file is
//   removed again if the save fails or SIGINT, SIGTERM or SIGHUP arrives,
//   after which the signal ends the program as usual;
// - a regular file that cannot be replaced so (other hard links to it, a
//   folder not writable, a bind-mounted file, an owner or group not ours to
//   give) is written in place: space for the whole output is reserved
//   first, and those signals wait until the new content is whole;
// - a device or FIFO is written as a stream.
// No setuid or setgid bit survives. Returns false when the output cannot be
// written in full; a refused or replaced file is then left as it was and
// nothing new stays behind.
bool SavePly(MyMesh &mesh, const std::string &path);
