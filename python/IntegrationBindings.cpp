#include "IntegrationBindings.h"

#include "IntegrationRegistration.h"

namespace open3d {

void RegisterIntegrationModule(pybind11::module &m) {
    integration::RegisterColorType(m);
    integration::RegisterTSDFVolume(m);
    integration::RegisterUniformTSDFVolume(m);
    integration::RegisterScalableTSDFVolume(m);
}

}  // namespace open3d
