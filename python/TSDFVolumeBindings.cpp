#include <pybind11/eigen.h>
#include <pybind11/pybind11.h>

#include <string>

#include "Docstring.h"
#include "ExtrinsicArgument.h"
#include "IntegrationRegistration.h"
#include "PyTSDFVolume.h"
#include "VolumeClassBindings.h"
#include "integration/volumes/TSDFVolume.h"

namespace py = pybind11;

namespace open3d {
namespace integration {

void RegisterTSDFVolume(py::module &m) {
    // No __init__: only the concrete classes create volumes.
    py::class_<TSDFVolume, PyTSDFVolume<TSDFVolume>> tsdf_volume(
        m, "TSDFVolume", "Base class of the TSDF");

    tsdf_volume
        .def(
            "reset",
            [](Held<TSDFVolume> self) { self->Reset(); },
            "Function to reset the integration::TSDFVolume")
        .def(
            "integrate",
            [](Held<TSDFVolume> self,
               Held<geometry::RGBDImage> image,
               Held<camera::PinholeCameraIntrinsic> intrinsic,
               const ExtrinsicArgument &extrinsic,
               Held<geometry::RGBDImage> weights) {
                self->Integrate(*image, *intrinsic, extrinsic.matrix, *weights);
            },
            "Function to integrate an RGB-D image into the volume",
            py::arg("image"),
            py::arg("intrinsic"),
            py::arg("extrinsic"),
            py::arg("weights"))
        .def(
            "extract_point_cloud",
            [](Held<TSDFVolume> self) { return self->ExtractPointCloud(); },
            "Function to extract a point cloud with normals")
        .def(
            "extract_triangle_mesh",
            [](Held<TSDFVolume> self) { return self->ExtractTriangleMesh(); },
            "Function to extract a triangle mesh");

    // Read-write fields; the getters return references into the volume
    // (reference_internal), so a colour type read earlier sees later writes.
    DefineField(tsdf_volume,
                "voxel_length",
                &TSDFVolume::voxel_length_,
                "float: Voxel size.");
    DefineField(tsdf_volume,
                "sdf_trunc",
                &TSDFVolume::sdf_trunc_,
                "float: Truncation value for signed distance function (SDF).");
    tsdf_volume.def_property(
        "color_type",
        [](Held<TSDFVolume> self) -> TSDFVolumeColorType & {
            return self->color_type_;
        },
        [](Held<TSDFVolume> self, const TSDFVolumeColorType &value) {
            CheckColorTypeField(value);
            self->color_type_ = value;
        },
        py::return_value_policy::reference_internal,
        "integration.TSDFVolumeColorType: Color type of the TSDF "
        "volume.");
    // Volumes cannot be pickled. Python's refusal reaches only protocols 2
    // and up; below them (and from a direct call) copyreg would instantiate
    // the binding layer's base class and end the process. This answers every
    // protocol with Python's own refusal.
    tsdf_volume.def("__reduce__", [](const py::object &self) -> py::object {
        throw py::type_error(std::string("cannot pickle '") +
                             Py_TYPE(self.ptr())->tp_name + "' object");
    });

    docstring::ClassMethodDocInject(m, "TSDFVolume", "extract_point_cloud");
    docstring::ClassMethodDocInject(m, "TSDFVolume", "extract_triangle_mesh");
    docstring::ClassMethodDocInject(
        m,
        "TSDFVolume",
        "integrate",
        {{"image", "RGBD image."},
         {"intrinsic", "Pinhole camera intrinsic parameters."},
         {"extrinsic", "Extrinsic parameters."},
         {"weights", "RGBD image holding integration weights."}});
    docstring::ClassMethodDocInject(m, "TSDFVolume", "reset");
}

}  // namespace integration
}  // namespace open3d
