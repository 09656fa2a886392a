#include "ZUB/core/crAlloc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
    void* pad[4];
};

TEST(FixedSizeAllocator, PoolOfOneHandsOutItsItemAgainAfterFree)
{
    Item storage[1];
    ZUB::FixedSizeAllocator pool("one", storage, sizeof(Item), 1);
    void* a = pool.Alloc();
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
    EXPECT_FALSE(pool.IsValidBlock(base + 1));
    EXPECT_FALSE(pool.IsValidBlock(base + sizeof(Item) * 4));
}

TEST(FixedSizeAllocator, HandsOutItemsInAddressOrder)
{
    Item storage[3];
    ZUB::FixedSizeAllocator pool("order", storage, sizeof(Item), 3);
    EXPECT_EQ(pool.Alloc(), &storage[0]);
    EXPECT_EQ(pool.Alloc(), &storage[1]);
    EXPECT_EQ(pool.Alloc(), &storage[2]);
    EXPECT_EQ(pool.GetFreeCount(), 0);
    EXPECT_EQ(pool.GetLowestFreeCount(), 0);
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
    EXPECT_EQ(std::string(pool.GetName()), std::string(127, 'n'));
}

TEST(GlobalAllocator, DefaultIsInstalledBeforeMain)
{
    EXPECT_EQ(ZUB::g_pAllocator, ZUB::GetDefaultAllocator());
    int* p = new int(5);
    EXPECT_TRUE(ZUB::g_pAllocator->IsValidBlock(p));
    delete p;
    int* none = nullptr;
    delete none;
}

} // namespace
