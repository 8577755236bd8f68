/*
 * Tests that ClassMethodDocInject rewrites a bound method's docstring into its signature, original
 * text, an Args section with each argument's type, default and given description, and a Returns
 * section. Each test builds a fresh embedded interpreter and a "docs" module whose Widget methods
 * cover a matrix argument, a default containing a comma, a float result and an overload. Logger
 * output is gathered in log_ so the tests can check warnings. When the doc cannot be rewritten, it
 * is kept and a warning is logged.
 */
#include <gtest/gtest.h>
#include <open3d/utility/Logging.h>
#include <pybind11/eigen.h>
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "Docstring.h"

namespace py = pybind11;
using open3d::docstring::ClassMethodDocInject;

namespace {

struct Widget {};

class DocstringTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = py::module_::create_extension_module("docs", nullptr, &def_);
        py::class_<Widget>(module_, "Widget")
            .def(
                "place",
                [](Widget &,
                   const Eigen::Matrix4d &,
                   int,
                   const std::string &) {},
                "Places the widget.",
                py::arg("position"),
                py::arg("layer"),
                py::arg("label") = "a, b")
            .def(
                "size", [](Widget &) { return 1.5; }, "Its size.")
            .def("over", [](Widget &, int) {})
            .def("over", [](Widget &, double) {});
        // Captures every logged line, so a test with nothing to warn about leaves log_ empty.
        // TearDown resets this so the logger never calls into a destroyed fixture.
        open3d::utility::Logger::GetInstance().SetPrintFunction(
            [this](const std::string &line) { log_ += line; });
    }
    void TearDown() override {
        open3d::utility::Logger::GetInstance().ResetPrintFunction();
    }
    std::string Doc(const char *method) {
        return py::str(module_.attr("Widget").attr(method).attr("__doc__"));
    }

    // Members are destroyed in reverse order, so module_ releases its reference before the
    // interpreter shuts down.
    py::scoped_interpreter interpreter_;
    py::module_::module_def def_{};
    py::module_ module_;
    std::string log_;
};

TEST_F(DocstringTest, WritesArgsWithTypesAndDocsThenReturns) {
    // The "unknown" description matches no argument and is dropped without a warning, as the empty
    // log_ shows.
    ClassMethodDocInject(module_,
                         "Widget",
                         "place",
                         {{"position", "Where it goes."},
                          {"label", "Its label."},
                          {"unknown", "Not an argument."}});
    EXPECT_EQ(
        Doc("place"),
        "place(self, position, layer, label='a, b')\n"
        "\n"
        "Places the widget.\n"
        "\n"
        "Args:\n"
        "    position (numpy.ndarray[numpy.float64[4, 4]]): Where it goes.\n"
        "    layer (int)\n"
        "    label (str, optional, default='a, b'): Its label.\n"
        "\n"
        "Returns:\n"
        "    None\n");
    EXPECT_EQ(log_, "");
}

TEST_F(DocstringTest, MethodOfSelfAloneHasNoArgsSection) {
    ClassMethodDocInject(module_, "Widget", "size");
    EXPECT_EQ(Doc("size"), "size(self)\n\nIts size.\n\nReturns:\n    float\n");
}

TEST_F(DocstringTest, WarnsAndKeepsTheDocWhenItCannotRewrite) {
    const std::string overloaded = Doc("over");
    ClassMethodDocInject(module_, "Widget", "missing");
    ClassMethodDocInject(module_, "Gadget", "size");
    // Overloads put several signatures in one doc, so this one is left unchanged.
    ClassMethodDocInject(module_, "Widget", "over");
    EXPECT_EQ(Doc("over"), overloaded);
    EXPECT_NE(log_.find("Widget.missing: method not found"), std::string::npos);
    EXPECT_NE(log_.find("Gadget.size: class not found"), std::string::npos);
    EXPECT_NE(log_.find("Widget.over: doc has no single signature"),
              std::string::npos);
}

}  // namespace
