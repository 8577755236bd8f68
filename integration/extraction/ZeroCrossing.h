#pragma once

#include <Eigen/Core>
#include <cmath>

#include "integration/extraction/ValidVoxel.h"

namespace open3d {
namespace integration {

/// The zero crossing of the tsdf between two neighbouring voxel centres,
/// as the point extractions of the standard volumes place it: the weights
/// and their sum are single precision, the placement is double.
struct ZeroCrossing {
    float r0;  // |tsdf| at the first centre
    float r1;  // |tsdf| at the second centre
    float s;   // r0 + r1

    /// True when the neighbour `v1` of a valid voxel `v0` is valid too and
    /// their tsdf values have strictly opposite signs; a product that rounds
    /// to zero (a tsdf of exactly 0 included) is no crossing.
    static bool Between(const IndexedTSDFVoxel &v0,
                        const IndexedTSDFVoxel &v1,
                        ZeroCrossing *crossing) {
        const float f0 = v0.tsdf, f1 = v1.tsdf;
        if (!IsValidVoxel(v1) || !(f0 * f1 < 0.0f)) return false;
        crossing->r0 = std::fabs(f0);
        crossing->r1 = std::fabs(f1);
        crossing->s = crossing->r0 + crossing->r1;
        return true;
    }

    /// The crossing's coordinate on the axis joining the centres at c0 and
    /// c0 + voxel_length.
    double Place(double c0, double voxel_length) const {
        return (double(r1) * c0 + double(r0) * (c0 + voxel_length)) / double(s);
    }
};

/// Unit tsdf gradient at p from central differences of `sample` at 0.99
/// voxel lengths along each axis; points towards increasing tsdf. A zero
/// (or NaN) gradient is returned as it is.
template <typename Sampler>
Eigen::Vector3d TSDFGradientDirection(const Eigen::Vector3d &p,
                                      double voxel_length,
                                      const Sampler &sample) {
    const double step = voxel_length * 0.99;
    Eigen::Vector3d n;
    for (int j = 0; j < 3; ++j) {
        Eigen::Vector3d ahead = p;
        Eigen::Vector3d behind = p;
        ahead(j) += step;
        behind(j) -= step;
        n(j) = sample(ahead) - sample(behind);
    }
    const double q = n(0) * n(0) + n(1) * n(1) + n(2) * n(2);
    if (q > 0.0) {
        const double length = std::sqrt(q);
        for (int j = 0; j < 3; ++j) n(j) /= length;
    }
    return n;
}

}  // namespace integration
}  // namespace open3d
