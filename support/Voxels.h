#pragma once

// Reading what a volume holds: every field of a voxel, and the voxels of a
// scalable volume block by block.

#include <Eigen/Core>
#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <vector>

#include "integration/core/GridLayout.h"
#include "integration/core/TSDFVoxel.h"

namespace support {

/// Every field of a voxel, so voxels compare without their padding.
inline std::array<double, 8> Fields(const open3d::integration::CompactTSDFVoxel &r) {
    return {double(r.color[0]), double(r.color[1]), double(r.color[2]),
            double(r.tsdf),     double(r.weight),   0, 0, 0};
}

inline std::array<double, 8> Fields(const open3d::integration::IndexedTSDFVoxel &r) {
    return {r.color(0),          r.color(1),         r.color(2),
            double(r.tsdf),      double(r.weight),   double(r.grid_index(0)),
            double(r.grid_index(1)), double(r.grid_index(2))};
}

template <typename Voxel, typename Allocator>
std::vector<std::array<double, 8>> AllFields(const std::vector<Voxel, Allocator> &voxels) {
    std::vector<std::array<double, 8>> fields;
    fields.reserve(voxels.size());
    for (const Voxel &r : voxels) fields.push_back(Fields(r));
    return fields;
}

template <typename Voxel, typename Allocator>
bool AnyObserved(const std::vector<Voxel, Allocator> &voxels) {
    return std::any_of(voxels.begin(), voxels.end(),
                       [](const Voxel &r) { return r.weight != 0.0f; });
}

/// Whether any voxel of a grid, as its fusion takes it, has a weight.
template <typename Voxel>
bool AnyObserved(const open3d::integration::GridFields<Voxel> &grid) {
    const std::size_t r = std::size_t(grid.resolution);
    return std::any_of(grid.voxels, grid.voxels + r * r * r,
                       [](const Voxel &v) { return v.weight != 0.0f; });
}

/// A block index as a comparable, printable value.
using Index = std::tuple<int, int, int>;
using IndexList = std::vector<Index>;

inline Index AsTuple(const Eigen::Vector3i &index) { return {index(0), index(1), index(2)}; }

inline IndexList AsList(const std::vector<Eigen::Vector3i> &indices) {
    IndexList list;
    for (const auto &index : indices) list.push_back(AsTuple(index));
    return list;
}

/// What `read` takes from every voxel (appending to a list), per block.
template <typename Volume, typename Read>
std::map<Index, std::vector<double>> PerBlock(const Volume &volume, const Read &read) {
    std::map<Index, std::vector<double>> values;
    for (const auto &unit : volume.volume_units_) {
        auto &list = values[AsTuple(unit.index_)];
        for (const auto &voxel : unit.volume_->voxels_) read(voxel, list);
    }
    return values;
}

/// Every voxel's tsdf and weight, per block: equal snapshots mean the
/// volume's content did not change.
template <typename Volume>
std::map<Index, std::vector<double>> Snapshot(const Volume &volume) {
    return PerBlock(volume, [](const auto &voxel, std::vector<double> &list) {
        list.push_back(voxel.tsdf);
        list.push_back(voxel.weight);
    });
}

/// Every voxel's three colour channels, per block.
template <typename Volume>
std::map<Index, std::vector<double>> ColourSnapshot(const Volume &volume) {
    return PerBlock(volume, [](const auto &voxel, std::vector<double> &list) {
        for (int k = 0; k < 3; ++k) list.push_back(double(voxel.color[k]));
    });
}

template <typename Volume>
float MaxWeight(const Volume &volume) {
    float max_weight = 0.0f;
    for (const auto &unit : volume.volume_units_) {
        for (const auto &voxel : unit.volume_->voxels_) {
            max_weight = std::max(max_weight, voxel.weight);
        }
    }
    return max_weight;
}

}  // namespace support
