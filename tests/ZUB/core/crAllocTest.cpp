/*
 * Tests a pool of equal-sized items laid over storage the caller supplies, and the global new and
 * delete that go through ZUB::g_pAllocator. The pool tests build a pool on a local array and judge
 * it by the addresses it returns and by its free counts. The global tests install a counting
 * allocator for a scope and read its counters afterwards. ZUB::g_pAllocator and ZUB::g_bCrashed
 * belong to the whole process, so a test that changes them has to put them back.
 */
#include "ZUB/core/crAlloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Four pointers wide, so a free item has room for the free-list link.
struct Item {
    void* pad[4];
};

TEST(FixedSizeAllocator, PoolOfOneHandsOutItsItemAgainAfterFree)
{
    Item storage[1];
    ZUB::FixedSizeAllocator pool("one", storage, sizeof(Item), 1);
    void* a = pool.Alloc();
    // The first item begins at the first byte of the storage; no header precedes it.
    EXPECT_EQ(a, storage);
    EXPECT_EQ(pool.Alloc(), nullptr);
    pool.Free(a);
    EXPECT_EQ(pool.Alloc(), a);
}

TEST(FixedSizeAllocator, LowWaterMarkStaysAtLowestFreeCount)
{
    Item storage[8];
    ZUB::FixedSizeAllocator pool("lowwater", storage, sizeof(Item), 8);
    std::vector<void*> taken;
    // Taking five of eight leaves three free, the low mark that the later frees must not raise.
    for (int i = 0; i < 5; ++i)
        taken.push_back(pool.Alloc());
    EXPECT_EQ(pool.GetFreeCount(), 3);
    for (void* p : taken)
        pool.Free(p);
    EXPECT_EQ(pool.GetFreeCount(), 8);
    EXPECT_EQ(pool.GetLowestFreeCount(), 3);
}

TEST(FixedSizeAllocator, IsValidBlockChecksRangeAndItemStart)
{
    Item storage[4];
    ZUB::FixedSizeAllocator pool("valid", storage, sizeof(Item), 4);
    char* base = reinterpret_cast<char*>(storage);
    EXPECT_TRUE(pool.IsValidBlock(base));
    EXPECT_TRUE(pool.IsValidBlock(base + sizeof(Item) * 3));
    // One byte in is within range but not at an item's start; four items in is a multiple of the
    // item size but one past the end.
    EXPECT_FALSE(pool.IsValidBlock(base + 1));
    EXPECT_FALSE(pool.IsValidBlock(base + sizeof(Item) * 4));
}

// Items never used come in address order; freed items come back first, the
// most recently freed first, before the untouched rest.
TEST(FixedSizeAllocator, HandsOutFreedItemsFirstThenUntouchedOnesInAddressOrder)
{
    Item storage[4];
    ZUB::FixedSizeAllocator pool("order", storage, sizeof(Item), 4);
    EXPECT_EQ(pool.Alloc(), &storage[0]);
    EXPECT_EQ(pool.Alloc(), &storage[1]);
    EXPECT_EQ(pool.Alloc(), &storage[2]);
    // Freeing 1 and then 0 makes the next items 0, 1 and then 3, which was never handed out.
    pool.Free(&storage[1]);
    pool.Free(&storage[0]);
    EXPECT_EQ(pool.GetFreeCount(), 3);
    EXPECT_EQ(pool.Alloc(), &storage[0]);
    EXPECT_EQ(pool.Alloc(), &storage[1]);
    EXPECT_EQ(pool.Alloc(), &storage[3]);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_EQ(pool.GetLowestFreeCount(), 0);
    // Freeing null is accepted and must not raise the count of the exhausted pool.
    pool.Free(nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 0);
}

TEST(FixedSizeAllocator, UnusablePoolsHandOutNothing)
{
    Item storage[2];
    struct Case {
        void* pMemory;
        int nItemSize;
        int nItemCount;
    } cases[] = {
        {storage, 4, 2},          // items cannot hold the free-list link
        {storage, 0, 2},
        {storage, sizeof(Item), 0},
        {nullptr, sizeof(Item), 2},
    };
    // An unusable pool also disowns the storage it was given, so even the first address is no
    // valid block.
    for (const Case& c : cases) {
        ZUB::FixedSizeAllocator pool("bad", c.pMemory, c.nItemSize, c.nItemCount);
        EXPECT_EQ(pool.Alloc(), nullptr);
        EXPECT_EQ(pool.GetFreeCount(), 0);
        EXPECT_FALSE(pool.IsValidBlock(storage));
    }
}

