// Subtracting a clipper from a subject polygon: the four relations, the
// keyhole case and the boundary walk.
#include "ZOK/pathfinding/navClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ZOK/pathfinding/navGeometry.h"
#include "ZOK/pathfinding/navOps.h"
#include "navTestUtil.h"

namespace {

using ZOK::NavVec3;
using ZOK::PathPolygon;
using ZOK::VertexStore;
using ZOKTest::ExpectConvexCounterClockwise;
using ZOKTest::MakePolygon;
using ZOKTest::TotalArea;

PathPolygon Rectangle(VertexStore& store, float x0, float y0, float x1, float y1, int32_t nKind = 0, float z = 0.0f)
{
    return MakePolygon(store, {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, nKind);
}

TEST(NavClip, RelationsAndTheirResults)
{
    VertexStore store;
    PathPolygon subject = Rectangle(store, 0, 0, 100, 100, 6);
    struct Case {
        const char* szName;
        PathPolygon clipper;
        int32_t nRelation;
        float fArea;
    };
    Case cases[] = {
        {"apart", Rectangle(store, 300, 300, 400, 400), ZOK::kRelationApart, 10000.0f},
        {"boxes overlap, shapes apart", MakePolygon(store, {{90, 150, 0}, {150, 90, 0}, {150, 150, 0}}),
         ZOK::kRelationApart, 10000.0f},
        {"covers", Rectangle(store, -10, -10, 110, 110), ZOK::kRelationSubjectCovered, 0.0f},
        {"covers exactly", Rectangle(store, 0, 0, 100, 100), ZOK::kRelationSubjectCovered, 0.0f},
        {"strictly inside", Rectangle(store, 30, 40, 60, 70), ZOK::kRelationClipperInside, 10000.0f - 900.0f},
        {"over a corner", Rectangle(store, 50, 50, 150, 150), ZOK::kRelationContact, 7500.0f},
        {"across", Rectangle(store, 40, -50, 60, 150), ZOK::kRelationContact, 8000.0f},
        {"shares an edge outside", Rectangle(store, 100, 0, 200, 100), ZOK::kRelationContact, 10000.0f},
        {"shares three edges", Rectangle(store, 50, 0, 150, 100), ZOK::kRelationContact, 5000.0f},
        {"bites a side", Rectangle(store, 30, 80, 70, 130), ZOK::kRelationContact, 10000.0f - 800.0f},
        {"touches a side from inside", MakePolygon(store, {{100, 50, 0}, {40, 70, 0}, {40, 30, 0}}),
         ZOK::kRelationContact, 10000.0f - 1200.0f},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(ZOK::PolygonRelation(store, subject, c.clipper), c.nRelation);
        std::vector<PathPolygon> out;
        subject.m_Neighbours[3] = 1;
        ZOK::SubtractPolygon(store, subject, c.clipper, out);
        EXPECT_NEAR(TotalArea(store, out), c.fArea, 1.0f);
        ExpectConvexCounterClockwise(store, out);
        for (const PathPolygon& piece : out) {
            EXPECT_EQ(piece.m_nKind, 6);
            EXPECT_TRUE(piece.m_Neighbours.empty());
        }
    }
}

TEST(NavClip, SharedVerticesAreNotEnteredTwice)
{
    VertexStore store;
    PathPolygon subject = Rectangle(store, 0, 0, 100, 100);
    // A triangle through the subject's corner (100, 100) reaching inside.
    PathPolygon clipper = MakePolygon(store, {{100, 100, 0}, {50, 60, 0}, {160, 40, 0}});
    const size_t nVertices = store.Size();
    std::vector<PathPolygon> out;
    ZOK::SubtractPolygon(store, subject, clipper, out);
    ExpectConvexCounterClockwise(store, out);
    // The triangle's part inside is (100, 100), (50, 60), (100, 50.9): the
    // shared corner stays one vertex and only the crossing at x = 100 is new.
    EXPECT_NEAR(TotalArea(store, out), 10000.0f - 0.5f * (100.0f - (60.0f - 20.0f * 50.0f / 110.0f)) * 50.0f, 1.0f);
    EXPECT_EQ(store.Size(), nVertices + 1);
    bool bCornerKept = false;
    for (const PathPolygon& piece : out)
        for (int32_t nId : piece.m_Outline)
            bCornerKept = bCornerKept || nId == subject.m_Outline[2];
    EXPECT_TRUE(bCornerKept);
}

TEST(NavClip, CrossingsNeedMarginsFromEndsAndInHeight)
{
    VertexStore store;
    PathPolygon subject = Rectangle(store, 0, 0, 100, 100);
    // The clipper's edge passes 2 units inside the subject's corner: too
    // near the end for a proper crossing, so no new vertex is made there.
    PathPolygon near = Rectangle(store, 98, 98, 200, 200);
    std::vector<PathPolygon> out;
    ZOK::SubtractPolygon(store, subject, near, out);
    EXPECT_NEAR(TotalArea(store, out), 10000.0f, 10.0f);
    // A clipper crossing in plan 10 units higher cuts nothing.
    PathPolygon high = Rectangle(store, 50, 50, 150, 150, 0, 10.0f);
    out.clear();
    ZOK::ClipPolygons(store, subject, high, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].m_Outline, subject.m_Outline);
}

TEST(NavClip, FlagsFollowTheBoundary)
{
    ZOK::ClipEntry entry;
    struct Case {
        int32_t nFlag;
        bool bForward;
        int32_t nAfter;
    };
    const Case cases[] = {
        {ZOK::kClipEnter, true, ZOK::kClipUndef},      {ZOK::kClipExit, false, ZOK::kClipUndef},
        {ZOK::kClipEnterExit, true, ZOK::kClipExit},   {ZOK::kClipEnterExit, false, ZOK::kClipEnter},
        {ZOK::kClipExitEnter, true, ZOK::kClipEnter},  {ZOK::kClipExitEnter, false, ZOK::kClipExit},
    };
    for (const Case& c : cases) {
        entry.m_nFlag = c.nFlag;
        ZOK::MarkClipEntryUsed(entry, c.bForward);
        EXPECT_EQ(entry.m_nFlag, c.nAfter);
    }
    // Linked pairs start at the later entering or the earlier leaving entry.
    ZOK::ClipList list(4);
    list[1] = {0, true, 0.0f, ZOK::kClipEnter, 0, 3, true, 0, 0};
    list[3] = {0, true, 0.0f, ZOK::kClipEnter, 0, 1, false, 0, 0};
    EXPECT_EQ(ZOK::FindClipStart(list), 3);
    list[1].m_nFlag = list[3].m_nFlag = ZOK::kClipExit;
    EXPECT_EQ(ZOK::FindClipStart(list), 1);
    list[3].m_nFlag = ZOK::kClipUndef;
    EXPECT_EQ(ZOK::FindClipStart(list), -1);
}

TEST(NavClip, RandomConvexPairsKeepTheArea)
{
    // Random convex subjects and clippers: the pieces are convex,
    // counter-clockwise and never cover more than the subject.
    std::mt19937 random(2929);
    std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
    for (int nCase = 0; nCase < 100; ++nCase) {
        VertexStore store;
        auto randomConvex = [&]() {
            PathPolygon points;
            for (int i = 0; i < 8; ++i)
                points.m_Outline.push_back(store.FindOrAdd({coordinate(random), coordinate(random), 0.0f}));
            PathPolygon hull;
            ZOK::ConvexHull(store, points, hull);
            return hull;
        };
        PathPolygon subject = randomConvex(), clipper = randomConvex();
        if (subject.m_Outline.size() < 3 || clipper.m_Outline.size() < 3)
            continue;
        SCOPED_TRACE(nCase);
        std::vector<PathPolygon> out;
        ZOK::SubtractPolygon(store, subject, clipper, out);
        ExpectConvexCounterClockwise(store, out);
        EXPECT_LE(TotalArea(store, out), ZOK::PolygonArea(store, subject) + 1.0f);
    }
}

// A triangle through one corner of the square reaching inside cuts the
// same bite whichever corner it is, also the outline's first vertex.
TEST(NavClip, AClipperThroughAnyCornerCutsTheSameBite)
{
    const NavVec3 corners[] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
    for (int nCorner = 0; nCorner < 4; ++nCorner) {
        SCOPED_TRACE(nCorner);
        VertexStore store;
        PathPolygon subject = Rectangle(store, 0, 0, 100, 100);
        // The triangle of the shared-vertex test, turned round the square's
        // centre so that it runs through corner nCorner.
        auto turned = [&](float x, float y) {
            NavVec3 p{x - 50.0f, y - 50.0f, 0.0f};
            for (int k = 2; k != nCorner; k = (k + 1) % 4)
                p = {-p.y, p.x, 0.0f};
            return NavVec3{p.x + 50.0f, p.y + 50.0f, 0.0f};
        };
        PathPolygon clipper = MakePolygon(store, {turned(100, 100), turned(50, 60), turned(160, 40)});
        ASSERT_EQ(store.Get(clipper.m_Outline[0]).x, corners[nCorner].x);
        ASSERT_EQ(store.Get(clipper.m_Outline[0]).y, corners[nCorner].y);
        std::vector<PathPolygon> out;
        ZOK::ClipPolygons(store, subject, clipper, out);
        ExpectConvexCounterClockwise(store, out);
        EXPECT_NEAR(TotalArea(store, out), 10000.0f - 0.5f * (100.0f - (60.0f - 20.0f * 50.0f / 110.0f)) * 50.0f, 1.0f);
        // No piece reaches into the bite: the clipper's inner corner is
        // inside no piece.
        for (const PathPolygon& piece : out)
            EXPECT_FALSE(ZOK::PointInConvexPolygon(store, piece, turned(60, 65)));
    }
}

// Classifying the clipper's entries against a 100 x 100 subject: a marked
// entry whose neighbour in the list is also marked, with partners next to
// each other in the other list (either way round, also across its end),
// lies along the other boundary; otherwise the midpoint between them
// decides.
TEST(NavClip, EntriesAlongTheOtherBoundaryAreToldByAdjacentPartners)
{
    VertexStore store;
    PathPolygon subject = Rectangle(store, 0, 0, 100, 100);
    const ZOK::ClipList other(4);
    struct Case {
        int32_t nPartnerP, nPartnerE;
        bool bAlong;
    };
    const Case cases[] = {
        {0, 1, true}, {1, 0, true}, {3, 0, true}, {0, 3, true}, {0, 2, false}, {1, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nPartnerP << " -> " << c.nPartnerE);
        // P and E, then N, all inside the subject.
        ZOK::ClipList list(3);
        list[0] = {store.FindOrAdd({10, 10, 0}), true, 0.0f, ZOK::kClipUndef, c.nPartnerP, -1, false, 0, 0};
        list[1] = {store.FindOrAdd({90, 10, 0}), true, 0.0f, ZOK::kClipUndef, c.nPartnerE, -1, false, 1, 0};
        list[2] = {store.FindOrAdd({50, 50, 0}), false, 0.0f, ZOK::kClipUndef, -1, -1, false, 2, 0};
        ZOK::ClassifyClipEntries(store, subject, other, list, false);
        // Along the boundary, then inside: E enters and P leaves; inside on
        // both sides, each is a touching point.
        EXPECT_EQ(list[1].m_nFlag, c.bAlong ? ZOK::kClipEnter : ZOK::kClipExitEnter);
        EXPECT_EQ(list[0].m_nFlag, c.bAlong ? ZOK::kClipExit : ZOK::kClipExitEnter);
    }
}

// Consecutive marked entries of the same flag are linked, the earlier one
// first, also when the pair spans the end of the list; an entry without
// such a neighbour stays unlinked.
TEST(NavClip, EntriesOfTheSameFlagArePairedAlsoAcrossTheListsEnd)
{
    VertexStore store;
    PathPolygon subject = Rectangle(store, 0, 0, 100, 100);
    const ZOK::ClipList other(8);
    auto entry = [&](float x, float y, bool bMarked, int32_t nPartner) {
        return ZOK::ClipEntry{store.FindOrAdd({x, y, 0}), bMarked, 0.0f, ZOK::kClipUndef, nPartner, -1, false, 0, 0};
    };
    // From outside the path enters at 1, leaves at 3 and enters again at 6:
    // 6 and (after the end) 1 are an entering pair; 3 has no partner.
    ZOK::ClipList list = {
        entry(-50, 50, false, -1), entry(10, 50, true, 0),    entry(50, 50, false, -1), entry(90, 50, true, 3),
        entry(150, 50, false, -1), entry(150, 10, false, -1), entry(90, 10, true, 6),   entry(50, 10, false, -1),
    };
    ZOK::ClassifyClipEntries(store, subject, other, list, false);
    EXPECT_EQ(list[1].m_nFlag, ZOK::kClipEnter);
    EXPECT_EQ(list[3].m_nFlag, ZOK::kClipExit);
    EXPECT_EQ(list[6].m_nFlag, ZOK::kClipEnter);
    EXPECT_EQ(list[6].m_nLink, 1);
    EXPECT_TRUE(list[6].m_bLinkFirst);
    EXPECT_EQ(list[1].m_nLink, 6);
    EXPECT_FALSE(list[1].m_bLinkFirst);
    EXPECT_EQ(list[3].m_nLink, -1);
    // The walk starts at the later entry of the entering pair.
    EXPECT_EQ(ZOK::FindClipStart(list), 1);

    // A lone marked entry is linked to nothing, not to itself.
    ZOK::ClipList lone = {entry(-50, 50, false, -1), entry(10, 50, true, 0), entry(50, 50, false, -1)};
    ZOK::ClassifyClipEntries(store, subject, other, lone, false);
    EXPECT_EQ(lone[1].m_nFlag, ZOK::kClipEnter);
    EXPECT_EQ(lone[1].m_nLink, -1);
}

} // namespace
