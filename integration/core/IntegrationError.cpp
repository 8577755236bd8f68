/*
 * Turns a Refusal into invalid_argument for argument refusals or runtime_error otherwise, its text
 * prefixed with the operation's name.
 */
#include "integration/core/IntegrationError.h"

namespace open3d {
namespace integration {

void Refusal::RaiseAs(const std::string &name) const {
    const std::string text = "[Open3D ERROR] [" + name + "] " + reason_;
    if (kind_ == Kind::kArgument) throw std::invalid_argument(text);
    throw std::runtime_error(text);
}

}  // namespace integration
}  // namespace open3d
