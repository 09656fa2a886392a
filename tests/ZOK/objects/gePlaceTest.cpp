// Placement records: octagons, outline cleaning, entity and object records
// and the composite record of a group.
#include "ZOK/objects/gePlace.h"

#include <gtest/gtest.h>

#include "ZOK/objects/gePlaceInternal.h"
#include "ZUB/core/crAngle.h"
#include "ZOK/objects/geObject.h"
#include "gePlaceTestUtil.h"

namespace {

using ZOK::Outline;
using ZOK::PlaceInfo;
using ZOK::PlaceOctagon;
using ZUB::Box;
using ZUB::kNoZ;
using ZUB::Point;

// Checks placement numbers on three levels: the bare octagon and outline functions, the record
// made for one entity or object, and the composite record of several objects. Most expected values
// are written out as numbers with Oct and B, so a rounding change of one unit shows. The object
// tests create objects with Make, set position, angle, scale or mirroring, and then ask for the
// record, which reflects the object's state at that moment.
PlaceOctagon Oct(const Box& box, const Box& diag)
{
    // The diagonal box holds x + y in its x range and x - y in its y range, so the box (0,
    // 0)-(100, 100) spans 0..200 and -100..100 there.
    PlaceOctagon o;
    o.m_Box = box;
    o.m_Diag = diag;
    return o;
}

Box B(int x0, int y0, int x1, int y1) { return Box(Point(x0, y0), Point(x1, y1)); }

TEST(PlaceOctagons, GrowingAPointGivesHalfSizes250And285)
{
    PlaceOctagon o = ZOK::OctagonOfPoint(Point(0, 0));
    ZOK::GrowOctagon(o, 250);
    EXPECT_EQ(o.m_Box, B(-250, -250, 251, 251));
    EXPECT_EQ(o.m_Diag, B(-285, -285, 286, 286));
    EXPECT_TRUE(ZOK::IsOctagonConsistent(o));
    EXPECT_TRUE(o.Contains(Point(250, 0)));
    EXPECT_FALSE(o.Contains(Point(250, 250))) << "the diagonal cuts the corner";
    Point corners[8];
    ZOK::OctagonVertices(o, corners);
    // A vertex lies where a side of the box meets a side of the diagonal box: at y = -250 the
    // least x + y of -285 gives x = -35, and at x = 251 the greatest x - y of 286 gives y = -35.
    EXPECT_EQ(corners[0], Point(-35, -250)) << "counter-clockwise from the low-y edge";
    EXPECT_EQ(corners[2], Point(251, -35));
}

TEST(PlaceOctagons, NormalizeTightensEachBoxAgainstTheOther)
{
    // Since x is half of (x + y) + (x - y), the diagonal box limits the plain one: sums from 100
    // and differences from -20 put x at (100 - 20) / 2 = 40 or more. With odd sums, (101 - 100) /
    // 2 rounds up to 1 and (151 + 40) / 2 rounds down to 95.
    struct Case {
        PlaceOctagon in, out;
    } cases[] = {
        {Oct(B(0, 0, 100, 100), B(-1000, -1000, 1000, 1000)), Oct(B(0, 0, 100, 100), B(0, -100, 200, 100))},
        {Oct(B(0, 0, 100, 100), B(100, -20, 200, 100)), Oct(B(40, 0, 100, 100), B(100, -20, 200, 100))},
        {Oct(B(0, 0, 100, 100), B(0, -100, 150, 100)), Oct(B(0, 0, 100, 100), B(0, -100, 150, 100))},
        // Each side of the box cut by the diagonal box, with odd sums: the
        // minima round up, the maxima down, so the box stays inside.
        {Oct(B(0, 0, 100, 100), B(101, -100, 200, 100)), Oct(B(1, 1, 100, 100), B(101, -100, 200, 100))},
        {Oct(B(0, 0, 100, 100), B(0, -100, 151, 40)), Oct(B(0, 0, 95, 100), B(0, -100, 151, 40))},
        {Oct(B(0, 0, 100, 100), B(0, -40, 151, 100)), Oct(B(0, 0, 100, 95), B(0, -40, 151, 100))},
    };
    for (const Case& c : cases) {
        PlaceOctagon o = c.in;
        ZOK::NormalizeOctagon(o);
        EXPECT_EQ(o.m_Box, c.out.m_Box);
        EXPECT_EQ(o.m_Diag, c.out.m_Diag);
    }
    EXPECT_FALSE(ZOK::IsOctagonConsistent(cases[0].in)) << "a diagonal box beyond the box's";
    EXPECT_TRUE(ZOK::IsOctagonConsistent(cases[0].out));
    EXPECT_FALSE(ZOK::IsOctagonConsistent(Oct(B(10, 0, 0, 100), B(0, -100, 200, 100)))) << "inverted";
}

TEST(PlaceOutlines, CleaningDropsRepeatedPointsAndTheClosingOne)
{
    // The outline is closed implicitly, so a last point equal to the first would only add an edge
    // of no length.
    Outline outline{Point(0, 0), Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 0)};
    ZOK::CleanOutline(outline);
    EXPECT_EQ(outline, (Outline{Point(0, 0), Point(10, 0), Point(10, 10)}));
    Outline empty;
    ZOK::CleanOutline(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(PlaceOutlines, AnOutlineOfOneOrTwoPointsBecomesATinyTriangle)
{
    // A line has no area, so its ends move by 1 to one side and its middle by 1 to the other: (0,
    // 0)-(100, 10) has its middle at (50, 5), which becomes (50, 4). The middle takes the mean
    // height, 15 for 10 and 20. Equal points first shrink to one, which gets a triangle reaching 1
    // each way.
    struct Case {
        Outline in, out;
    } cases[] = {
        {{Point(0, 0), Point(0, 100)}, {Point(1, 0), Point(1, 100), Point(-1, 50)}},
        {{Point(0, 0), Point(100, 10), Point(100, 10)}, {Point(0, 1), Point(100, 11), Point(50, 4)}},
        {{Point(0, 0, 10), Point(0, 100, 20)}, {Point(1, 0, 10), Point(1, 100, 20), Point(-1, 50, 15)}},
        {{Point(5, 5, 7), Point(5, 5, 7)}, {Point(4, 4, 7), Point(6, 4, 7), Point(6, 6, 7)}},
    };
    for (Case& c : cases) {
        ZOK::CleanOutline(c.in);
        EXPECT_EQ(c.in, c.out);
    }
    EXPECT_EQ(ZOK::BoxToOutline(Box(Point(3, 4, 5), Point(3, 4, 5))),
              (Outline{Point(2, 3, 5), Point(4, 3, 5), Point(4, 5, 5)}));
    Outline cells{Point(0, 0), Point(500, 0), Point(500, 300), Point(0, 300)};
    ZOK::SnapOutlineToHeightCells(0, cells);
    // Coordinate 0 moves to the centre at 100, while 300 and 500 are centres already and stay.
    EXPECT_EQ(ZOK::OutlinesBox({cells}), B(100, 100, 500, 300)) << "the centres of the height cells";
}

class PlaceRecords : public ZOKTest::PlaceTest {
protected:
    PlaceInfo Record(ZOK::GameObject* pObject) { return ZOK::GetPlaceInfo(ZOK::MakePlaceQuery(pObject)); }
};

TEST_F(PlaceRecords, AnEntityWithoutFootprintSurfacesGetsTheUnitSquareAtTheObject)
{
    const PlaceInfo info = Record(Make("Bare", Point(1000, 2000)));
    ASSERT_EQ(info.m_Build.size(), 1u);
    EXPECT_EQ(info.m_Build[0], (Outline{Point(1000, 2000), Point(1000, 2001), Point(1001, 2001), Point(1001, 2000)}));
    ASSERT_EQ(info.m_Service.size(), 1u) << "the extent stands in for the service area";
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Service), B(1000, 2000, 1010, 2010));
    const PlaceInfo none = ZOK::GetEntityPlaceInfo("");
    EXPECT_TRUE(none.m_Build.empty() && none.m_Bounds.IsEmpty());
}

