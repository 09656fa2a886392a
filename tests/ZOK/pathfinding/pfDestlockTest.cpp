/*
 * Checks paths that reserve their end with a marker object, and where that marker lands when
 * something else holds the spot. Find returns a path whose marker is still off the map; the first
 * GetNextPoint locks the end, moving it back along the path while the spot is taken. Invalidating
 * a path makes its next step recompute and lock again. The free-spot functions are checked against
 * the same markers, which share one map with the rocks, so what is still alive on the map decides
 * each result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ZOK/pathfinding/pfDestlock.h"
#include "pfObjectTestUtil.h"

namespace {

using ZOKTest::Centre;
using ZUB::Point;

class PFDestlock : public ZOKTest::PFObjectTest {};

// Steps until the path stops progressing; the last status.
int Walk(ZOK::IPath& path, Point* pLast = nullptr)
{
    Point out;
    int32_t nTime = 0;
    int nStatus = ZOK::kPFInProgress;
    // The cap of 1000 steps stops a path without an end from hanging the test; Walk then returns
    // kPFInProgress, which fails the caller's check.
    for (int i = 0; i < 1000 && nStatus == ZOK::kPFInProgress; ++i) {
        nStatus = path.GetNextPoint(out, nTime);
        // Only steps in progress are recorded, so pLast keeps the caller's value when the very
        // first step already ends the path.
        if (pLast && nStatus == ZOK::kPFInProgress)
            *pLast = out;
    }
    return nStatus;
}

TEST_F(PFDestlock, WhatTakesAnEndMovesItBackAlongThePath)
{
    enum Blocker { kNone, kRock, kPost, kRockWaitingGC, kMarker };
    const Point start = Centre(2, 2), end = Centre(20, 2);
    struct Case {
        Blocker blocker;
        Point expectedEnd;
    } cases[] = {
        {kNone, end},
        {kRock, Point(925, 125)},   // 70 reaches 1025 and 975
        {kPost, end},               // neither resting nor a marker
        {kRockWaitingGC, end},      // waiting for collection
        {kMarker, Point(925, 125)}, // a marker's radius is its user radius: 30 + 30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocker);
        std::unique_ptr<ZOK::IPath> pOther;
        ZOK::GameObject* pBlocker = nullptr;
        if (c.blocker == kMarker) {
            pOther.reset(Find(Centre(20, 10), end));
            Point out;
            int32_t nTime = 0;
            // This step puts the other path's marker on the map; without it the end would still be
            // free.
            pOther->GetNextPoint(out, nTime);
            ASSERT_EQ(pOther->GetDestlockObject()->GetPos(), end);
        } else if (c.blocker != kNone) {
            pBlocker = Make(c.blocker == kPost ? "Post" : "Rock", end);
            if (c.blocker == kRockWaitingGC)
                pBlocker->SetFlags(ZOK::gofWaitingGC);
        }

        std::unique_ptr<ZOK::DestlockPath> pPath(Find(start, end));
        ASSERT_NE(pPath, nullptr);
        ZOK::GameObject* pMarker = pPath->GetDestlockObject();
        ASSERT_NE(pMarker, nullptr);
        EXPECT_EQ(pMarker->GetPos(), ZOK::g_InvalidPos) << "off the map until the first step";
        Point out;
        int32_t nTime = 0;
        EXPECT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
        // With a rock at 1025, the end tries 1025, then 975, which is 50 away and within 70, then
        // 925, which is 100 away and free. Against a marker the reach is 60, which rejects the
        // same two spots.
        EXPECT_EQ(pMarker->GetPos(), c.expectedEnd);
        EXPECT_EQ(pMarker->GetUserData(), 30);
        EXPECT_EQ(pPath->GetEndPoint(), c.expectedEnd);
        // An end that was moved makes the path partial but not locked; locked is the outcome when
        // no spot along the path is free.
        EXPECT_EQ(pPath->IsPartial(), c.expectedEnd != end);
        EXPECT_FALSE(pPath->IsLocked());

        // Both markers must leave the map before the next case, which uses the same end. The rock
        // waiting for collection can stay, since it does not take the spot.
        pPath.reset();
        pOther.reset();
        if (pBlocker && c.blocker != kRockWaitingGC)
            pBlocker->Done();
    }
}

TEST_F(PFDestlock, EverySpotTakenKeepsTheWalkerAtItsStart)
{
    // Rocks every 50 units from the start to the end take every spot.
    const Point start = Centre(2, 2), end = Centre(6, 2);
    // From 125 to 325 this makes five rocks, the first of them on the start itself.
    for (int x = start.x; x <= end.x; x += 50)
        Make("Rock", Point(x, 125));
    std::unique_ptr<ZOK::DestlockPath> pPath(Find(start, end));
    // Preset because Walk writes it only for steps in progress, and a path locked at once may have
    // none.
    Point last = start;
    EXPECT_EQ(Walk(*pPath, &last), ZOK::kPFDestLocked);
    EXPECT_EQ(last, start);
    EXPECT_TRUE(pPath->IsLocked());
    EXPECT_EQ(pPath->GetStatus(), ZOK::kPFDestLocked);
    EXPECT_EQ(pPath->GetDestlockObject()->GetPos(), start);
}

TEST_F(PFDestlock, APathOfOnePointIsNeverMoved)
{
    const Point start = Centre(2, 2);
    // The rock takes the path's only point, yet the walk must finish there: with one point there
    // is nothing to move back along.
    Make("Rock", start);
    std::unique_ptr<ZOK::DestlockPath> pPath(Find(start, start));
    ASSERT_NE(pPath, nullptr);
    EXPECT_EQ(Walk(*pPath), ZOK::kPFFinished);
    EXPECT_EQ(pPath->GetDestlockObject()->GetPos(), start);
}

TEST_F(PFDestlock, RecomputingLocksAgainAndFailsForGood)
{
    const Point start = Centre(2, 2), end = Centre(20, 2);
    std::unique_ptr<ZOK::DestlockPath> pPath(Find(start, end));
    Point out;
    int32_t nTime = 0;
    ASSERT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
    ZOK::GameObject* pMarker = pPath->GetDestlockObject();

    // A wall across the whole row forces a new path, which locks its end
    // again: the marker stays on it.
    for (int y = 0; y < 64; ++y)
        if (y != 40)
            m_pWorld->Block(10, y);
    // The box spans column 10, x from 500 to 550, over all 64 rows. It only flags the path; the
    // new search runs inside the next GetNextPoint.
    m_pDestlock->InvalidateBox(ZUB::Box(Point(500, 0), Point(550, 3200)));
    EXPECT_TRUE(pPath->NeedsRecompute());
    EXPECT_EQ(pPath->GetNextPoint(out, nTime), ZOK::kPFInProgress);
    EXPECT_EQ(pPath->GetDestlockObject(), pMarker);
    EXPECT_EQ(pMarker->GetPos(), end);
    // The only gap is at row 40, so the detour needs corners beyond the two ends of a straight
    // path.
    EXPECT_GT(pPath->GetPointCount(), 2);

    // Its pathfinder gone, the path fails at its next recomputation and
    // from then on, with its marker off the map.
    std::unique_ptr<ZOK::DestlockPath> pOrphan(Find(start, end));
    // Stepping once gets the marker onto the map, so the invalid position checked at the end shows
    // that the failure took it off.
    pOrphan->GetNextPoint(out, nTime);
    pPath.reset();
    m_pWorld->m_pRealm->SetPathfinders(nullptr, nullptr, nullptr);
    pOrphan->Invalidate();
    EXPECT_EQ(pOrphan->GetNextPoint(out, nTime), ZOK::kPFFailed);
    EXPECT_EQ(pOrphan->GetNextPoint(out, nTime), ZOK::kPFFailed);
    EXPECT_EQ(pOrphan->GetStatus(), ZOK::kPFFailed);
    EXPECT_EQ(pOrphan->GetDestlockObject()->GetPos(), ZOK::g_InvalidPos);
}

TEST_F(PFDestlock, LimitLengthCutsThePathBeforeItsFirstStep)
{
    // A wall makes a path with corners; the cut falls 50 beyond the first.
    for (int y = 0; y < 30; ++y)
        m_pWorld->Block(10, y);
    std::unique_ptr<ZOK::DestlockPath> pPath(Find(Centre(2, 2), Centre(20, 2)));
    ASSERT_GE(pPath->GetPointCount(), 3);
    // Read before the cut, which puts its own end point in place of the third one.
    const Point start = pPath->GetPoint(0), corner = pPath->GetPoint(1), next = pPath->GetPoint(2);
    Point along = next - corner;
    along.SetLen(50);
    pPath->LimitLength((corner - start).Len() + 50);
    EXPECT_EQ(pPath->GetPointCount(), 3);
    EXPECT_EQ(pPath->GetEndPoint(), corner + along);
    // Unlike an end moved by a blocker, a cut end does not count as partial.
    EXPECT_FALSE(pPath->IsPartial());

    std::unique_ptr<ZOK::DestlockPath> pLong(Find(Centre(2, 2), Centre(20, 2)));
    const int nCount = pLong->GetPointCount();
    // A limit beyond the path's whole length leaves its points and its end alone.
    pLong->LimitLength(50000);
    EXPECT_EQ(pLong->GetPointCount(), nCount);
    EXPECT_EQ(pLong->GetEndPoint(), Centre(20, 2));

    EXPECT_EQ(Walk(*pPath), ZOK::kPFFinished);
    pPath->LimitLength(10);
    EXPECT_EQ(pPath->GetEndPoint(), corner + along) << "nothing changes once started";
}

TEST_F(PFDestlock, FreeSpotTestsSkipTheObjectAndItsOwnMarker)
{
    ZOK::GameObject* pWalker = Make("Walker", Centre(2, 2));
    const Point spot = Centre(8, 8);
    EXPECT_TRUE(ZOK::CanDestlock(spot, pWalker));
    EXPECT_FALSE(ZOK::CanDestlock(spot, nullptr));

    // Its own marker on the spot does not count; another walker's does.
    ZOK::DestlockPath* pOwn = Find(Centre(2, 2), spot);
    // The walker must hold the path for CanDestlock to recognise the marker as its own.
    pWalker->SetPath(pOwn);
    Point out;
    int32_t nTime = 0;
    pOwn->GetNextPoint(out, nTime);
    EXPECT_TRUE(ZOK::CanDestlock(spot, pWalker));
    // This test is given no object to exempt, so it counts the marker that CanDestlock has just
    // skipped.
    EXPECT_FALSE(ZOK::IsDestinationFree(spot, 0, 30, m_pWorld->m_pRealm->GetMap()));
    ZOK::GameObject* pOther = Make("Walker", Centre(4, 4));
    EXPECT_FALSE(ZOK::CanDestlock(spot, pOther));

    // The nearest free cells: the rings skip the taken cell and, when asked
    // to, the blocked one.
    const ZOK::PFCell cell = ZOK::PointToPFCell(spot);
    EXPECT_EQ(ZOK::FindDestlockableCellNearby(true, pWalker, cell, 0), cell);
    // (7, 7) is about 71 from the marker at (8, 8), beyond the 60 that two radii of 30 need, and
    // the search reaches it before (9, 7), which is equally far.
    EXPECT_EQ(ZOK::FindDestlockableCellNearby(true, pOther, cell, 0), ZOK::PFCell(7, 7));
    m_pWorld->Block(7, 7);
    // With false the search ignores blocked cells and tests only for objects in the way, so the
    // cell blocked above is still returned.
    EXPECT_EQ(ZOK::FindDestlockableCellNearby(false, pOther, cell, 0), ZOK::PFCell(7, 7));
    // (8, 7) is 50 from the marker, within 30 + 30.
    EXPECT_EQ(ZOK::FindDestlockableCellNearby(true, pOther, cell, 0), ZOK::PFCell(9, 7));
    EXPECT_EQ(ZOK::FindFreeCellNearby(true, m_pWorld->m_pRealm, cell, 30), ZOK::PFCell(9, 7));
    // An invalid cell gives no ring to search and comes back as invalid.
    EXPECT_EQ(ZOK::FindFreeCellNearby(true, m_pWorld->m_pRealm, ZOK::kInvalidPFCell, 30), ZOK::kInvalidPFCell);
}

} // namespace
