#include "IntegrationBindings.h"

#include <Python.h>

#include "IntegrationRegistration.h"
#include "integration/volumes/ScalableTSDFVolume.h"
#include "integration/volumes/TSDFVolume.h"
#include "integration/volumes/UniformTSDFVolume.h"

namespace py = pybind11;

namespace open3d {

namespace {

/// Marks a finished type immutable, as the interpreter's own types are.
/// Python then refuses `__class__` assignment to or from it: any pybind11
/// object shares these types' memory layout, so the assignment would be
/// allowed, and a member would read (or write) the held object as a class
/// it is not — a scalable volume as a uniform one, a volume as a colour
/// type. Like a built-in type, a sealed type takes no new class attributes.
void Seal(py::handle type) {
    auto *object = reinterpret_cast<PyTypeObject *>(type.ptr());
    object->tp_flags |= Py_TPFLAGS_IMMUTABLETYPE;
    PyType_Modified(object);
}

}  // namespace

void RegisterIntegrationModule(pybind11::module &m) {
    integration::RegisterColorType(m);
    integration::RegisterTSDFVolume(m);
    integration::RegisterUniformTSDFVolume(m);
    integration::RegisterScalableTSDFVolume(m);

    Seal(py::type::of<integration::TSDFVolumeColorType>());
    Seal(py::type::of<integration::TSDFVolume>());
    Seal(py::type::of<integration::UniformTSDFVolume>());
    Seal(py::type::of<integration::ScalableTSDFVolume>());
}

}  // namespace open3d
