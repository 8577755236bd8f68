// Progress reports of the long VCGlib stages.
#pragma once

// Matches vcg::CallBackPos: writes "str: <text> <pos>%\r" to standard output,
// without a newline or flush, so each report overwrites the one before on a
// terminal. Always lets the caller go on.
bool progressCallback(const int pos, const char *str);
