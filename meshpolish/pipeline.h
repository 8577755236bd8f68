// The post-processing run from loading the input to saving the result.
#pragma once

#include "arguments.h"

// Runs every stage on the input file, reporting each on standard output, and
// returns the process exit status: 0 when the result was saved, 1 when the
// input could not be read, memory ran out while processing ("Error
// processing file  <inFile>: out of memory") or the output could not be
// written.
int RunPipeline(const Arguments &args);
