// The vertex store merges points within 3 units and the polygon records
// cache their boxes and planes.
#include "ZOK/pathfinding/navPolygon.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "navTestUtil.h"

namespace {

using ZOK::NavVec3;
using ZOK::VertexStore;

// The limit is strict: a distance of 2.9 merges and exactly 3.0 does not. In the last row the
// height alone exceeds it.
TEST(NavVertexStore, MergesPointsWithinThreeUnits)
{
    struct Case {
        NavVec3 second;
        bool bSame;
    };
    const Case cases[] = {
        {{100.0f, 200.0f, 10.0f}, true},  // the same point
        {{102.9f, 200.0f, 10.0f}, true},  // 2.9 away in plan
        {{100.0f, 200.0f, 12.9f}, true},  // 2.9 away in height
        {{103.0f, 200.0f, 10.0f}, false}, // 3.0 away
        {{100.0f, 203.0f, 10.0f}, false},
        {{101.0f, 200.0f, 15.0f}, false}, // 1 away in plan, 5 in height
    };
    for (const Case& c : cases) {
        // A fresh store for each row keeps a vertex of an earlier row from being the match.
        VertexStore store;
        const int32_t nFirst = store.FindOrAdd({100.0f, 200.0f, 10.0f});
        const int32_t nSecond = store.FindOrAdd(c.second);
        EXPECT_EQ(nFirst == nSecond, c.bSame) << c.second.x << " " << c.second.y << " " << c.second.z;
        EXPECT_EQ(store.Size(), c.bSame ? 1u : 2u);
    }
}

TEST(NavVertexStore, NearQueryIgnoresHeight)
{
    VertexStore store;
    const int32_t a = store.FindOrAdd({100.0f, 200.0f, 0.0f});
    const int32_t b = store.FindOrAdd({101.0f, 200.0f, 5.0f});
    // Exactly 3 from b and 4 from a in plan, so a query at either one leaves it out.
    const int32_t far = store.FindOrAdd({104.0f, 200.0f, 0.0f});
    ASSERT_NE(a, b);
    // The leftover 99 shows that FindNear replaces what the list held instead of adding to it.
    std::vector<int32_t> ids{99};
    for (const NavVec3& p : {store.Get(a), store.Get(b)}) {
        store.FindNear(p.x, p.y, ids);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int32_t>{a, b}));
    }
    store.FindNear(store.Get(far).x, 200.0f, ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{far}));
    store.FindNear(5000.0f, 5000.0f, ids);
    EXPECT_TRUE(ids.empty());
}

TEST(NavVertexStore, CellsAroundZeroMergeAndLookupsCrossCellBorders)
{
    // Cells are 10 wide and the coordinate is cut towards zero, so cell 0 spans everything between
    // -10 and 10.
    EXPECT_EQ(ZOK::VertexHashCell(-5.0f), ZOK::VertexHashCell(5.0f));
    EXPECT_EQ(ZOK::VertexHashCell(-9.9f), 0);
    EXPECT_EQ(ZOK::VertexHashCell(10.0f), 1);
    // Bucket of a cell: (cx * 13123 + cy * 14401) wrapped to 32 bits, low 15 bits.
    EXPECT_EQ(ZOK::VertexHashKey(1, 1), (13123 + 14401) & 32767);
    // The sum is negative here; its low 15 bits are 32768 - 13123 = 19645.
    EXPECT_EQ(ZOK::VertexHashKey(-1, 0), int32_t(uint32_t(-13123) & 32767u));

    // Points on both sides of a cell border (and of 0) still merge.
    VertexStore store;
    const int32_t a = store.FindOrAdd({9.0f, -1.0f, 0.0f});
    // x 9 lies in cell 0 and x 11 in cell 1. The points are about 2.83 apart, so the match needs a
    // search of the neighbouring cells too.
    EXPECT_EQ(store.FindOrAdd({11.0f, 1.0f, 0.0f}), a);
    const int32_t b = store.FindOrAdd({-1.0f, 30.0f, 0.0f});
    EXPECT_EQ(store.FindOrAdd({1.0f, 30.0f, 0.0f}), b);
}

TEST(NavVertexStore, FirstMatchInCellOrderThenNewestWins)
{
    VertexStore store;
    // Two vertices 4 apart in one cell; a point within 3 of both.
    const int32_t older = store.FindOrAdd({12.0f, 15.0f, 0.0f});
    const int32_t newer = store.FindOrAdd({16.0f, 15.0f, 0.0f});
    // x 12, 14 and 16 share cell 1 and 14 is 2 away from both vertices, so only their age decides.
    EXPECT_EQ(store.FindOrAdd({14.0f, 15.0f, 0.0f}), newer);
    // A vertex in the lower x cell is searched before one in the higher cell.
    const int32_t low = store.FindOrAdd({38.5f, 55.0f, 0.0f});
    store.FindOrAdd({42.5f, 55.0f, 0.0f});
    // x 38.5 is in cell 3, while 42.5 and the query's 40.5 are in cell 4. Both vertices are 2
    // away, and the lower cell wins over the newer vertex in the query's own cell.
    EXPECT_EQ(store.FindOrAdd({40.5f, 55.0f, 0.0f}), low);
    (void)older;
}

