#include "Open3DBindings.h"

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <unordered_set>

namespace py = pybind11;

namespace open3d {

namespace {

// The extension's init symbol is PyInit_pybind, so the name it is loaded
// under must end in "pybind".
const char kOpen3DModuleName[] = "pybind";

bool IsOpen3DModuleName(const std::string &key) {
    const std::string prefix = std::string(kOpen3DModuleName) + ".";
    return key == kOpen3DModuleName || key.rfind(prefix, 0) == 0;
}

py::module_ LoadFromFile(const char *path) {
    if (access(path, R_OK) != 0) {
        throw std::runtime_error(
                std::string("The library's Python bindings are missing: ") +
                path + " (reinstall python3-open3d and rebuild this module)");
    }
    py::dict modules = py::module_::import("sys").attr("modules");
    std::unordered_set<std::string> known;
    for (auto item : modules) {
        known.insert(py::str(item.first));
    }

    py::module_ util = py::module_::import("importlib.util");
    py::object spec =
            util.attr("spec_from_file_location")(kOpen3DModuleName, path);
    if (spec.is_none()) {
        throw std::runtime_error(
                std::string("The library's Python bindings cannot be "
                            "loaded from ") +
                path);
    }
    py::object library = util.attr("module_from_spec")(spec);
    spec.attr("loader").attr("exec_module")(library);

    // The library entered itself and its submodules (its own integration
    // classes among them) into the module table; only our names stay there.
    for (auto item : py::list(modules.attr("keys")())) {
        const std::string key = py::str(item);
        if (IsOpen3DModuleName(key) && known.count(key) == 0) {
            modules.attr("pop")(key);
        }
    }
    return py::reinterpret_borrow<py::module_>(library);
}

void RenameClasses(py::handle scope,
                   const std::string &old_module,
                   const std::string &new_module,
                   std::unordered_set<PyObject *> &seen) {
    py::dict members = scope.attr("__dict__");
    for (auto item : members) {
        py::handle value = item.second;
        if (!PyType_Check(value.ptr()) || !seen.insert(value.ptr()).second ||
            !py::hasattr(value, "__module__") ||
            py::str(value.attr("__module__")).cast<std::string>() !=
                    old_module) {
            continue;
        }
        value.attr("__module__") = py::str(new_module);
        RenameClasses(value, old_module, new_module, seen);
    }
}

void Present(py::module_ module,
             const std::string &full_name,
             py::dict &modules) {
    const std::string old_name = py::str(module.attr("__name__"));
    module.attr("__name__") = py::str(full_name);
    modules[py::str(full_name)] = module;

    std::unordered_set<PyObject *> seen;
    RenameClasses(module, old_name, full_name, seen);

    py::dict members = module.attr("__dict__");
    for (auto item : members) {
        if (!PyModule_Check(item.second.ptr())) continue;
        const std::string child = py::str(item.second.attr("__name__"));
        if (child.rfind(old_name + ".", 0) != 0) continue;
        Present(py::reinterpret_borrow<py::module_>(item.second),
                full_name + "." + py::str(item.first).cast<std::string>(),
                modules);
    }
}

}  // namespace

py::module_ LoadOpen3DBindings() {
    // Kept for the life of the process: the library's types must outlive
    // every object of theirs, and the modules that are not presented (its
    // tensor API, its own integration classes) are held only here.
    static py::module_ *library = nullptr;
    if (library == nullptr) {
        library = new py::module_(LoadFromFile(OPEN3D_LIBRARY_BINDINGS_PATH));
    }
    return *library;
}

void PresentOpen3DSubmodule(py::module_ &top,
                             const char *name,
                             py::module_ submodule) {
    py::dict modules = py::module_::import("sys").attr("modules");
    const std::string full_name =
            py::str(top.attr("__name__")).cast<std::string>() + "." + name;
    Present(submodule, full_name, modules);
    top.attr(name) = submodule;
}

}  // namespace open3d
