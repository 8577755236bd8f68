// The six positional arguments of meshpolish, their conversion and echo.
#pragma once

#include <string>

struct Arguments {
    int maxHoleSize = 0;
    int maxFloaterRemovalSize = 0;
    int smoothingSteps = 0;
    float reduction = 0.0f;  // fraction of the faces to keep
    std::string inFile;
    std::string outFile;
};

// Reads a count as atoi does (leading blanks, optional sign, the digits up to
// the first other character, 0 without digits), but saturates at the int
// limits where atoi's result would be undefined.
int ToInt(const char *text);

// Fills the arguments from argv[1..6]; the caller has checked that they exist.
Arguments ParseArguments(char **argv);

// Prints the parameter lines that open every run.
void EchoArguments(const Arguments &args);