TEST(NavVertexStore, ClearHashForgetsVertices)
{
    VertexStore store;
    const int32_t a = store.FindOrAdd({1.0f, 2.0f, 3.0f});
    store.ClearHash();
    // Without its hash entry the vertex can no longer be matched, so an equal point is entered
    // under another index.
    EXPECT_NE(store.FindOrAdd({1.0f, 2.0f, 3.0f}), a);
    store.Clear();
    EXPECT_EQ(store.Size(), 0u);
    EXPECT_EQ(store.FindOrAdd({1.0f, 2.0f, 3.0f}), 0);
}

TEST(NavVertexStore, GrowsPastAMillionVertices)
{
    VertexStore store;
    // A spacing of 4 is beyond the merge distance, so each point becomes a vertex, numbered in
    // order of entry. The point looked up below is i = 1000, j = 999, hence index 1000 * 1000 +
    // 999.
    for (int32_t i = 0; i < 1001; ++i)
        for (int32_t j = 0; j < 1000; ++j)
            store.FindOrAdd({float(i) * 4.0f, float(j) * 4.0f, 0.0f});
    EXPECT_EQ(store.Size(), 1001000u);
    EXPECT_EQ(store.FindOrAdd({4000.0f, 3996.0f, 0.0f}), 1000999);
}

TEST(NavPathPolygon, BoxIsComputedOnDemandAndCached)
{
    VertexStore store;
    ZOK::PathPolygon polygon =
        ZOKTest::MakePolygon(store, {{10.0f, 20.0f, 5.0f}, {50.0f, 20.0f, 7.0f}, {30.0f, 60.0f, -2.0f}});
    EXPECT_TRUE(polygon.m_Box.IsStale());
    EXPECT_EQ(polygon.m_Box.m_fMinX, 200000.0f);
    EXPECT_FALSE(polygon.m_bPlaneValid);
    const ZOK::NavBox& box = polygon.GetBox(store);
    EXPECT_EQ(box.m_fMinX, 10.0f);
    EXPECT_EQ(box.m_fMinY, 20.0f);
    EXPECT_EQ(box.m_fMinZ, -2.0f);
    EXPECT_EQ(box.m_fMaxX, 50.0f);
    EXPECT_EQ(box.m_fMaxY, 60.0f);
    EXPECT_EQ(box.m_fMaxZ, 7.0f);
    // The box stays until it is made stale again.
    polygon.m_Outline.push_back(store.FindOrAdd({0.0f, 0.0f, 0.0f}));
    // Changing the outline does not touch the cached box: whoever edits it has to call Invalidate,
    // or the old bounds stay in use.
    EXPECT_EQ(polygon.GetBox(store).m_fMinX, 10.0f);
    polygon.Invalidate();
    EXPECT_EQ(polygon.GetBox(store).m_fMinX, 0.0f);

    // The centroid is the mean of the outline's vertices, the one added above included: x is (10 +
    // 50 + 30 + 0) / 4 = 22.5 and y is (20 + 20 + 60 + 0) / 4 = 25.
    const ZOK::NavPlane& plane = polygon.GetPlane(store);
    EXPECT_TRUE(polygon.m_bPlaneValid);
    EXPECT_FLOAT_EQ(plane.m_Centroid.x, 22.5f);
    EXPECT_FLOAT_EQ(polygon.m_Reference.y, 25.0f);
}

TEST(NavPathPolygon, GroupBoxesUniteTheirPolygons)
{
    VertexStore store;
    ZOK::PolygonGroup first, second;
    first.m_Polygons.push_back(ZOKTest::MakePolygon(store, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    first.m_Polygons.push_back(ZOKTest::MakePolygon(store, {{-20, 5, 0}, {0, 5, 3}, {0, 7, 0}}));
    second.m_Polygons.push_back(ZOKTest::MakePolygon(store, {{100, 100, 0}, {110, 100, 0}, {110, 150, 9}}));
    std::vector<ZOK::PolygonGroup> groups{first, second};
    ZOK::NavBox box;
    // The call also fills in the box of each group in the list, which is why groups[0] can be
    // checked afterwards; first and second were copied into the list and are not what it works on.
    ZOK::PolygonGroupListBox(store, groups, box);
    EXPECT_EQ(box.m_fMinX, -20.0f);
    EXPECT_EQ(box.m_fMinY, 0.0f);
    EXPECT_EQ(box.m_fMaxX, 110.0f);
    EXPECT_EQ(box.m_fMaxY, 150.0f);
    EXPECT_EQ(box.m_fMaxZ, 9.0f);
    EXPECT_EQ(groups[0].m_Box.m_fMaxX, 10.0f);
    EXPECT_EQ(groups[0].m_Box.m_fMaxZ, 3.0f);
}

} // namespace