TEST_F(PlaceRecords, ScaleAngleAndPositionMoveTheFootprint)
{
    ZOK::GameObject* pObject = Make("Sq100", Point(1000, 1000));
    // SetAngle counts in sixtieths of a degree, so this is a quarter turn.
    pObject->SetAngle(90 * 60, 0, 0);
    pObject->SetScale(200);
    const PlaceInfo info = Record(pObject);
    ASSERT_EQ(info.m_Build.size(), 1u);
    // The position is added last: corner (0, 100) is scaled to (0, 200), turned to (-200, 0) and
    // moved to (800, 1000). The entity's two build triangles have merged into one outline of four
    // points.
    EXPECT_EQ(info.m_Build[0], (Outline{Point(1000, 1000), Point(800, 1000), Point(800, 1200), Point(1000, 1200)}))
        << "a square of side 200 turned about the position";
    EXPECT_EQ(info.m_Bounds.m_Box, B(800, 1000, 1000, 1200));
    EXPECT_EQ(info.m_nZMax, kNoZ);
}

TEST_F(PlaceRecords, AMirroredObjectTurnsOnlyItsBuildOutlinesHalfATurn)
{
    ZOK::GameObject* pObject = Make("Mirror", Point(0, 0));
    pObject->SetMirrored(true);
    const PlaceInfo info = Record(pObject);
    // Half a turn negates both coordinates, so x 10..100, y 0..50 becomes x -100..-10, y -50..0; a
    // reflection would have changed only one of them.
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Build), B(-100, -50, -10, 0));
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Service), B(10, -50, 100, 0));
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Walk), Box(Point(10, 0, 5), Point(100, 50, 5)));
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Terrain), B(10, 0, 100, 50));
    EXPECT_EQ(info.m_nZMin, 5);
    EXPECT_EQ(info.m_nZMax, kNoZ) << "a point without height leaves no upper bound";
}

