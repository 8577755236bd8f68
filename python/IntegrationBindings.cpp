#include "IntegrationBindings.h"

namespace open3d {

// Placeholder until the integration bindings land: the submodule stays empty.
void RegisterIntegrationModule(pybind11::module &) {}

}  // namespace open3d
