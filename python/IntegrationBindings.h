#pragma once

#include <pybind11/pybind11.h>

namespace open3d {

/// Fills the `integration` submodule: the colour-type enum, the base class
/// TSDFVolume and the classes UniformTSDFVolume and ScalableTSDFVolume.
void RegisterIntegrationModule(pybind11::module &m);

}  // namespace open3d
