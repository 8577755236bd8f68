#pragma once

#include <type_traits>

namespace open3d {
namespace integration {

/// Alias (trampoline) type registered with each volume class. It adds no
/// state and no behaviour: the bindings never create one, and because it
/// cannot be built from a `T` the binding layer refuses to initialise
/// instances of Python subclasses of the concrete volumes instead of
/// slicing a volume into an alias.
template <typename T>
class PyTSDFVolume : public T {
public:
    using T::T;
};

}  // namespace integration
}  // namespace open3d