TEST_F(PlaceRecords, PlaceBorderGrowsBuildAndShrinksServiceByHalf)
{
    PlaceInfo info;
    // The border is global, so it goes back to 0 right after the build, or later tests would build
    // their records with it. Half of 10 moves each build side out by 5 and each service side in by
    // 5.
    ZOK::g_PlaceBorder.m_nValue = 10;
    ZOK::BuildEntityPlaceInfo("Wide", info);
    ZOK::g_PlaceBorder.m_nValue = 0;
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Build), B(-205, -105, 205, 105));
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Service), B(-195, 105, 195, 295));
}

TEST_F(PlaceRecords, PlaceBorderOfOneChangesNothingSinceItsHalfIsZero)
{
    PlaceInfo info;
    ZOK::g_PlaceBorder.m_nValue = 1;
    ZOK::BuildEntityPlaceInfo("Wide", info);
    ZOK::g_PlaceBorder.m_nValue = 0;
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Build), B(-200, -100, 200, 100));
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Service), B(-200, 100, 200, 300));
}

TEST_F(PlaceRecords, ZeroScaleIsLoggedAndCountsAsFullSize)
{
    ZOK::GameObject* pObject = Make("Sq100", Point(0, 0));
    pObject->SetScale(0);
    const ZOK::PlaceQuery q = ZOK::MakePlaceQuery(pObject);
    // The query already carries the corrected scale, so the steps that scale the footprint from it
    // never see the 0.
    EXPECT_EQ(q.m_nScale, 100);
    EXPECT_EQ(LogCount("Zero scale for entity Sq100"), 1);
}

TEST_F(PlaceRecords, UnitsGetAnOctagonOfTheirCappedRadiusAndTheUnitsBorder)
{
    const PlaceInfo info = Record(Make("Trooper", Point(1000, 1000)));
    PlaceOctagon o = ZOK::OctagonOfPoint(Point(0, 0));
    // The radius of 50 counts as 1 and the border adds 250. The outline comes from these alone;
    // the square of the unit's entity, Sq100, plays no part.
    ZOK::GrowOctagon(o, 1 + 250);
    Point corners[8];
    ZOK::OctagonVertices(o, corners);
    Outline expected;
    for (const Point& p : corners)
        expected.push_back(Point(p.x + 1000, p.y + 1000));
    ASSERT_EQ(info.m_Build.size(), 1u);
    EXPECT_EQ(info.m_Build[0], expected);
}

