#pragma once

#include <stdexcept>
#include <string>

namespace open3d {
namespace integration {

// How the module refuses. A check throws one of the two kinds below with the
// reason alone ("Unsupported image format."); the public operation that ran
// it (a constructor, Integrate, an extraction, a binding, meshFromImagesKZ)
// catches it as a Refusal and raises it under its own name, once:
//
//     void UniformTSDFVolume::Integrate(...) try {
//         ...
//     } catch (const Refusal &refusal) {
//         refusal.RaiseAs("UniformTSDFVolume::Integrate");
//     }
//
// so that callers see "[Open3D ERROR] [<name>] <reason>". Other exceptions
// (std::bad_alloc, the library's own errors) pass through unchanged.

/// What both kinds share: raising the refusal as the error of an operation.
class Refusal {
public:
    /// Throws "[Open3D ERROR] [<name>] <reason>" as the standard exception of
    /// the kind (std::invalid_argument or std::runtime_error). The named
    /// error is not a Refusal, so an operation that calls another public
    /// operation never renames that one's errors.
    [[noreturn]] void RaiseAs(const std::string &name) const;

protected:
    enum class Kind { kArgument, kCall };
    Refusal(Kind kind, const std::string &reason)
        : kind_(kind), reason_(reason) {}
    ~Refusal() = default;

private:
    Kind kind_;
    std::string reason_;
};

/// A value the caller passed is outside what the operation accepts.
/// Reaches Python as ValueError.
class RefusedArgument : public std::invalid_argument, public Refusal {
public:
    explicit RefusedArgument(const std::string &reason)
        : std::invalid_argument(reason), Refusal(Kind::kArgument, reason) {}
};

/// The operation cannot run on what it was given: a frame it cannot fuse, a
/// field written since construction that no longer holds. Reaches Python as
/// RuntimeError.
class RefusedCall : public std::runtime_error, public Refusal {
public:
    explicit RefusedCall(const std::string &reason)
        : std::runtime_error(reason), Refusal(Kind::kCall, reason) {}
};

}  // namespace integration
}  // namespace open3d
