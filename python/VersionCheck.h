#pragma once

#include <cstring>
#include <string>

namespace open3d {

/// True when `interpreter_version`, the interpreter's own version text (such
/// as "3.11.2 (main, Mar 13 2023, ...) [GCC 12.2.0]"), belongs to the release
/// `compiled_version` ("M.m") that the module was built for: it begins with
/// that text and the next character is not a decimal digit, so "3.1" does not
/// accept "3.11.0" and "3.9" does not accept "3.90".
inline bool InterpreterVersionMatches(const char *compiled_version,
                                      const char *interpreter_version) {
    const std::size_t n = std::strlen(compiled_version);
    if (std::strncmp(interpreter_version, compiled_version, n) != 0) {
        return false;
    }
    const char next = interpreter_version[n];
    return next < '0' || next > '9';
}

/// The ImportError text for an interpreter the module was not built for.
inline std::string VersionMismatchMessage(const char *compiled_version,
                                          const char *interpreter_version) {
    return std::string("Python version mismatch: module was compiled for "
                       "Python ") +
           compiled_version +
           ", but the interpreter version is incompatible: " +
           interpreter_version + ".";
}

}  // namespace open3d
