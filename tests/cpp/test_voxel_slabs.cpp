// The voxel slabs that hold the voxel arrays of a scalable volume's blocks:
// how slabs grow, where huge ones lie, and how chunks and slabs come back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "integration/core/VoxelSlabs.h"

using namespace open3d::integration;

TEST(VoxelSlabs, SlabsGrowFromSmallAndHugeOnesLieOnHugePageBorders) {
    // 4^3 compact voxels: 768 bytes, cut at 64-byte steps.
    constexpr std::size_t kChunk = 768;
    constexpr std::size_t kKiB = 1024, kMiB = 1024 * 1024;
    VoxelSlabs slabs(kChunk);
    EXPECT_EQ(slabs.MappedBytes(), 0u);
    // 100 MiB of chunks: slabs of 64 KiB, 64 KiB, 128 KiB, ... 32 MiB, 32 MiB.
    std::size_t mapped = 0;
    std::vector<std::size_t> sizes;
    char *previous = nullptr;
    for (std::size_t i = 0; i < 100 * kMiB / kChunk; ++i) {
        char *chunk = static_cast<char *>(slabs.Take());
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(chunk) % 64, 0u);
        if (slabs.MappedBytes() == mapped) {
            ASSERT_EQ(chunk - previous, std::ptrdiff_t(kChunk));
        } else {
            // A new slab starts with this chunk: as large as the slabs
            // before it, within 64 KiB .. 32 MiB; huge-page sized ones on a
            // huge-page border.
            const std::size_t size = slabs.MappedBytes() - mapped;
            EXPECT_EQ(size, std::clamp(mapped, 64 * kKiB, 32 * kMiB));
            if (size >= 2 * kMiB) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk) % (2 * kMiB), 0u);
            }
            // New memory is zero.
            EXPECT_TRUE(std::all_of(chunk, chunk + kChunk, [](char c) { return c == 0; }));
            sizes.push_back(size);
            mapped = slabs.MappedBytes();
        }
        previous = chunk;
    }
    EXPECT_EQ(sizes.front(), 64 * kKiB);
    EXPECT_EQ(sizes.back(), 32 * kMiB);
    EXPECT_LT(mapped, 100 * kMiB + 32 * kMiB);

    // Chunks announced together (a frame's new blocks) get a slab that
    // holds them all, up to 32 MiB.
    VoxelSlabs expecting(kChunk);
    expecting.Expect(1000);
    for (int i = 0; i < 1000; ++i) expecting.Take();
    EXPECT_GE(expecting.MappedBytes(), 1000 * kChunk);
    EXPECT_LT(expecting.MappedBytes(), 1000 * kChunk + 4096);
    expecting.Expect(std::size_t(1) << 20);
    const std::size_t before = expecting.MappedBytes();
    char *first;  // of the next slab
    do {
        first = static_cast<char *>(expecting.Take());
    } while (expecting.MappedBytes() == before);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % (2 * kMiB), 0u);
    EXPECT_EQ(expecting.MappedBytes() - before, 32 * kMiB);

    // A chunk larger than the largest slab gets a slab of its own.
    VoxelSlabs large(40 * kMiB);
    char *chunk = static_cast<char *>(large.Take());
    EXPECT_EQ(large.MappedBytes(), 40 * kMiB);
    chunk[40 * kMiB - 1] = 1;
    large.Give(chunk);
    EXPECT_EQ(large.MappedBytes(), 0u);
}

TEST(VoxelSlabs, ChunksGivenBackAreReusedAndEmptySlabsGoBackToTheSystem) {
    constexpr std::size_t kChunk = 768;
    VoxelSlabs slabs(kChunk);
    // A few slabs' worth (64 KiB + 64 KiB + ... + 4 MiB).
    std::vector<char *> chunks;
    for (int i = 0; i < 10000; ++i) chunks.push_back(static_cast<char *>(slabs.Take()));
    const std::size_t mapped = slabs.MappedBytes();

    // A chunk given back while its slab is in use serves the next Take.
    chunks[7][5] = 1;
    slabs.Give(chunks[7]);
    EXPECT_EQ(slabs.Take(), chunks[7]);
    EXPECT_EQ(slabs.MappedBytes(), mapped);

    // Once every chunk of the first slab (64 KiB) is back, the slab goes.
    const std::size_t first_slab = (64 * 1024) / kChunk;
    for (std::size_t i = 0; i < first_slab; ++i) slabs.Give(chunks[i]);
    EXPECT_EQ(slabs.MappedBytes(), mapped - 64 * 1024);
    // And with the rest, everything; the next Take maps a small slab again.
    for (std::size_t i = first_slab; i < chunks.size(); ++i) slabs.Give(chunks[i]);
    EXPECT_EQ(slabs.MappedBytes(), 0u);
    char *chunk = static_cast<char *>(slabs.Take());
    EXPECT_EQ(slabs.MappedBytes(), 64u * 1024);
    EXPECT_TRUE(std::all_of(chunk, chunk + kChunk, [](char c) { return c == 0; }));
    slabs.Give(chunk);
}
