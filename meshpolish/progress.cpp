/*
 * Writes each VCGlib progress report to standard output and never cancels.
 */
#include "progress.h"

#include <iostream>

bool progressCallback(const int pos, const char *str) {
    std::cout << "str: " << str << " " << pos << "%\r";
    return true;
}
