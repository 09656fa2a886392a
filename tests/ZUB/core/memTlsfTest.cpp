/*
 * Exercises a pool allocator that carves its blocks out of a buffer supplied by the caller: size
 * limits, rounding, merging, resizing and a long pseudo-random run. The fixture owns that buffer,
 * so making another pool in the same test overwrites the previous one. Tests look inside a pool by
 * walking it, either to list the blocks or to count damage. Most finish by freeing what they took
 * and expecting a single free block again.
 */
#include "ZUB/core/memTlsf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Block {
    void* p;
    size_t nSize;
    bool bUsed;
};

// The lambda captures nothing because it must convert to a plain function pointer. The list
// travels through the user pointer instead.
std::vector<Block> Blocks(ZUB::TlsfPool pool)
{
    std::vector<Block> list;
    ZUB::TlsfWalk(
        pool, [](void* p, size_t n, bool bUsed, void* user) { static_cast<std::vector<Block>*>(user)->push_back({p, n, bUsed}); },
        &list);
    return list;
}

// TlsfCheckBlock adds what it finds to the int behind the user pointer, so 0 means that the walk
// met no damage.
int Damaged(ZUB::TlsfPool pool)
{
    int n = 0;
    ZUB::TlsfWalk(pool, ZUB::TlsfCheckBlock, &n);
    return n;
}

class TlsfPoolTest : public testing::Test {
protected:
    ZUB::TlsfPool Make(size_t nBytes)
    {
        // 64-bit elements give the pool 8-byte alignment, and the extra one covers the division's
        // remainder: 6023 / 8 + 1 = 753 elements, or 6024 bytes.
        m_memory.assign(nBytes / 8 + 1, 0);
        return ZUB::tlsf_create(m_memory.data(), nBytes);
    }
    std::vector<uint64_t> m_memory;
};

TEST_F(TlsfPoolTest, SixtyFourBitFigures)
{
    EXPECT_EQ(ZUB::kTlsfControlSize, 5984u);
    // The minimum is the control data, one smallest block and 16 bytes of bookkeeping: 5984 + 24 +
    // 16 = 6024. The maximum has 2^30 in place of the 24.
    EXPECT_EQ(ZUB::kTlsfPoolMin, 6024u);
    EXPECT_EQ(ZUB::kTlsfPoolMax, 1073747824u);
    EXPECT_EQ(ZUB::kTlsfBlockMin, 24u);
}

TEST_F(TlsfPoolTest, PoolSizeLimits)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(Make(6023), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tlsf_create: Pool size must be between 6024 and 1073747824 bytes.\n");

    testing::internal::CaptureStdout();
    // The buffer is far smaller than the 2 GB claimed here, so the size has to be refused before
    // the memory is touched.
    EXPECT_EQ(ZUB::tlsf_create(m_memory.data(), size_t(2) << 30), nullptr);
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());

    ZUB::TlsfPool pool = Make(6024);
    ASSERT_NE(pool, nullptr);
    std::vector<Block> blocks = Blocks(pool);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].nSize, 24u);
    EXPECT_FALSE(blocks[0].bUsed);
    EXPECT_EQ(Damaged(pool), 0);
}

TEST_F(TlsfPoolTest, RequestsRoundToAlignmentAndMinimum)
{
    ZUB::TlsfPool pool = Make(64 * 1024);
    struct Case {
        // Requests below 24 are raised to 24, larger ones go up to the next multiple of 8: 25
        // becomes 32 and 100 becomes 104.
        size_t nRequest, nBlock;
    } cases[] = {{1, 24}, {8, 24}, {24, 24}, {25, 32}, {100, 104}};
    for (const Case& c : cases) {
        void* p = ZUB::TlsfMalloc(pool, c.nRequest);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
        EXPECT_EQ(Blocks(pool).front().nSize, c.nBlock) << c.nRequest;
        // Freeing inside the loop merges the pool back into one block, so the next request is
        // again the first in the walk.
        ZUB::TlsfFree(pool, p);
    }
    EXPECT_EQ(ZUB::TlsfMalloc(pool, 0), nullptr);
    EXPECT_EQ(ZUB::TlsfMalloc(pool, ZUB::kTlsfBlockMax), nullptr);
    EXPECT_EQ(ZUB::TlsfMalloc(pool, 1 << 20), nullptr) << "larger than the pool";
    EXPECT_EQ(Blocks(pool).size(), 1u);
}