TEST_F(PlaceRecords, CompositeMergesTheGroupAndSkipsObjectsOutsideTheMap)
{
    ZOK::GameObject* pA = Make("Sq100", Point(0, 0));
    ZOK::GameObject* pB = Make("Sq100", Point(200, 0));
    ZOK::GameObject* pNowhere = Make("Sq100");
    PlaceInfo info;
    // The object without a position comes first, so the result must not depend on the first entry
    // being usable.
    ASSERT_TRUE(ZOK::MakeCompositePlaceInfo({pNowhere, pA, pB}, 0, false, info));
    ASSERT_EQ(info.m_Build.size(), 1u);
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Build), B(0, 0, 300, 100));
    ASSERT_TRUE(ZOK::MakeCompositePlaceInfo({pA, pB}, 50, false, info));
    // The distance given here is applied in full on each side, 50 and not 25, unlike the global
    // border, which is halved.
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Build), B(-50, -50, 350, 150));
    // The same record is filled again, and the result shows that the call replaces the old
    // outlines instead of adding to them.
    ASSERT_TRUE(ZOK::MakeCompositePlaceInfo({pA}, 0, false, info));
    EXPECT_EQ(ZOK::OutlinesBox(info.m_Build), B(0, 0, 100, 100));
    EXPECT_FALSE(ZOK::MakeCompositePlaceInfo({pNowhere}, 0, false, info));
    EXPECT_FALSE(ZOK::MakeCompositePlaceInfo({}, 0, false, info));
}

TEST(PlaceOctagons, APointOnAMaximumEdgeIsOutside)
{
    // The octagon of a point grown by 250: box -250..250, diagonals
    // -285..285 (the maxima exclusive).
    PlaceOctagon o = ZOK::OctagonOfPoint(Point(0, 0));
    ZOK::GrowOctagon(o, 250);
    // The cases stand in pairs on either side of a limit: 143 + 142 = 285 is inside and 286 is
    // outside, while -285 is inside and -286 is outside.
    const struct {
        Point p;
        bool bInside;
    } cases[] = {
        {Point(250, 0), true},     {Point(251, 0), false},    {Point(-250, 0), true},   {Point(-251, 0), false},
        {Point(0, 250), true},     {Point(0, 251), false},    {Point(0, -250), true},   {Point(0, -251), false},
        {Point(143, 142), true},   {Point(143, 143), false},  {Point(-143, -142), true}, {Point(-143, -143), false},
        {Point(143, -142), true},  {Point(143, -143), false}, {Point(-142, 143), true},  {Point(-143, 143), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(o.Contains(c.p), c.bInside) << c.p.x << "," << c.p.y;
}

TEST(PlaceTransform, AnUprightAxisOfAnyLengthTurnsPointsWithHeightsLikeThoseWithout)
{
    // Upright axes turn every point with the integer turn about z, whatever
    // their length; only a tilted axis turns the points with heights in
    // floating point.
    const auto turned = [](const Point& axis) {
        PlaceInfo info;
        // The third point has no height, so each run mixes both kinds of points in one outline.
        info.m_Build = {{Point(1000, 0, 50), Point(0, 1000, 50), Point(1000, 1000)}};
        ZOK::TransformPlaceInfo(info, Point(10, 20, 5), 30, axis, 100, false);
        return info.m_Build[0];
    };
    const Point flat = ZUB::RotateZ(Point(1000, 0), 30);
    for (const Point& axis : {Point(0, 0, 1), Point(0, 0, 100), Point(0, 0, 4096)}) {
        const Outline out = turned(axis);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], Point(flat.x + 10, flat.y + 20, 55)) << axis.z;
        EXPECT_EQ(out, turned(Point(0, 0, 4096))) << axis.z;
    }
}

} // namespace
