// Placement tests and heights: record overlap with the height tolerance,
// the sampling of a footprint, the allowed height range and the stairs
// connection test.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "ZOK/objects/geObject.h"
#include "ZOK/objects/gePlace.h"
#include "ZOK/world/geWalkable.h"
#include "gePlaceTestUtil.h"

namespace {

using ZOK::PlaceInfo;
using ZUB::Box;
using ZUB::kNoZ;
using ZUB::Point;

// A square record (x0, y0)-(x0 + 100, 100) with the z range.
PlaceInfo SquareRecord(int x0, int zMin, int zMax)
{
    PlaceInfo info;
    info.m_Build = {{Point(x0, 0), Point(x0, 100), Point(x0 + 100, 100), Point(x0 + 100, 0)}};
    info.m_Bounds = ZOK::OutlinesOctagon(info, true, true, true, false);
    info.m_nZMin = zMin;
    info.m_nZMax = zMax;
    return info;
}

TEST(PlaceOverlap, StackedRecordsWithTenUnitsOfToleranceDoNotOverlap)
{
    struct Case {
        int x0, zMin, zMax;
        bool bHeights, bOverlap;
    } cases[] = {
        {50, 95, 200, true, false}, // 95 + 10 >= 100
        {50, 89, 200, true, true},
        {50, 95, 200, false, true}, // without the height test only the outlines decide
        {150, 0, 100, false, false},
        {50, kNoZ, kNoZ, true, true}, // no range: the height test lets it through
    };
    const PlaceInfo a = SquareRecord(0, 0, 100);
    for (const Case& c : cases) {
        const PlaceInfo b = SquareRecord(c.x0, c.zMin, c.zMax);
        EXPECT_EQ(ZOK::PlaceInfosOverlap(a, b, false, c.bHeights), c.bOverlap) << c.x0 << " " << c.zMin;
        EXPECT_EQ(ZOK::PlaceInfosOverlap(b, a, false, c.bHeights), c.bOverlap) << c.x0 << " " << c.zMin;
    }
    // Service against service counts only when asked for.
    PlaceInfo s1, s2;
    s1.m_Service = {{Point(0, 0), Point(0, 100), Point(100, 100), Point(100, 0)}};
    s2.m_Service = {{Point(50, 0), Point(50, 100), Point(150, 100), Point(150, 0)}};
    s1.m_Bounds = ZOK::OutlinesOctagon(s1, true, true, true, false);
    s2.m_Bounds = ZOK::OutlinesOctagon(s2, true, true, true, false);
    EXPECT_FALSE(ZOK::PlaceInfosOverlap(s1, s2, false, true));
    EXPECT_TRUE(ZOK::PlaceInfosOverlap(s1, s2, true, true));
    // A building on another's service area always counts, from either side.
    const PlaceInfo building = SquareRecord(50, kNoZ, kNoZ);
    EXPECT_TRUE(ZOK::PlaceInfosOverlap(building, s1, false, true));
    EXPECT_TRUE(ZOK::PlaceInfosOverlap(s1, building, false, true));
    EXPECT_FALSE(ZOK::PlaceInfosOverlap(SquareRecord(150, kNoZ, kNoZ), s1, false, true));
}

class PlaceHeights : public ZOKTest::PlaceTest {
protected:
    static std::pair<int32_t, int32_t> ZRange(ZOK::GameObject* pObject)
    {
        int32_t nMin = INT_MIN, nMax = INT_MAX;
        ZOK::GetPlaceZRange(pObject, nMin, nMax);
        return {nMin, nMax};
    }
    // connected, min, max; or -1 when there is no result.
    static std::tuple<int, int32_t, int32_t> Stairs(ZOK::GameObject* pObject)
    {
        // Objects moved here mark no walkable chunks themselves: rebuild the
        // whole world.
        ZOK::WalkableSurfaces::MarkDirty(Box(Point(0, 0), Point(16000, 16000)));
        ZOK::WalkableSurfaces::RebuildDirty();
        bool bConnected = false;
        int32_t nMin = 0, nMax = 0;
        if (!ZOK::GetStairsConnection(ZOK::MakePlaceQuery(pObject), bConnected, nMin, nMax))
            return {-1, 0, 0};
        return {bConnected ? 1 : 0, nMin, nMax};
    }
};

TEST_F(PlaceHeights, AnOctagon399WideGetsOnlyTheEdgeRingAnd400OneInnerRing)
{
    std::vector<Point> edge, inner;
    ZOK::SamplePlaceOutline(0, ZOK::MakePlaceQuery(Make("Ring409", Point(0, 0))), &edge, &inner);
    EXPECT_TRUE(inner.empty());
    ASSERT_FALSE(edge.empty());
    for (size_t i = 1; i < edge.size(); ++i)
        EXPECT_LE(edge[i - 1].Dist2DSq(edge[i]), 100 * 100) << "edge samples every 100 units";
    EXPECT_EQ(edge[0].z, 0) << "the samples carry the height of the nearest footprint corner";

    ZOK::SamplePlaceOutline(0, ZOK::MakePlaceQuery(Make("Ring410", Point(0, 0))), &edge, &inner);
    ASSERT_FALSE(inner.empty());
    for (const Point& p : inner)
        EXPECT_TRUE(Box(Point(0, 0), Point(410, 410)).Contains2D(p)) << p.x << " " << p.y;
}

TEST_F(PlaceHeights, SamplesStayWithinTheWorldWhateverTheGrowth)
{
    // The world is 16000 square: one sample every 200 units over it and a
    // ring step around it is about 6900 samples; a footprint grown by
    // 100000 would take some 500000.
    std::vector<Point> edge, inner;
    ZOK::SamplePlaceOutline(100000, ZOK::MakePlaceQuery(Make("Flat", Point(1000, 1000))), &edge, &inner);
    EXPECT_FALSE(edge.empty());
    EXPECT_LT(edge.size() + inner.size(), 10000u);
    for (const Point& p : edge)
        EXPECT_TRUE(Box(Point(-200, -200), Point(16201, 16201)).Contains2D(p)) << p.x << " " << p.y;
}

TEST_F(PlaceHeights, GroundAndAbovegroundSpotsBoundTheHeight)
{
    // Flat ground at 0 under a footprint at 0: the minimum is the highest
    // walkable point less the tolerance, the maximum the lowest one.
    EXPECT_EQ(ZRange(Make("Flat", Point(1000, 1000))), std::make_pair(-50, 0));
    // A spot 30 above the footprint answers instead of the ground samples.
    EXPECT_EQ(ZRange(Make("Spotty", Point(3000, 1000))), std::make_pair(-30, 0));
    // A unit's octagon has no heights, so nothing is sampled.
    EXPECT_EQ(ZRange(Make("Trooper", Point(5000, 1000))), std::make_pair(INT_MIN, INT_MAX));
}

TEST_F(PlaceHeights, WaterAboveTheGroundRaisesTheMinimum)
{
    uint16_t* pWater = m_pTerrain->GetWaterHeights();
    std::fill(pWater, pWater + m_pTerrain->GetWaterWidth() * m_pTerrain->GetWaterHeight(), uint16_t{100});
    // The walkable ground (0) gives -50, the water 100 above the footprint
    // then 100 - 50; the ground still bounds the top.
    EXPECT_EQ(ZRange(Make("Flat", Point(1000, 1000))), std::make_pair(50, 0));
}

TEST_F(PlaceHeights, StairsConnectOnlyToAnotherLevelWalkableObjectBeyondTheTopEdge)
{
    ZOK::GameObject* pStairs = Make("Stairs", Point(3000, 3000));
    // Bare ground beyond the top edge: not connected, the ground is 100
    // below the top.
    EXPECT_EQ(Stairs(pStairs), std::make_tuple(0, -100, -100));
    // A deck at the top's height beyond it.
    ZOK::GameObject* pDeck = Make("Deck", Point(3000, 3420));
    EXPECT_EQ(Stairs(pStairs), std::make_tuple(1, 0, 0));
    pDeck->SetPosNow(Point(3000, 3000));
    // One deck under both sides of the top edge.
    EXPECT_EQ(std::get<0>(Stairs(pStairs)), 0);
    // A footprint without walk outlines has no top edge.
    EXPECT_EQ(std::get<0>(Stairs(Make("Sq100", Point(6000, 6000)))), -1);
}

TEST_F(PlaceHeights, SurfaceAndWaterSpotsEachReadTheirOwnGround)
{
    // No water anywhere: the surface is the terrain at 0, so a spot 30 up
    // that must stay above the surface raises the minimum to -30; a spot
    // that must stay above the water finds none and leaves the ground's -50.
    EXPECT_EQ(ZRange(Make("Shore", Point(1000, 1000))), std::make_pair(-30, 0));
    EXPECT_EQ(ZRange(Make("Pier", Point(3000, 1000))), std::make_pair(-50, 0));
}

TEST_F(PlaceHeights, AStairsTopEdgeMayDropOneUnitFromTheHighestPointNotTwo)
{
    // Ramps whose high edge runs from 100 down to 99 or 98 at its other end.
    EXPECT_NE(std::get<0>(Stairs(Make("Ramp99", Point(3000, 3000)))), -1);
    EXPECT_EQ(std::get<0>(Stairs(Make("Ramp98", Point(6000, 3000)))), -1) << "no top edge";
}

TEST_F(PlaceHeights, AWideStairsTopIsSampledAllAlongItsFarSideAndNoFurther)
{
    // A ramp 2800 wide turned so that its top edge runs along y at x 7900,
    // y 5600..8400; the far side 20 beyond it (x 7880) runs 10 short of each
    // end. Decks (x 7300..7900) at the top's height cover y 5600..8400
    // exactly when all five stand.
    ZOK::GameObject* pStairs = Make("LongStairs", Point(8000, 7000));
    pStairs->SetAngle(90 * 60, 0, 0);
    std::vector<ZOK::GameObject*> decks;
    for (const int y : {5900, 6450, 7000, 7550, 8100})
        decks.push_back(Make("Deck", Point(7600, y)));
    EXPECT_EQ(Stairs(pStairs), std::make_tuple(1, 0, 0));
    // Without the middle deck the far side crosses bare ground.
    decks[2]->SetPosNow(Point(2000, 12000));
    EXPECT_EQ(std::get<0>(Stairs(pStairs)), 0);
}

} // namespace