TEST(FixedSizeAllocator, LongNameIsCut)
{
    Item storage[1];
    std::string name(300, 'n');
    ZUB::FixedSizeAllocator pool(name.c_str(), storage, sizeof(Item), 1);
    // Of the 300 characters the first 127 are kept.
    EXPECT_EQ(std::string(pool.GetName()), std::string(127, 'n'));
}

// Counts what reaches it and hands the work to the C heap, as the default
// allocator does, so blocks may cross between the two.
class CountingAllocator : public ZUB::CStdAllocator {
public:
    void* Alloc(size_t nSize) override
    {
        ++m_nAllocs;
        return ZUB::CStdAllocator::Alloc(nSize);
    }
    void Free(void* p) override
    {
        ++m_nFrees;
        ZUB::CStdAllocator::Free(p);
    }
    // Counts the call without passing it on, so no report is produced during the test.
    void ReportLeaks() override { ++m_nReports; }
    uint64_t Checkpoint() override
    {
        ++m_nCheckpoints;
        return 0;
    }
    int m_nAllocs = 0;
    int m_nFrees = 0;
    int m_nReports = 0;
    int m_nCheckpoints = 0;
};

// The alignment is above what plain new usually guarantees, so new and delete expressions on this
// type use their aligned forms.
struct alignas(64) CacheLine {
    char m_aBytes[64];
};

// Puts a counting allocator in the global pointer for the scope.
class GlobalAllocatorSwap {
public:
    // The body runs after both members are initialised, so the old pointer is saved before the new
    // one goes in.
    GlobalAllocatorSwap() : m_pOld(ZUB::g_pAllocator) { ZUB::g_pAllocator = &m_Counting; }
    ~GlobalAllocatorSwap() { ZUB::g_pAllocator = m_pOld; }
    CountingAllocator m_Counting;

private:
    ZUB::IAllocator* m_pOld;
};

TEST(GlobalAllocator, EveryFormOfNewAndDeleteReachesTheInstalledAllocator)
{
    EXPECT_EQ(ZUB::g_pAllocator, ZUB::GetDefaultAllocator()) << "installed before main";
    int* pInt = nullptr;
    CacheLine* pLine = nullptr;
    CacheLine* pLines = nullptr;
    int nAllocs = 0, nFrees = 0;
    {
        GlobalAllocatorSwap swap;
        pInt = new int(5);
        pLine = new CacheLine;
        pLines = new CacheLine[3];
        // The counts are copied out inside the scope and compared after it, so allocations made by
        // the test macros cannot disturb them.
        nAllocs = swap.m_Counting.m_nAllocs;
        delete pInt;
        delete pLine;
        delete[] pLines;
        // Deleting null must not show up in the count: four deletes, three frees.
        int* pNone = nullptr;
        delete pNone;
        nFrees = swap.m_Counting.m_nFrees;
    }
    EXPECT_EQ(nAllocs, 3);
    EXPECT_EQ(nFrees, 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pLine) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pLines) % 64, 0u);
}

TEST(GlobalAllocator, TheExitLeakReportIsSkippedAfterACrash)
{
    GlobalAllocatorSwap swap;
    for (bool bCrashed : {false, true}) {
        ZUB::g_bCrashed = bCrashed;
        // One allocator serves both passes, so its counters start again from zero.
        swap.m_Counting.m_nReports = swap.m_Counting.m_nCheckpoints = 0;
        ZUB::ReportLeaksAtExit();
        EXPECT_EQ(swap.m_Counting.m_nReports, bCrashed ? 0 : 1);
        EXPECT_EQ(swap.m_Counting.m_nCheckpoints, bCrashed ? 0 : 1);
    }
    // Left set, the flag would suppress the leak report for the rest of the process.
    ZUB::g_bCrashed = false;
}

} // namespace
