// meshpolish: closes small holes in a PLY triangle mesh, removes its small
// pieces, smooths and decimates it, and writes it back as binary PLY with
// unit vertex normals.
//
//   meshpolish <maxHoleSize> <maxFloaterRemovalSize> <smoothingSteps>
//              <reductionPercent> <inFile> <outFile>
#include <csignal>
#include <cstdio>

#include "arguments.h"
#include "pipeline.h"

int main(int argc, char **argv) {
    if (argc < 7) {
        std::printf("Post process server\n");
        return 0;
    }
    // A write beyond the file size limit then fails and is reported like any
    // other failed write, instead of ending the process with the staged
    // output left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    const Arguments args = ParseArguments(argv);
    EchoArguments(args);
    return RunPipeline(args);
}
