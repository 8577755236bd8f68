/*
 * Runs a callable and turns the error it raises into text for comparison. The plain form returns a
 * runtime_error's message. The named form returns the text Refusal::RaiseAs produces for that
 * operation name. Both return an empty string when the call returns normally.
 */
#include "support/ErrorOf.h"

#include <stdexcept>

#include "integration/core/IntegrationError.h"

namespace support {

std::string ErrorOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "";
}

// Only a Refusal is caught, so any other exception from `call` passes through to the caller.
std::string ErrorOf(const std::string &name, const std::function<void()> &call) {
    try {
        call();
    } catch (const open3d::integration::Refusal &refusal) {
        try {
            refusal.RaiseAs(name);
        } catch (const std::exception &e) {
            return e.what();
        }
    }
    return "";
}

// compare clamps the length to the text, so a prefix longer than the text gives false instead of
// throwing.
bool StartsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace support
