/*
 * Checks the shapes that map queries use, in two ways: whether a point lies inside, and how an
 * area relates to a slot's box. IntersectsBox answers 0 for apart, 1 for a slot covered whole and
 * 2 for a partial overlap.
 */
#include "ZOK/world/geMapArea.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ZUB::Box;
using ZUB::Point;

TEST(MapArea, PointTests)
{
    // A box leaves out its maximum: 99 and 49 are inside, 100 and 50 are not.
    std::unique_ptr<ZOK::IMapArea> pBox(ZOK::CreateMapAreaBox(Point(0, 0), Point(100, 50)));
    std::unique_ptr<ZOK::IMapArea> pCircle(ZOK::CreateMapAreaCircle(Point(0, 0, 7), 50000));
    // A circle includes its rim: (13, 14) is 3 and 4 away, 9 + 16 = 25 = 5 * 5, while (14, 14)
    // gives 32.
    std::unique_ptr<ZOK::IMapArea> pSmall(ZOK::CreateMapAreaCircle(Point(10, 10), 5));
    std::unique_ptr<ZOK::IMapArea> pLine(ZOK::CreateMapAreaLine(Point(0, 0), Point(100, 100), 0));
    struct Case {
        const ZOK::IMapArea* pArea;
        Point p;
        bool bInside;
    } cases[] = {
        {pBox.get(), Point(0, 0), true},          {pBox.get(), Point(99, 49), true},
        {pBox.get(), Point(100, 10), false},      {pBox.get(), Point(10, 50), false},
        // 64-bit squares beyond 46340.
        {pCircle.get(), Point(50000, 0), true},   {pCircle.get(), Point(50000, 1), false},
        {pCircle.get(), Point(-30000, 40000), true}, {pCircle.get(), Point(30000, 40001), false},
        {pSmall.get(), Point(13, 14), true},      {pSmall.get(), Point(14, 14), false},
        // Width 0: the segment itself and nothing beside it.
        {pLine.get(), Point(50, 50), true},       {pLine.get(), Point(100, 100), true},
        {pLine.get(), Point(50, 51), false},      {pLine.get(), Point(101, 101), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.pArea->IsPointInside(c.p), c.bInside) << c.p.x << "," << c.p.y;

    Box bbox;
    pCircle->GetBBox(bbox);
    EXPECT_EQ(bbox, Box(Point(-50000, -50000), Point(50000, 50000)));
    pLine->GetBBox(bbox);
    EXPECT_EQ(bbox, Box(Point(0, 0), Point(100, 100)));
}

TEST(MapArea, SlotClassification)
{
    const Box slot(Point(1600, 1600), Point(3200, 3200));
    // The slot's corners are about 1131 from its centre, so radius 1200 covers it whole, while 500
    // does not even reach the sides 800 away.
    EXPECT_EQ(ZOK::CMapAreaCircle(Point(2400, 2400), 1200).IntersectsBox(slot), 1);
    EXPECT_EQ(ZOK::CMapAreaCircle(Point(2400, 2400), 500).IntersectsBox(slot), 2);
    EXPECT_EQ(ZOK::CMapAreaCircle(Point(0, 0), 1000).IntersectsBox(slot), 0);
    EXPECT_EQ(ZOK::CMapAreaBox(Point(0, 0), Point(4000, 4000)).IntersectsBox(slot), 1);
    // The box starts at x 3200, where the slot ends, so they share no point.
    EXPECT_EQ(ZOK::CMapAreaBox(Point(3200, 0), Point(4000, 4000)).IntersectsBox(slot), 0);
    // A thin segment crossing the slot far from its ends and corners.
    EXPECT_EQ(ZOK::CMapAreaLine(Point(-100, 2400), Point(16100, 2400), 1).IntersectsBox(slot), 2);
    EXPECT_EQ(ZOK::CMapAreaLine(Point(-100, 4000), Point(16100, 4000), 1).IntersectsBox(slot), 0);
    // The slot's corners are each 800 from the segment, within this line's width.
    EXPECT_EQ(ZOK::CMapAreaLine(Point(1000, 2400), Point(4000, 2400), 2000).IntersectsBox(slot), 1);

    ZOK::CMapAreaCircle circle(Point(0, 0), 1);
    // Set replaces both centre and radius, and the height 99 plays no part.
    circle.Set(Point(2400, 2400, 99), 1200);
    EXPECT_EQ(circle.IntersectsBox(slot), 1);
}

} // namespace
