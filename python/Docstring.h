#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <unordered_map>

namespace open3d {
namespace docstring {

/// Rewrites the doc of method `function_name` of class `class_name` in
/// `pybind_module` into a structured doc:
///
///     name(self, arg, ...)
///
///     <doc text>
///
///     Args:
///         arg (<type>): <doc from map_parameter_docs>
///
///     Returns:
///         <result type>
///
/// The "Args:" section lists every argument but `self`, in signature order;
/// a method that takes only `self` has none. The types come from the
/// signature that the binding layer generated. When the class or method is
/// missing, or its doc is not a single generated signature, a warning is
/// logged and the doc stays as it was.
void ClassMethodDocInject(pybind11::module &pybind_module,
                          const std::string &class_name,
                          const std::string &function_name,
                          const std::unordered_map<std::string, std::string>
                              &map_parameter_docs = {});

}  // namespace docstring
}  // namespace open3d
