#include "integration/core/IntegrationError.h"

#include <stdexcept>

namespace open3d {
namespace integration {

namespace {
const char kErrorPrefix[] = "[Open3D ERROR] ";
}

void RaiseError(const std::string &message) {
    throw std::runtime_error(kErrorPrefix + message);
}

void RaiseInvalidArgument(const std::string &message) {
    throw std::invalid_argument(kErrorPrefix + message);
}

}  // namespace integration
}  // namespace open3d
