#pragma once

#include <functional>
#include <string>

namespace support {

/// Runs `call`; returns the text of the std::runtime_error (or subclass) it
/// throws, or "" if it returns normally.
std::string ErrorOf(const std::function<void()> &call);

/// Runs `call` as the body of a public operation named `name`: returns the
/// text a refusal it throws reaches callers with ("[Open3D ERROR] [<name>]
/// <reason>", Refusal::RaiseAs), or "" if it returns normally.
std::string ErrorOf(const std::string &name, const std::function<void()> &call);

bool StartsWith(const std::string &text, const std::string &prefix);

}  // namespace support
