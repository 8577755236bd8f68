/*
 * An analytic scene of planes and spheres seen from the origin. Depth comes from casting a ray
 * through each pixel. Render adds a colour per pixel, either from the hit position or a fixed
 * grey. Distance and SignedDistance give the true surface for checking what a volume extracts.
 * Planes are stored with unit normals and rescaled offsets, so all distances are in world units.
 * SphereAndWall assembles the two-surface benchmark scene, and Camera makes a centred intrinsic.
 */
#include "support/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace support {

using open3d::camera::PinholeCameraIntrinsic;
using open3d::geometry::RGBDImage;
using open3d::integration::TSDFVolumeColorType;

void Scene::AddPlane(const Eigen::Vector3d &normal, double offset) {
    // Both values are divided by the norm: normal (0,0,2) with offset 4 becomes (0,0,1) with
    // offset 2, which is still the plane z = 2.
    planes_.push_back({normal.normalized(), offset / normal.norm()});
}

void Scene::AddSphere(const Eigen::Vector3d &centre, double radius) {
    spheres_.push_back({centre, radius});
}

double Scene::Depth(const PinholeCameraIntrinsic &intrinsic, int u, int v) const {
    const auto f = intrinsic.GetFocalLength();
    const auto c = intrinsic.GetPrincipalPoint();
    // The ray direction has z = 1, so the ray parameter t equals the camera depth. The answer is
    // the smallest positive t over all surfaces.
    const Eigen::Vector3d d((u - c.first) / f.first, (v - c.second) / f.second, 1.0);
    double best = std::numeric_limits<double>::infinity();
    for (const Plane &p : planes_) {
        const double nd = p.normal.dot(d);
        // A ray parallel to the plane (nd == 0) is skipped. A non-positive t lies behind the
        // camera and is ignored.
        if (nd != 0.0) {
            const double t = p.offset / nd;
            if (t > 0.0) best = std::min(best, t);
        }
    }
    for (const Sphere &s : spheres_) {
        // |t d - C|^2 = r^2
        const double a = d.squaredNorm();
        const double b = -2.0 * d.dot(s.centre);
        const double cc = s.centre.squaredNorm() - s.radius * s.radius;
        const double disc = b * b - 4.0 * a * cc;
        if (disc >= 0.0) {
            // Only the nearer root is tried. For d=(0,0,1), centre (0,0,5) and r=1: a=1, b=-10,
            // cc=24, disc=4, so t=(10-2)/2=4.
            const double t = (-b - std::sqrt(disc)) / (2.0 * a);
            if (t > 0.0) best = std::min(best, t);
        }
    }
    // A ray that hits nothing leaves best at infinity, and that case is reported as depth 0.
    return std::isinf(best) ? 0.0 : best;
}

Eigen::Vector3d Scene::Texture(const Eigen::Vector3d &x) {
    auto clamp = [](double c) { return std::min(255.0, std::max(0.0, c)); };
    // Each channel is clamped to 0..255: x=(0,0,1) gives (128, 128, 140).
    return Eigen::Vector3d(clamp(128.0 + 150.0 * x(0)), clamp(128.0 + 150.0 * x(1)),
                           clamp(40.0 + 100.0 * x(2)));
}

RGBDImage Scene::Render(const PinholeCameraIntrinsic &intrinsic, TSDFVolumeColorType type) const {
    const int w = intrinsic.width_, h = intrinsic.height_;
    RGBDImage frame;
    frame.depth_.Prepare(w, h, 1, 4);
    // A colour image is prepared only for RGB8 and Gray32; for any other type color_ stays empty.
    if (type == TSDFVolumeColorType::RGB8) frame.color_.Prepare(w, h, 3, 1);
    if (type == TSDFVolumeColorType::Gray32) frame.color_.Prepare(w, h, 1, 4);
    const auto f = intrinsic.GetFocalLength();
    const auto c = intrinsic.GetPrincipalPoint();
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            const double z = Depth(intrinsic, u, v);
            *frame.depth_.PointerAt<float>(u, v) = float(z);
            // This back-projects the pixel to its camera-space point. Where nothing was hit, z is
            // 0 and the point is the origin.
            const Eigen::Vector3d x((u - c.first) / f.first * z, (v - c.second) / f.second * z, z);
            if (type == TSDFVolumeColorType::RGB8) {
                const Eigen::Vector3d t = Texture(x);
                for (int k = 0; k < 3; ++k) {
                    *frame.color_.PointerAt<uint8_t>(u, v, k) = uint8_t(std::lround(t(k)));
                }
            } else if (type == TSDFVolumeColorType::Gray32) {
                *frame.color_.PointerAt<float>(u, v) = 0.75f;
            }
        }
    }
    return frame;
}

// With no surfaces the result is infinity and *normal is not written.
double Scene::Distance(const Eigen::Vector3d &x, Eigen::Vector3d *normal) const {
    double best = std::numeric_limits<double>::infinity();
    for (const Plane &p : planes_) {
        const double d = p.normal.dot(x) - p.offset;
        if (std::abs(d) < best) {
            best = std::abs(d);
            // The camera (origin) is on the outside.
            *normal = p.offset > 0.0 ? Eigen::Vector3d(-p.normal) : p.normal;
        }
    }
    for (const Sphere &s : spheres_) {
        // This distance is negative inside the sphere; the comparison uses its absolute value.
        const double d = (x - s.centre).norm() - s.radius;
        if (std::abs(d) < best) {
            best = std::abs(d);
            *normal = (x - s.centre).normalized();
        }
    }
    return best;
}

double Scene::SignedDistance(const Eigen::Vector3d &x) const {
    double best = std::numeric_limits<double>::infinity();
    for (const Plane &p : planes_) {
        // The camera (origin) is at normal . X - offset = -offset.
        const double d = p.normal.dot(x) - p.offset;
        // For the plane z = 2 with normal (0,0,1) and offset 2, the origin gives d = -2; the flip
        // returns +2, positive on the camera side.
        best = std::min(best, p.offset > 0.0 ? -d : d);
    }
    // The minimum over all surfaces makes the scene the union of their insides.
    for (const Sphere &s : spheres_) best = std::min(best, (x - s.centre).norm() - s.radius);
    return best;
}

Scene SphereAndWall::ToScene() const {
    Scene scene;
    scene.AddSphere(sphere_centre, sphere_radius);
    // The offset is taken at the point (0,0,wall_depth), so the plane crosses the axis there for
    // either normal orientation: normal (0,0,-1) with depth 3 gives offset -3, which is the plane
    // z = 3.
    scene.AddPlane(wall_normal, wall_normal.dot(Eigen::Vector3d(0.0, 0.0, wall_depth)));
    return scene;
}

PinholeCameraIntrinsic Camera(int width, int height, double focal) {
    // The principal point is placed between the middle pixels: width 640 gives cx = 319.5.
    return PinholeCameraIntrinsic(width, height, focal, focal, (width - 1) * 0.5,
                                  (height - 1) * 0.5);
}

}  // namespace support
