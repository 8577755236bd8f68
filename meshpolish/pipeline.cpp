/*
 * Loads the mesh, then runs the stages in a fixed order: preparation, optional hole closing,
 * small-piece removal, optional smoothing, optional decimation, finishing and normals, then
 * saving. A failed load or save, or memory running out during processing, gives exit status 1.
 */
#include "pipeline.h"

#include <cstdio>
#include <new>

#include "mesh_types.h"
#include "ply_load.h"
#include "ply_save.h"
#include "stages.h"

namespace {

// The stages from the loaded mesh to the saved file; the exit status.
int Process(MyMesh &mesh, const Arguments &args) {
    std::printf("Post process: clean\n");
    Prepare(mesh);

    if (args.maxHoleSize > 0) {
        std::printf("Post process: close holes\n");
        CloseHoles(mesh, args.maxHoleSize);
    }

    std::printf("Post process: remove isolated pieces\n");
    RemoveSmallPieces(mesh, args.maxFloaterRemovalSize);

    if (args.smoothingSteps > 0) {
        std::printf("Post process: smooth\n");
        SmoothVertices(mesh, args.smoothingSteps);
    }

    // A reduction of 1.0 or more leaves the mesh undecimated.
    if (args.reduction < 1.0f) {
        std::printf("Post process: decimate\n");
        Decimate(mesh, args.reduction);
    }

    Finish(mesh);
    // Normals are computed after the last stage that changes geometry, just before saving.
    UpdateNormals(mesh);

    std::printf("Post process: save\n");
    if (!SavePly(mesh, args.outFile)) {
        std::printf("Error writing file  %s\n", args.outFile.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int RunPipeline(const Arguments &args) {
    std::printf("Post process: Load\n");
    MyMesh mesh;
    if (!LoadPly(mesh, args.inFile)) {
        std::printf("Error reading file  %s\n", args.inFile.c_str());
        return 1;
    }
    // Only processing is guarded; a bad_alloc thrown while loading is not caught here.
    try {
        return Process(mesh, args);
    } catch (const std::bad_alloc &) {
        std::printf("Error processing file  %s: out of memory\n", args.inFile.c_str());
        return 1;
    }
}
