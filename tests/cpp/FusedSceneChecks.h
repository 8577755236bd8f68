#pragma once

// The plane and sphere scenes that the extraction tests fuse, and the check
// of extracted points and vertices against their true surfaces.

#include <gtest/gtest.h>

#include <vector>

#include "support/Frame.h"
#include "support/Scene.h"

namespace fused_scene {

using open3d::camera::PinholeCameraIntrinsic;
using open3d::integration::TSDFVolumeColorType;
using support::Frame;
using support::Scene;

struct FusedScene {
    const char *name;
    Scene scene;
};

inline std::vector<FusedScene> PlaneAndSphere() {
    std::vector<FusedScene> scenes(2);
    scenes[0].name = "tilted plane";
    scenes[0].scene.AddPlane(Eigen::Vector3d(0.2, -0.3, -1.0),
                             Eigen::Vector3d(0.2, -0.3, -1.0).dot(
                                     Eigen::Vector3d(0.0, 0.0, 1.1)));
    scenes[1].name = "sphere";
    scenes[1].scene.AddSphere(Eigen::Vector3d(0.05, -0.03, 1.1), 0.3);
    return scenes;
}

/// Checks points (or vertices) of a fused scene against the true surface:
/// where the surface faces the camera they lie on it within a fraction of
/// a voxel, normals (if given) point out of it, and colours follow the
/// texture for RGB8, are black for Gray32 and absent for NoColor.
inline void ExpectOnSurface(const Scene &scene,
                     double voxel_length,
                     TSDFVolumeColorType type,
                     const std::vector<Eigen::Vector3d> &points,
                     const std::vector<Eigen::Vector3d> &normals,
                     const std::vector<Eigen::Vector3d> &colors) {
    ASSERT_GT(points.size(), 200u);
    ASSERT_EQ(colors.size(), type == TSDFVolumeColorType::NoColor ? 0u : points.size());
    size_t faced = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Eigen::Vector3d &p = points[i];
        Eigen::Vector3d outward;
        const double distance = scene.Distance(p, &outward);
        // Near a silhouette a single view says little about the surface.
        if (outward.dot(-p.normalized()) < 0.5) continue;
        ++faced;
        ASSERT_LT(distance, 0.25 * voxel_length) << p.transpose();
        if (!normals.empty()) {
            ASSERT_GT(normals[i].dot(outward), 0.95) << p.transpose();
        }
        if (type == TSDFVolumeColorType::RGB8) {
            // The texture changes 150 levels a metre: a quarter voxel of
            // position and the 8-bit rounding make a few levels.
            ASSERT_LT((colors[i] * 255.0 - Scene::Texture(p)).cwiseAbs().maxCoeff(),
                      3.0)
                    << p.transpose();
        } else if (type == TSDFVolumeColorType::Gray32) {
            ASSERT_EQ(colors[i], Eigen::Vector3d::Zero());
        }
    }
    EXPECT_GT(faced, points.size() / 2);
}

/// Runs check(scene, colour type, frame) for both scenes rendered for each
/// colour type by a 160x120 camera with unit weights.
template <typename Check>
void ForEachFusedFrame(const Check &check) {
    const PinholeCameraIntrinsic camera = support::Camera(160, 120, 160.0);
    for (const FusedScene &fused : PlaneAndSphere()) {
        for (auto type : {TSDFVolumeColorType::RGB8, TSDFVolumeColorType::Gray32,
                          TSDFVolumeColorType::NoColor}) {
            SCOPED_TRACE(testing::Message() << fused.name << ", colour type " << int(type));
            check(fused.scene, type, support::RenderFrame(fused.scene, camera, type));
        }
    }
}

}  // namespace fused_scene
