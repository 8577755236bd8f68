// Each use the bindings make of pybind11's internals (Pybind11Internals.h),
// exercised on small classes of its own: these fail when pybind11 changes
// what the bindings rely on.

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "Pybind11Internals.h"

namespace py = pybind11;
namespace internals = open3d::pybind11_internals;

namespace {

struct Point {
    int x = 0;
};

struct Line {
    Point start;
};

enum class Shade : int { Dark = 0, Light = 1 };

class Pybind11InternalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = py::module_::create_extension_module("internals", nullptr,
                                                       &def_);
        py::class_<Point>(module_, "Point")
            .def(py::init<int>())
            .def_readwrite("x", &Point::x)
            .def_property_readonly_static("kind",
                                          [](py::handle) { return "point"; });
        py::class_<Line>(module_, "Line")
            .def(py::init<>())
            .def_readwrite("start", &Line::start);
        py::enum_<Shade>(module_, "Shade")
            .value("Dark", Shade::Dark)
            .value("Light", Shade::Light);
        point_type_ = module_.attr("Point");
    }

    py::object Bare() { return point_type_.attr("__new__")(point_type_); }

    py::scoped_interpreter interpreter_;
    py::module_::module_def def_{};
    py::module_ module_;
    py::object point_type_;
};

TEST(Pybind11Release, IsTheOneTheInternalsWereCheckedAgainst) {
    EXPECT_EQ(PYBIND11_VERSION_HEX, internals::kCheckedPybind11VersionHex)
        << "Re-check every function of Pybind11Internals.h against this "
           "pybind11 release, then update kCheckedPybind11VersionHex.";
}

TEST_F(Pybind11InternalsTest, ValueAndHolderWalk) {
    // __new__ alone: unregistered, no storage yet.
    py::object bare = Bare();
    EXPECT_FALSE(internals::IsConstructed(bare));
    EXPECT_EQ(internals::ValueSlot(bare, typeid(Point)), nullptr);

    // A constructor builds and registers the value; the object owns it.
    py::object made = point_type_(7);
    EXPECT_TRUE(internals::IsConstructed(made));
    EXPECT_TRUE(internals::OwnsValue(made));
    EXPECT_EQ(static_cast<Point *>(internals::ValueSlot(made, typeid(Point)))->x,
              7);

    // A reference into another object's memory does not own its value.
    py::object line = module_.attr("Line")();
    py::object start = line.attr("start");
    EXPECT_TRUE(internals::IsConstructed(start));
    EXPECT_FALSE(internals::OwnsValue(start));

    // Building the value in the slot and registering it makes the bare
    // object whole, as a constructor would.
    internals::ValueSlot(bare, typeid(Point)) = new Point{5};
    internals::RegisterConstructed(bare, typeid(Point));
    EXPECT_TRUE(internals::IsConstructed(bare));
    EXPECT_EQ(bare.attr("x").cast<int>(), 5);
}

TEST_F(Pybind11InternalsTest, SetStateIsRunAsAConstructorUntilMadePlain) {
    for (const bool plain : {false, true}) {
        py::cpp_function set_state(
            [](Point &self, int x) { self.x = x; }, py::name("__setstate__"),
            py::is_method(point_type_), py::arg("state"));
        if (plain) internals::MakePlainMethod(set_state);
        point_type_.attr("__setstate__") = set_state;
        py::object point = point_type_(1);
        point.attr("__setstate__")(9);
        // As a constructor it is skipped for a value that already exists.
        EXPECT_EQ(point.attr("x").cast<int>(), plain ? 9 : 1) << plain;
    }
}

TEST_F(Pybind11InternalsTest, BoundFunctionAndItsDoc) {
    py::object init = point_type_.attr("__init__");
    PyCFunctionObject *function = internals::BoundFunction(init.ptr());
    ASSERT_NE(function, nullptr);
    internals::ReplaceDoc(function, "A new doc.");
    EXPECT_EQ(py::str(init.attr("__doc__")).cast<std::string>(), "A new doc.");

    // A function pybind11 did not make is not one of its bound functions.
    py::object builtin = py::module_::import("builtins").attr("len");
    EXPECT_EQ(internals::BoundFunction(builtin.ptr()), nullptr);
}

TEST_F(Pybind11InternalsTest, StaticPropertiesAndEnumNames) {
    py::object kind = point_type_.attr("__dict__")["kind"];
    EXPECT_TRUE(py::isinstance(kind, internals::StaticPropertyType()));
    EXPECT_EQ(point_type_.attr("kind").cast<std::string>(), "point");

    py::object shade = module_.attr("Shade");
    EXPECT_EQ(internals::EnumEntryName(shade.attr("Light")), "Light");
    EXPECT_EQ(internals::EnumEntryName(shade(5)), "???");
}

}  // namespace
