/*
 * Tests InterpreterVersionMatches and VersionMismatchMessage. A compiled "major.minor" matches an
 * interpreter string only when that string starts with the same major and minor, followed by a
 * non-digit or the end of the text. So 3.9 refuses 3.90.1, and 3.1 refuses 3.11.2. The message
 * test fixes the exact wording, with both versions inserted as given.
 */
#include <gtest/gtest.h>

#include "VersionCheck.h"

namespace open3d {
namespace {

struct VersionCase {
    const char *compiled;
    const char *interpreter;
    bool matches;
};

TEST(VersionCheck, ComparesMajorMinorAndRefusesALongerMinor) {
    const VersionCase cases[] = {
            {"3.9", "3.9.0 (default, Oct  6 2020) [GCC 10.2.0]", true},
            {"3.9", "3.9.13", true},
            {"3.9", "3.9", true},  // the end of the text counts as a non-digit
            {"3.9", "3.9+ (heads/main)", true},
            {"3.9", "3.10.4 (main) [GCC 11]", false},
            {"3.9", "3.90.1", false},
            {"3.9", "3.8.10", false},
            {"3.9", "2.9.1", false},
            {"3.9", "3.", false},
            {"3.9", "", false},
            {"3.11", "3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]", true},
            {"3.1", "3.11.2", false},
            {"3.11", "3.1.4", false},
            {"3.11", "3.110", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(InterpreterVersionMatches(c.compiled, c.interpreter),
                  c.matches)
                << "compiled " << c.compiled << ", interpreter "
                << c.interpreter;
    }
}

TEST(VersionCheck, MessageNamesBothVersions) {
    EXPECT_EQ(VersionMismatchMessage("3.9", "3.11.2 (main) [GCC 12.2.0]"),
              "Python version mismatch: module was compiled for Python 3.9, "
              "but the interpreter version is incompatible: 3.11.2 (main) "
              "[GCC 12.2.0].");
}

}  // namespace
}  // namespace open3d
