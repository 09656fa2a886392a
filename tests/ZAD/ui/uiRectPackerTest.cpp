// The guillotine packer: its root, its cuts and its search order.
#include <gtest/gtest.h>

#include "ZAD/ui/uiRectPacker.h"

namespace {

using ZAD::RectPacker;

ZUB::Box B(int x0, int y0, int x1, int y1) { return ZUB::Box(ZUB::Point(x0, y0), ZUB::Point(x1, y1)); }

TEST(RectPacker, TheRootIsTheAreaLessOneTexelEachWay)
{
    // The image area of the default page: x 1024..2048, the full 1024 rows.
    RectPacker p(B(1024, 0, 2048, 1024));
    const RectPacker::Node& root = p.GetNode(0);
    EXPECT_EQ(root.x, 1024);
    EXPECT_EQ(root.y, 0);
    EXPECT_EQ(root.width, 1023);
    EXPECT_EQ(root.height, 1023);
    EXPECT_EQ(p.TotalArea(), 1023 * 1023);
    EXPECT_EQ(p.NodeCount(), 1);
    // A box of no size gives a root of -1 x -1 that nothing fits.
    RectPacker empty(B(5, 5, 5, 5));
    EXPECT_EQ(empty.GetNode(0).width, -1);
    EXPECT_EQ(empty.Allocate(1, 1, 0), -1);
}

TEST(RectPacker, CutsRunAlongTheLongerLeftover)
{
    struct Case {
        int w, h;
        int state;
        ZUB::Box first, second;
    } cases[] = {
        // Taller leftover: the strip below spans the full width; the
        // part right of the rectangle is as high as it.
        {30, 10, RectPacker::kTwoChildren, B(0, 10, 100, 100), B(30, 0, 100, 10)},
        // Wider leftover: the strip to the right spans the full height.
        {10, 30, RectPacker::kTwoChildren, B(10, 0, 100, 100), B(0, 30, 10, 100)},
        // Full width: one strip below.
        {100, 40, RectPacker::kOneChild, B(0, 40, 100, 100), B(0, 0, 0, 0)},
        // The whole node: no cut.
        {100, 100, RectPacker::kLeaf, B(0, 0, 0, 0), B(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        RectPacker p(B(0, 0, 101, 101));
        const int n = p.Allocate(c.w, c.h, 7);
        ASSERT_EQ(n, 0);
        const RectPacker::Node& node = p.GetNode(0);
        EXPECT_EQ(node.state, c.state) << c.w << "x" << c.h;
        EXPECT_EQ(node.owner, 7);
        EXPECT_EQ(p.GetSlotRect(0), B(0, 0, c.w, c.h));
        if (c.state != RectPacker::kLeaf) {
            EXPECT_EQ(p.GetSlotRect(node.first), c.first) << c.w << "x" << c.h;
        }
        if (c.state == RectPacker::kTwoChildren) {
            EXPECT_EQ(p.GetSlotRect(node.second), c.second) << c.w << "x" << c.h;
        }
        EXPECT_EQ(p.UsedArea(), c.w * c.h);
    }
}

TEST(RectPacker, ThePartBesideAnAllocationFillsBeforeTheStripAndFullMeansMinusOne)
{
    RectPacker p(B(0, 0, 101, 101));
    ASSERT_EQ(p.Allocate(30, 10, 1), 0);
    // 20 x 10 fits beside the first rectangle (30, 0).
    const int n = p.Allocate(20, 10, 2);
    ASSERT_GE(n, 0);
    EXPECT_EQ(p.GetSlotPosition(n), ZUB::Point(30, 0));
    // Too tall for the part beside: from the strip below.
    const int m = p.Allocate(20, 20, 3);
    ASSERT_GE(m, 0);
    EXPECT_EQ(p.GetSlotPosition(m), ZUB::Point(0, 10));
    EXPECT_EQ(p.Allocate(101, 1, 4), -1);
    EXPECT_TRUE(p.TryAll({ZUB::Point(50, 50), ZUB::Point(10, 10)}));
    EXPECT_FALSE(p.TryAll({ZUB::Point(100, 90), ZUB::Point(100, 90)}));
    // Trials leave the packer as it was.
    EXPECT_EQ(p.UsedArea(), 300 + 200 + 400);
    p.Reset();
    EXPECT_EQ(p.NodeCount(), 1);
    EXPECT_EQ(p.UsedArea(), 0);
}

} // namespace
