/*
 * Converts meshpolish's six positional arguments into an Arguments record and prints them.
 */
#include "arguments.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

int ToInt(const char *text) {
    long value = std::strtol(text, nullptr, 10);
    // strtol yields a long, which may be wider than int, so results outside the int range clamp,
    // e.g. 3000000000 gives INT_MAX.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

Arguments ParseArguments(char **argv) {
    Arguments args;
    args.maxHoleSize = ToInt(argv[1]);
    args.maxFloaterRemovalSize = ToInt(argv[2]);
    args.smoothingSteps = ToInt(argv[3]);
    // A whole percentage becomes a fraction: 50 gives 0.5.
    args.reduction = static_cast<float>(ToInt(argv[4])) / 100.0f;
    args.inFile = argv[5];
    args.outFile = argv[6];
    return args;
}

void EchoArguments(const Arguments &args) {
    std::printf("Max hole fill  %i\n", args.maxHoleSize);
    std::printf("maxFloaterRemovalSize  %i\n", args.maxFloaterRemovalSize);
    std::printf("smoothing  %i\n", args.smoothingSteps);
    std::printf("Reduction  %f\n", args.reduction);
    std::printf("In file  %s\n", args.inFile.c_str());
    std::printf("Out file  %s\n\n", args.outFile.c_str());
}
