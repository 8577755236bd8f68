// The block map of the scalable volumes on its own: acquisition of one
// block and of a frame's blocks, and the view a walk reads.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <set>
#include <tuple>
#include <vector>

#include "integration/blocks/BlockMap.h"
#include "integration/core/TSDFVolumeColorType.h"

using namespace open3d::integration;

namespace {

// A block whose creation fails, standing in for an allocation failure.
struct FailingBlock {
    FailingBlock(double, int, double, TSDFVolumeColorType,
                 const Eigen::Vector3d &) {
        throw std::bad_alloc();
    }
};

// A block with as many voxel records as it is given.
struct TestBlock {
    explicit TestBlock(std::size_t records) : voxels_(records) {}
    std::vector<float> voxels_;
};

using Index = std::tuple<int, int, int>;

std::set<Index> Indices(const BlockMap<TestBlock> &map) {
    std::set<Index> indices;
    for (const auto &unit : map) {
        indices.insert({unit.index_(0), unit.index_(1), unit.index_(2)});
    }
    return indices;
}

}  // namespace

TEST(BlockAcquire, FailedCreationLeavesNoEntry) {
    BlockMap<FailingBlock> units;
    const auto make = [](const Eigen::Vector3i &index) {
        return std::make_shared<FailingBlock>(1.0, 4, 0.25,
                                              TSDFVolumeColorType::RGB8,
                                              index.cast<double>());
    };
    EXPECT_THROW(units.Acquire(Eigen::Vector3i(1, 2, 3), make), std::bad_alloc);
    EXPECT_TRUE(units.Empty());
}

// A frame's blocks stay in the map only once the acquisition is committed;
// otherwise its end removes the entries it made, and only those, as does a
// block that cannot be made.
TEST(BlockAcquire, FrameBlocksStayOnlyOnceCommitted) {
    const Eigen::Vector3i a(0, 0, 0), b(1, 0, 0), c(0, -1, 2);
    int made = 0;
    const auto make = [&made](const Eigen::Vector3i &) {
        ++made;
        return std::make_shared<TestBlock>(8);
    };
    BlockMap<TestBlock> map;
    const TestBlock *held = map.Acquire(a, make).get();

    {
        auto acquired = map.AcquireAll({b, a, c}, make);
        ASSERT_EQ(acquired.Size(), 3u);
        EXPECT_EQ(&acquired[1], held);  // the block already there
        EXPECT_EQ(map.Size(), 3u);
    }
    EXPECT_EQ(Indices(map), std::set<Index>({{0, 0, 0}}));
    EXPECT_EQ(map.Find(a), held);

    const auto failing = [&made](const Eigen::Vector3i &index) {
        if (index(2) == 2) throw std::bad_alloc();
        ++made;
        return std::make_shared<TestBlock>(8);
    };
    EXPECT_THROW(map.AcquireAll({b, a, c}, failing), std::bad_alloc);
    EXPECT_EQ(Indices(map), std::set<Index>({{0, 0, 0}}));

    made = 0;
    {
        auto acquired = map.AcquireAll({b, a, c}, make);
        acquired.Commit();
    }
    EXPECT_EQ(made, 2);
    EXPECT_EQ(Indices(map), std::set<Index>({{0, 0, 0}, {1, 0, 0}, {0, -1, 2}}));
    EXPECT_EQ(map.Find(a), held);
    for (const auto &unit : map) EXPECT_EQ(map.Find(unit.index_), unit.volume_.get());
}

// A walk with R voxels per block edge reads a block only if it holds R^3
// records; an entry without a block and, below a resolution of 1, every
// block count as absent.
TEST(BlockView, BlocksAWalkCannotReadCountAsAbsent) {
    BlockMap<TestBlock> map;
    map.Put({0, 0, 0}, std::make_shared<TestBlock>(64));
    map.Put({1, 0, 0}, std::make_shared<TestBlock>(63));
    map.Put({2, 0, 0}, std::make_shared<TestBlock>(100));
    map.Put({3, 0, 0}, nullptr);
    struct Case {
        int resolution;
        std::set<int> readable;  // x of the blocks a walk reads
    };
    const Case cases[] = {{4, {0, 2}}, {3, {0, 1, 2}}, {5, {}}, {0, {}}, {-4, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resolution);
        const BlockView<TestBlock> view = map.View(c.resolution);
        std::set<int> walked;
        for (const VolumeUnit<TestBlock> *unit : view.Units()) {
            walked.insert(unit->index_(0));
        }
        EXPECT_EQ(walked, c.readable);
        for (int x = 0; x < 5; ++x) {
            const bool found = view.Find({x, 0, 0}) != nullptr;
            EXPECT_EQ(found, c.readable.count(x) == 1) << x;
        }
    }
}
