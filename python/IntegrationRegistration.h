#pragma once

#include <pybind11/pybind11.h>

#include "ColorTypeArgument.h"

namespace open3d {
namespace integration {

// The steps of RegisterIntegrationModule, one file each. They must run in
// this order: each class needs the types registered before it to name them
// in its signatures and to derive from them.

/// The enum TSDFVolumeColorType, its entries also exported into `m`.
void RegisterColorType(pybind11::module &m);

/// Refuses a colour type about to be written into a volume's field unless
/// it is one of the three entries (RequireNamedColorType, raised as
/// ValueError under "[TSDFVolume]", the class whose property holds it), so
/// that no volume field ever holds another.
void CheckColorTypeField(TSDFVolumeColorType type);

/// The base class TSDFVolume with its methods and properties.
void RegisterTSDFVolume(pybind11::module &m);

/// The classes UniformTSDFVolume and ScalableTSDFVolume.
void RegisterUniformTSDFVolume(pybind11::module &m);
void RegisterScalableTSDFVolume(pybind11::module &m);

}  // namespace integration
}  // namespace open3d
