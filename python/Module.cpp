// Entry of the `open3d` extension module: checks the interpreter, builds the
// top-level module from the library's bindings and our own `integration`
// submodule, and adds meshFromImagesKZ.

#include <pybind11/eigen.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "BorrowedList.h"
#include "ExtrinsicArgument.h"
#include "Held.h"
#include "IntegrationBindings.h"
#include "Open3DBindings.h"
#include "MeshFromImages.h"
#include "Pybind11Internals.h"
#include "VersionCheck.h"

namespace py = pybind11;

namespace open3d {

namespace {

// "M.m" of the interpreter this module is compiled against.
const char kCompiledPythonVersion[] = PYBIND11_TOSTRING(
        PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

// A library submodule: its short name under `open3d` and its place in the
// library's bindings (nested modules joined by '.').
struct Open3DSubmodule {
    const char *name;
    const char *path;
};

py::module_ Open3DModule(py::module_ library, const std::string &path) {
    py::object m = library;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('.', start), path.size());
        m = m.attr(py::str(path.substr(start, end - start)));
        start = end + 1;
    }
    return py::reinterpret_borrow<py::module_>(m);
}

void PresentAll(py::module_ &m,
                py::module_ library,
                std::initializer_list<Open3DSubmodule> submodules) {
    for (const auto &s : submodules) {
        PresentOpen3DSubmodule(m, s.name, Open3DModule(library, s.path));
    }
}

// Restores the `open3d.*` entries of the module table after a failed
// assembly: entries it added go, entries it replaced come back.
class ModuleTableGuard {
public:
    ModuleTableGuard() : modules_(py::module_::import("sys").attr("modules")) {
        for (auto item : modules_) {
            if (IsOurs(item.first)) before_[item.first] = item.second;
        }
    }

    void Restore() {
        for (auto key : py::list(modules_.attr("keys")())) {
            if (!IsOurs(key)) continue;
            if (before_.contains(key)) {
                modules_[key] = before_[key];
            } else {
                modules_.attr("pop")(key);
            }
        }
    }

private:
    static bool IsOurs(py::handle key) {
        return py::isinstance<py::str>(key) &&
               py::str(key).cast<std::string>().rfind("open3d.", 0) == 0;
    }

    py::dict modules_;
    py::dict before_;
};

}  // namespace

void InitPythonModule(py::module_ &m) {
    m.attr("__doc__") = py::str("Python binding of Open3D");

    // The library's types must be registered before anything of ours that
    // takes or returns them is defined, so that conversions and generated
    // signatures find them.
    py::module_ library = LoadOpen3DBindings();
    PresentAll(m, library,
               {{"utility", "utility"},
                {"camera", "camera"},
                {"color_map", "pipelines.color_map"},
                {"geometry", "geometry"}});
    py::module_ integration = m.def_submodule("integration");
    RegisterIntegrationModule(integration);
    PresentAll(m, library,
               {{"io", "io"},
                {"registration", "pipelines.registration"},
                {"odometry", "pipelines.odometry"},
                {"visualization", "visualization"}});

    // The extrinsics arrive as ExtrinsicArgument so that the signature names
    // them as `integrate` names its extrinsic. The frames and weight images
    // are the caller's own objects, not copies; they and the intrinsic are
    // Held, so that objects made by `__new__` alone are refused.
    m.def("meshFromImagesKZ",
          [](float voxel_length,
             float sdf_trunc,
             int unused_int,
             int volume_unit_resolution,
             int depth_sampling_stride,
             const BorrowedList<geometry::RGBDImage> &rgbd_images,
             Held<camera::PinholeCameraIntrinsic> intrinsic,
             const std::vector<ExtrinsicArgument> &extrinsics,
             const BorrowedList<geometry::Image> &weight_images) {
              std::vector<Eigen::Matrix4d> matrices;
              matrices.reserve(extrinsics.size());
              for (const auto &extrinsic : extrinsics) {
                  matrices.push_back(extrinsic.matrix);
              }
              return meshFromImagesKZ(
                      voxel_length, sdf_trunc, unused_int,
                      volume_unit_resolution, depth_sampling_stride,
                      rgbd_images.items, *intrinsic, matrices,
                      weight_images.items);
          });
}

}  // namespace open3d

extern "C" PYBIND11_EXPORT PyObject *PyInit_open3d() {
    const char *interpreter_version = Py_GetVersion();
    if (!open3d::InterpreterVersionMatches(open3d::kCompiledPythonVersion,
                                           interpreter_version)) {
        PyErr_SetString(PyExc_ImportError,
                        open3d::VersionMismatchMessage(
                                open3d::kCompiledPythonVersion,
                                interpreter_version)
                                .c_str());
        return nullptr;
    }
    open3d::pybind11_internals::CreateInternals();

    // Single-phase initialisation: the definition lives as long as the
    // process, and the interpreter runs this function once.
    auto *def = new PyModuleDef{};
    def->m_base = PyModuleDef_HEAD_INIT;
    def->m_name = "open3d";
    def->m_size = -1;
    PyObject *raw = PyModule_Create2(def, PYTHON_API_VERSION);
    if (raw == nullptr) {
        PyErr_SetString(PyExc_ImportError, "Internal error in module::module()");
        return nullptr;
    }
    auto m = py::reinterpret_steal<py::module_>(raw);

    std::string failure;
    try {
        open3d::ModuleTableGuard table;
        try {
            open3d::InitPythonModule(m);
            return m.release().ptr();
        } catch (...) {
            try {
                table.Restore();
            } catch (...) {
                // Reporting the assembly's own failure matters more.
            }
            throw;
        }
    } catch (py::error_already_set &e) {
        failure = e.what();
    } catch (const std::exception &e) {
        failure = e.what();
    }
    PyErr_SetString(PyExc_ImportError, failure.c_str());
    return nullptr;
}
