#include <gtest/gtest.h>

#include <stdexcept>

#include "integration/core/IntegrationError.h"

using namespace open3d::integration;

TEST(IntegrationError, RuntimeErrorCarriesPrefixedMessage) {
    try {
        RaiseError("[UniformTSDFVolume::Integrate] Unsupported image format.");
        FAIL() << "RaiseError returned";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(),
                     "[Open3D ERROR] [UniformTSDFVolume::Integrate] Unsupported "
                     "image format.");
    }
}

TEST(IntegrationError, InvalidArgumentCarriesPrefixedMessage) {
    EXPECT_THROW(RaiseInvalidArgument("x"), std::invalid_argument);
    try {
        RaiseInvalidArgument("bad value");
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "[Open3D ERROR] bad value");
    }
}