TEST_F(TlsfPoolTest, FreeMergesNeighbours)
{
    ZUB::TlsfPool pool = Make(64 * 1024);
    const size_t whole = Blocks(pool).front().nSize;
    void* a = ZUB::TlsfMalloc(pool, 40);
    void* b = ZUB::TlsfMalloc(pool, 40);
    void* c = ZUB::TlsfMalloc(pool, 40);
    ASSERT_EQ(Blocks(pool).size(), 4u);

    ZUB::TlsfFree(pool, b);
    ZUB::TlsfFree(pool, a);
    std::vector<Block> blocks = Blocks(pool);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_FALSE(blocks[0].bUsed);
    // The merged block also gains the 8 bytes that stood between the two payloads, 88 in all. The
    // block c still separates it from the free rest.
    EXPECT_EQ(blocks[0].nSize, 40u + 8 + 40);
    EXPECT_TRUE(blocks[1].bUsed);
    EXPECT_EQ(Damaged(pool), 0);

    ZUB::TlsfFree(pool, c);
    blocks = Blocks(pool);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].nSize, whole);
    ZUB::TlsfFree(pool, nullptr);
}

TEST_F(TlsfPoolTest, Realloc)
{
    ZUB::TlsfPool pool = Make(64 * 1024);
    void* p = ZUB::TlsfRealloc(pool, nullptr, 100);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, 100);

    EXPECT_EQ(ZUB::TlsfRealloc(pool, p, 40), p) << "shrinking keeps the address";
    // The cut-off tail goes back to the free space behind p, which is what lets the next call grow
    // in place.
    EXPECT_EQ(Blocks(pool).front().nSize, 40u);
    EXPECT_EQ(ZUB::TlsfRealloc(pool, p, 400), p) << "grows in place into the free next block";

    // Takes the space directly behind p, so the following request cannot grow in place and has to
    // move.
    void* wall = ZUB::TlsfMalloc(pool, 24);
    void* moved = ZUB::TlsfRealloc(pool, p, 4000);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    // Index 39 is the last byte that surely survived the shrink to 40.
    EXPECT_EQ(static_cast<unsigned char*>(moved)[39], 0x5A) << "contents copied";

    EXPECT_EQ(ZUB::TlsfRealloc(pool, moved, ZUB::kTlsfBlockMax), nullptr);
    EXPECT_EQ(ZUB::TlsfRealloc(pool, moved, 1 << 20), nullptr) << "failed move keeps the block";
    EXPECT_EQ(static_cast<unsigned char*>(moved)[39], 0x5A);
    // Size 0 frees the block and returns null, so only the wall is left to free.
    EXPECT_EQ(ZUB::TlsfRealloc(pool, moved, 0), nullptr);
    ZUB::TlsfFree(pool, wall);
    EXPECT_EQ(Blocks(pool).size(), 1u);
    EXPECT_EQ(Damaged(pool), 0);
}

TEST_F(TlsfPoolTest, ChurnKeepsTheHeapConsistent)
{
    ZUB::TlsfPool pool = Make(1 << 20);
    std::vector<void*> live;
    // A fixed seed with wrapping unsigned arithmetic repeats the same sequence on each run.
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245 + 12345;
        if (live.empty() || (seed >> 16) % 3 != 0) {
            // About two steps in three allocate 1 to 3000 bytes, far more than 1 MB over the whole
            // run, so null from a full pool is expected here.
            void* p = ZUB::TlsfMalloc(pool, 1 + (seed >> 8) % 3000);
            if (p)
                live.push_back(p);
        } else {
            size_t k = (seed >> 4) % live.size();
            ZUB::TlsfFree(pool, live[k]);
            live[k] = live.back();
            live.pop_back();
        }
    }
    EXPECT_EQ(Damaged(pool), 0);
    for (void* p : live)
        ZUB::TlsfFree(pool, p);
    EXPECT_EQ(Blocks(pool).size(), 1u);
}

TEST_F(TlsfPoolTest, DefaultWalkerPrintsBlocks)
{
    ZUB::TlsfPool pool = Make(6024);
    testing::internal::CaptureStdout();
    ZUB::TlsfWalk(pool, nullptr, nullptr);
    std::string text = testing::internal::GetCapturedStdout();
    // The size is printed in hexadecimal: 18 is the single 24-byte block of the smallest pool.
    EXPECT_NE(text.find("free size: 18\n"), std::string::npos) << text;
}

} // namespace
