#pragma once

#include <functional>
#include <string>

namespace support {

/// Runs `call`; returns the text of the std::runtime_error (or subclass) it
/// throws, or "" if it returns normally.
std::string ErrorOf(const std::function<void()> &call);

bool StartsWith(const std::string &text, const std::string &prefix);

}  // namespace support
