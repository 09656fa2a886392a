// The first-fit list of used and free ranges.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ZAD/device/crBWList.h"
#include "tests/ZAD/device/reTestDevice.h"

namespace {

using ZAD::BWList;

std::vector<std::pair<uint32_t, bool>> Items(BWList& list)
{
    std::vector<std::pair<uint32_t, bool>> out;
    list.ForEachItem([&](uint32_t nSize, bool bUsed) { out.emplace_back(nSize, bUsed); });
    return out;
}

TEST(BWList, FirstFitSplitsAndReleasingMerges)
{
    BWList list;
    list.Grow(1000);
    int a = -2, b = -2, c = -2;
    EXPECT_TRUE(list.Allocate(100, a));
    EXPECT_TRUE(list.Allocate(200, b));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 100);
    list.Release(0);
    EXPECT_TRUE(list.Allocate(50, c));
    EXPECT_EQ(c, 0);
    using V = std::vector<std::pair<uint32_t, bool>>;
    EXPECT_EQ(Items(list), (V{{50, true}, {50, false}, {200, true}, {700, false}}));
    // A range between two free items leaves one free item spanning all.
    list.Release(100);
    EXPECT_EQ(Items(list), (V{{50, true}, {950, false}}));
    EXPECT_EQ(list.GetFreeSize(), 950u);
    EXPECT_EQ(list.GetUsedCount(), 1u);
    int z = 5;
    EXPECT_FALSE(list.Allocate(0, z));
    EXPECT_EQ(z, -1);
    EXPECT_FALSE(list.Allocate(951, z));
    // Growing extends a free tail, or appends after a used one.
    EXPECT_TRUE(list.Allocate(950, z));
    list.Grow(10);
    list.Grow(5);
    EXPECT_EQ(Items(list), (V{{50, true}, {950, true}, {15, false}}));
}

TEST(BWList, FragmentationMisuseAndLeaksAreReported)
{
    BWList list;
    list.Grow(300);
    int a, b, c;
    list.Allocate(100, a);
    list.Allocate(100, b);
    list.Allocate(100, c);
    list.Release(0);
    list.Release(200);
    int d = 0;
    EXPECT_FALSE(list.Allocate(150, d)); // 200 free, in two pieces
    const std::string log = zadtest::LogOf([&] {
        list.Release(50);
        list.Release(0);
        list.Destroy();
    });
    EXPECT_NE(log.find("BWList: can not find the item with start=50 to release!"), std::string::npos) << log;
    EXPECT_NE(log.find("BWList: trying to release item that is not allocated (start=0)!"), std::string::npos);
    EXPECT_NE(log.find("(1 used, 2 free, 3 total, 34% used space)"), std::string::npos);
}

// Releasing a range before a free item that is not the last one merges
// the two; the tail stays the last item, so growing still adds at the end.
TEST(BWList, AMergeInTheMiddleKeepsTheTailAtTheEnd)
{
    BWList list;
    list.Grow(400);
    int a, b, c, d;
    for (int* p : {&a, &b, &c, &d})
        ASSERT_TRUE(list.Allocate(100, *p));
    list.Release(200);
    list.Release(100);
    using V = std::vector<std::pair<uint32_t, bool>>;
    EXPECT_EQ(Items(list), (V{{100, true}, {200, false}, {100, true}}));
    list.Grow(50);
    EXPECT_EQ(Items(list), (V{{100, true}, {200, false}, {100, true}, {50, false}}));
    int e = -2;
    EXPECT_FALSE(list.Allocate(250, e)); // 250 free, in two pieces
    EXPECT_TRUE(list.Allocate(50, e));
    EXPECT_EQ(e, 100);
}

} // namespace
