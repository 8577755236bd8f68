#pragma once

#include <string>

namespace open3d {
namespace integration {

/// Reports a failure the way the module's callers see it: a std::runtime_error
/// whose text is "[Open3D ERROR] " followed by `message`. Nothing is written to
/// any stream.
[[noreturn]] void RaiseError(const std::string &message);

/// Same prefix, thrown as std::invalid_argument (ValueError in Python); used
/// for constructor arguments outside the working range.
[[noreturn]] void RaiseInvalidArgument(const std::string &message);

}  // namespace integration
}  // namespace open3d
