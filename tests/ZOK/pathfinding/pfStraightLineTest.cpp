// The straight-line pathfinder: what it refuses, the heights it gives, how
// its paths step and finish within the outer and inner radii.
#include "ZOK/pathfinding/pfStraightLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "pfTestRealm.h"

namespace {

using ZOKTest::Query;
using ZUB::Point;
using PathPtr = std::unique_ptr<ZOK::IPath>;

TEST(PFStraightLine, RefusesStartsAndDestinationsOutsideTheWorld)
{
    ZOKTest::PFRealm world;
    ZOK::StraightLinePF& pf = *world.m_pStraight;
    // The default realm is 64 cells of 50 units wide, so x runs from 0 to 3199 and 3200 is the
    // first value outside.
    EXPECT_EQ(PathPtr(pf.FindPathToPoint(Point(-1, 10), Point(100, 100), Query())), nullptr);
    EXPECT_EQ(PathPtr(pf.FindPathToPoint(Point(10, 10), Point(3200, 100), Query())), nullptr);
    // The first point lies outside the world and the other two inside, so the search has to skip
    // one and stop at the next.
    const Point dests[] = {Point(-5, 0), Point(300, 400), Point(500, 500)};
    PathPtr pPath(pf.FindPath(Point(10, 10), std::begin(dests), std::end(dests), Query()));
    ASSERT_NE(pPath, nullptr);
    EXPECT_EQ(pPath->GetEndPoint(), Point(300, 400)) << "the first destination in the world";
    // The range is cut to the one point outside the world, which leaves nothing to walk to.
    EXPECT_EQ(PathPtr(pf.FindPath(Point(10, 10), std::begin(dests), std::begin(dests) + 1, Query())), nullptr);
}

TEST(PFStraightLine, StartsOnTheGroundWhenOnlyTheDestinationHasAHeight)
{
    ZOKTest::PFRealm world;
    // 64 cells give 64 / 4 + 1 = 17 samples a side. The two layers get different heights, so the
    // result shows which one was read.
    std::fill_n(world.m_pTerrain->GetVisibleHeights(), 17 * 17, uint16_t{700});
    std::fill_n(world.m_pTerrain->GetBaseHeights(), 17 * 17, uint16_t{300});
    PathPtr pPath(world.m_pStraight->FindPathToPoint(Point(100, 100), Point(1100, 100, 900), Query()));
    EXPECT_EQ(pPath->GetPoint(0), Point(100, 100, 700));
    // Now the start has the height and the destination lacks one, and the destination takes 300
    // from the base heights, not the visible 700.
    pPath.reset(world.m_pStraight->FindPathToPoint(Point(100, 100, 900), Point(1100, 100), Query()));
    EXPECT_EQ(pPath->GetPoint(1), Point(1100, 100, 300)) << "the height layer's sample";
}

TEST(PFStraightLine, StepsAndFinishes)
{
    ZOKTest::PFRealm world;
    PathPtr pPath(world.m_pStraight->FindPathToPoint(Point(100, 100), Point(350, 100), Query(100, 1000)));
    EXPECT_EQ(pPath->GetStatus(), ZOK::kPFNotStarted);
    std::vector<Point> points;
    std::vector<int32_t> times;
    Point out;
    int32_t nTime = 0;
    int nStatus;
    // The way is 250 long with steps of 100. The first step reaches x = 200; the remaining 150 is
    // less than two steps and is taken at once, with the time scaled to 1500. Each time is for its
    // own step and not a running sum. The call after the last point reports the finish.
    while ((nStatus = pPath->GetNextPoint(out, nTime)) == ZOK::kPFInProgress) {
        points.push_back(out);
        times.push_back(nTime);
    }
    EXPECT_EQ(nStatus, ZOK::kPFFinished);
    EXPECT_EQ(points, (std::vector<Point>{Point(200, 100), Point(350, 100)}));
    EXPECT_EQ(times, (std::vector<int32_t>{1000, 1500}));
    // A negative index counts from the end, while one past the end gives the invalid position.
    EXPECT_EQ(pPath->GetPoint(-1), Point(350, 100));
    EXPECT_EQ(pPath->GetPoint(5), ZOK::g_InvalidPos);

    // The path itself is still created for a step length of 0; the failure comes from the first
    // step.
    PathPtr pZero(world.m_pStraight->FindPathToPoint(Point(100, 100), Point(350, 100), Query(0)));
    EXPECT_EQ(pZero->GetNextPoint(out, nTime), ZOK::kPFFailed) << "a step length of 0 cannot be walked";
}

TEST(PFStraightLine, FinishesWithinTheOuterAndBeyondTheInnerRadius)
{
    ZOKTest::PFRealm world;
    Point out;
    int32_t nTime = 0;
    // The start is 200 away, between the inner radius of 100 and the outer one of 300.
    PathPtr pPath(world.m_pStraight->FindPathToPoint(Point(1200, 1000), Point(1000, 1000), Query(100, 1000, 0, 300, 100)));
    EXPECT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFFinished) << "200 away: done without moving";
    EXPECT_EQ(pPath->GetPosition(), Point(1200, 1000));
    pPath.reset(world.m_pStraight->FindPathToPoint(Point(1000, 1000), Point(1000, 1000), Query(100, 1000, 0, 300)));
    EXPECT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFFinished) << "standing on it";
    // The start is 50 away, closer than the inner radius of 100, so being inside the outer radius
    // is not enough to finish.
    pPath.reset(world.m_pStraight->FindPathToPoint(Point(1050, 1000), Point(1000, 1000), Query(100, 1000, 0, 300, 100)));
    EXPECT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress) << "within the inner radius: it moves";
}

} // namespace
