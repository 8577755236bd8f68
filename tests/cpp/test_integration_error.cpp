#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "integration/core/IntegrationError.h"

using namespace open3d::integration;

namespace {

// Runs `body` as the public operation `name` does: a refusal leaves under
// the operation's name, anything else as it was thrown.
void RunAs(const std::string &name, void (*body)()) {
    try {
        body();
    } catch (const Refusal &refusal) {
        refusal.RaiseAs(name);
    }
}

}  // namespace

TEST(IntegrationError, RuntimeErrorCarriesPrefixedMessage) {
    try {
        RunAs("UniformTSDFVolume::Integrate",
              [] { throw RefusedCall("Unsupported image format."); });
        FAIL() << "the refusal was not raised";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(),
                     "[Open3D ERROR] [UniformTSDFVolume::Integrate] Unsupported "
                     "image format.");
    }
}

TEST(IntegrationError, InvalidArgumentCarriesPrefixedMessage) {
    EXPECT_THROW(RunAs("Grid", [] { throw RefusedArgument("x"); }),
                 std::invalid_argument);
    try {
        RunAs("Grid", [] { throw RefusedArgument("bad value"); });
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "[Open3D ERROR] [Grid] bad value");
    }
}

// A refusal carries the reason alone, and is already of the standard type
// its kind reaches Python as.
TEST(IntegrationError, RefusalsCarryTheReasonAlone) {
    try {
        throw RefusedArgument("bad value");
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "bad value");
    }
    try {
        throw RefusedCall("bad frame");
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "bad frame");
    }
}

// An operation that calls another public operation leaves that one's named
// error as it is, and other exceptions pass through.
TEST(IntegrationError, AnOperationNamesOnlyItsOwnRefusals) {
    try {
        RunAs("ScalableTSDFVolume::Integrate", [] {
            RunAs("UniformTSDFVolume", [] { throw RefusedArgument("inner"); });
        });
        FAIL() << "the refusal was not raised";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "[Open3D ERROR] [UniformTSDFVolume] inner");
    }
    EXPECT_THROW(RunAs("Grid", [] { throw std::bad_alloc(); }), std::bad_alloc);
    try {
        RunAs("Grid", [] { throw std::runtime_error("the library's own"); });
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "the library's own");
    }
}
