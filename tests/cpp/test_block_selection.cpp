// Block selection from depth points: which blocks the truncation box around
// each point reaches, in which order, and the points the grid refuses.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "integration/blocks/BlockSelection.h"
#include "support/ErrorOf.h"
#include "support/Voxels.h"

using namespace open3d::integration;
using namespace support;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// 4 voxels per block edge, blocks of 1.0 and truncation 0.25.
constexpr int kResolution = 4;
const BlockGrid kUnitGrid{1.0, kResolution, 0.25};

}  // namespace

TEST(BlockSelection, ReachesEveryBlockWithinTheTruncationBox) {
    struct Case {
        const char *name;
        std::vector<Eigen::Vector3d> points;
        BlockGrid grid;
        IndexList expected;  // in the order first reached
    };
    const BlockGrid no_trunc{1.0, kResolution, 0.0};
    const std::vector<Case> cases = {
            {"inside one block", {{0.5, 0.5, 0.5}}, kUnitGrid, {{0, 0, 0}}},
            {"box ending on a border reaches the next block",
             {{0.75, 0.5, 0.5}},
             kUnitGrid,
             {{0, 0, 0}, {1, 0, 0}}},
            {"rounds down, not towards zero",
             {{0.125, 0.5, 0.5}},
             kUnitGrid,
             {{-1, 0, 0}, {0, 0, 0}}},
            {"negative coordinates",
             {{-0.5, -0.5, -0.5}},
             kUnitGrid,
             {{-1, -1, -1}}},
            {"box starting on a border stays above it",
             {{2.25, 0.5, 0.5}},
             kUnitGrid,
             {{2, 0, 0}}},
            {"X outermost, Z innermost",
             {{0.875, 0.875, 0.875}},
             kUnitGrid,
             {{0, 0, 0},
              {0, 0, 1},
              {0, 1, 0},
              {0, 1, 1},
              {1, 0, 0},
              {1, 0, 1},
              {1, 1, 0},
              {1, 1, 1}}},
            {"each block once, in the order first reached",
             {{0.75, 0.5, 0.5},
              {0.5, 0.5, 0.5},
              {1.5, 0.5, 0.5},
              {0.125, 0.5, 0.5}},
             kUnitGrid,
             {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}}},
            {"no truncation: the block holding the point",
             {{0.999, 0.5, 0.5}, {1.0, -0.001, 0.0}},
             no_trunc,
             {{0, 0, 0}, {1, -1, 0}}},
            {"no points", {}, kUnitGrid, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AsList(SelectBlocks(c.points, c.grid)),
                  c.expected)
                << c.name;
    }
}

TEST(BlockSelection, TruncationWiderThanABlockReachesTheWholeBox) {
    const BlockGrid wide{1.0, kResolution, 1.5};
    const auto selection =
            AsList(SelectBlocks({{0.5, 0.5, 0.5}}, wide));
    // lo = floor(-1.0) = -1, hi = floor(2.0) = 2 on every axis.
    IndexList expected;
    for (int x = -1; x <= 2; ++x)
        for (int y = -1; y <= 2; ++y)
            for (int z = -1; z <= 2; ++z) expected.emplace_back(x, y, z);
    EXPECT_EQ(selection, expected);
}

TEST(BlockSelection, SkipsPointsThatAreNotFinite) {
    const std::vector<Eigen::Vector3d> points = {{0.5, kNaN, 0.5},
                                                 {kInf, 0.5, 0.5},
                                                 {0.5, 0.5, 0.5},
                                                 {0.5, 0.5, -kInf}};
    EXPECT_EQ(AsList(SelectBlocks(points, kUnitGrid)),
              IndexList({{0, 0, 0}}));
}

// 512 points 16 blocks apart, each reaching its own 16^3 blocks, make
// exactly the most a frame may reach; one point more is refused.
TEST(BlockSelection, RefusesMoreBlocksThanAFrameMayReach) {
    const BlockGrid wide{1.0, 1, 7.5};
    std::vector<Eigen::Vector3d> points;
    for (int i = 0; i < 512; ++i) points.emplace_back(16.0 * i + 0.5, 0.5, 0.5);
    EXPECT_EQ(SelectBlocks(points, wide).size(),
              kMaxBlocksPerFrame);
    points.emplace_back(-15.5, 0.5, 0.5);
    EXPECT_EQ(ErrorOf("Where", [&] { SelectBlocks(points, wide); }),
              "[Open3D ERROR] [Where] the frame's depth points reach more than "
              "2097152 blocks, the most one frame may reach. The frame is not "
              "integrated.");
}

TEST(BlockSelection, RefusesPointsOutsideTheVolumeLimits) {
    // With R = 4 and L = 1, block indices must lie in
    // [-2^31 / 4, (2^31 - 1) / 4 - 1] = [-536870912, 536870910] so that
    // every global voxel coordinate X·R + x, up to (X + 1)·R, is an int32.
    const double lowest = -536870912.0, highest = 536870910.0;
    struct Case {
        const char *name;
        Eigen::Vector3d point;
        bool refused;
    };
    const std::vector<Case> cases = {
            {"huge", {0.5, 1e300, 0.5}, true},
            {"highest block", {highest + 0.5, 0.5, 0.5}, false},
            {"beyond the highest block", {highest + 0.8, 0.5, 0.5}, true},
            {"lowest block", {0.5, 0.5, lowest + 0.5}, false},
            {"below the lowest block", {0.5, 0.5, lowest + 0.2}, true},
    };
    for (const Case &c : cases) {
        // A good point first: the whole set is refused, not just the rest.
        const std::vector<Eigen::Vector3d> points = {{0.5, 0.5, 0.5},
                                                     c.point};
        const std::string error =
                ErrorOf("Where", [&] { SelectBlocks(points, kUnitGrid); });
        if (c.refused) {
            EXPECT_TRUE(StartsWith(error, "[Open3D ERROR] [Where] depth point"))
                    << c.name << ": " << error;
            EXPECT_NE(error.find("outside the volume's limits"),
                      std::string::npos)
                    << c.name;
        } else {
            EXPECT_EQ(error, "") << c.name;
        }
    }
    // The limit follows the block resolution: with R = 1290 the highest
    // block is (2^31 - 1) / 1290 - 1 = 1664715.
    const BlockGrid fine{1290.0, 1290, 0.0};
    EXPECT_EQ(AsList(SelectBlocks({{1664715.5 * 1290.0, 0.0, 0.0}}, fine)),
              IndexList({{1664715, 0, 0}}));
    EXPECT_NE(ErrorOf([&] {
                  SelectBlocks({{1664716.5 * 1290.0, 0.0, 0.0}}, fine);
              }),
              "");
}

