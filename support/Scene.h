#pragma once

// Scenes of planes and spheres seen by a pinhole camera at the world origin
// looking down +z (extrinsic identity), rendered analytically: depth, a
// colour texture that is a smooth function of the world position, and the
// true surface for checking what a volume extracts.

#include <Eigen/Core>
#include <vector>

#include <open3d/camera/PinholeCameraIntrinsic.h>
#include <open3d/geometry/RGBDImage.h>

#include "integration/core/TSDFVolumeColorType.h"

namespace support {

class Scene {
public:
    /// The plane normal . X = offset; its outside is the side of the camera.
    void AddPlane(const Eigen::Vector3d &normal, double offset);
    void AddSphere(const Eigen::Vector3d &centre, double radius);

    /// Depth (camera z) of the first surface along the ray through pixel
    /// (u, v), or 0 where the ray meets nothing.
    double Depth(const open3d::camera::PinholeCameraIntrinsic &intrinsic, int u, int v) const;

    /// Colour on the 0..255 scale at a world position.
    static Eigen::Vector3d Texture(const Eigen::Vector3d &x);

    /// Float depth and, by colour type, an 8-bit RGB texture, a float grey
    /// image of 0.75 or no colour image.
    open3d::geometry::RGBDImage Render(const open3d::camera::PinholeCameraIntrinsic &intrinsic,
                                       open3d::integration::TSDFVolumeColorType type) const;

    /// Distance from x to the nearest surface, and that surface's outward
    /// normal (towards the camera for a plane, radial for a sphere).
    double Distance(const Eigen::Vector3d &x, Eigen::Vector3d *normal) const;

    /// Signed distance from x to the scene: the smallest of the distances
    /// to each surface, positive on the camera's side of a plane and outside
    /// a sphere.
    double SignedDistance(const Eigen::Vector3d &x) const;

private:
    struct Plane {
        Eigen::Vector3d normal;
        double offset;
    };
    struct Sphere {
        Eigen::Vector3d centre;
        double radius;
    };
    std::vector<Plane> planes_;
    std::vector<Sphere> spheres_;
};

/// A sphere in front of a wall: the scene of the benchmarks.
struct SphereAndWall {
    Eigen::Vector3d sphere_centre;
    double sphere_radius;
    /// The wall's normal (either orientation) and the depth at which it
    /// crosses the optical axis.
    Eigen::Vector3d wall_normal;
    double wall_depth;

    Scene ToScene() const;
};

/// A camera of `width` x `height` pixels, focal length `focal` in both
/// directions and the principal point at the image centre.
open3d::camera::PinholeCameraIntrinsic Camera(int width, int height, double focal);

}  // namespace support
