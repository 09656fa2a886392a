/*
 * Checks how obstacles for moving units are gathered and how movement is held against them.
 * Surfaces and terrain are first turned into flat triangles, keeping just the parts that block;
 * sweeps, free-circle tests and the search for a free point then work on those triangles and on
 * unit circles. Points of the world are in world units while obstacle corners are in tenths of
 * one, so expected values differ by a factor of 10, and areas by 100. The last two tests place
 * real objects on the map and let collectors visit them, one for obstacles and one for the normal
 * of a touch.
 */
#include "ZOK/world/geCollision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ZOK/world/geMapArea.h"
#include "geSurfaceTestUtil.h"

namespace {

using ZOK::GameObject;
using ZOK::ObstacleTriangle;
using ZOK::Vec2;
using ZUB::kNoZ;
using ZUB::Point;

// Half the cross product of two sides; the absolute value makes it independent of the corner
// order, and a triangle with two equal corners has area 0.
float Area(const ObstacleTriangle& t)
{
    const Vec2 &a = t.m_Points[0], &b = t.m_Points[1], &c = t.m_Points[2];
    return std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5f;
}

ObstacleTriangle Tri(Vec2 a, Vec2 b, Vec2 c, GameObject* p = nullptr)
{
    ObstacleTriangle t;
    t.m_Points[0] = a;
    t.m_Points[1] = b;
    t.m_Points[2] = c;
    t.m_pObject = p;
    return t;
}

class Collision : public ZOKTest::SurfaceTest {
protected:
    // Each call starts with an empty list, so counts and areas belong to this one triangle. The
    // corners go in as world units and the pieces come out in tenths, with no owning object.
    std::vector<ObstacleTriangle> SliceOne(const Point& a, const Point& b, const Point& c)
    {
        std::vector<ObstacleTriangle> out;
        const Point tri[3] = {a, b, c};
        ZOK::SliceObstacleTriangle(m_pTerrain, tri, nullptr, out);
        return out;
    }
};

TEST_F(Collision, SurfacesBlockOnlyInTheirHeightBand)
{
    SetSlope(1); // the ground at x is x / 200, 0 .. 5 over the triangles below
    EXPECT_TRUE(SliceOne(Point(0, 0, 250), Point(100, 0, 260), Point(0, 100, 400)).empty())
        << "a deck 250 above the ground does not block";
    EXPECT_TRUE(SliceOne(Point(0, 0, -20), Point(100, 0, -10), Point(0, 100, -30)).empty()) << "wholly below";

    // A ramp rising 3 per unit from the ground: clipped where it passes 200.
    const std::vector<ObstacleTriangle> ramp = SliceOne(Point(0, 0, 0), Point(100, 0, 300), Point(0, 100, 0));
    ASSERT_FALSE(ramp.empty());
    float fMaxX = 0.0f, fArea = 0.0f;
    for (const ObstacleTriangle& t : ramp) {
        for (const Vec2& p : t.m_Points)
            fMaxX = std::max(fMaxX, p.x);
        fArea += Area(t);
    }
    // The ramp's height is 3 * x, so it reaches 200 at x = 66.7, or 667 in tenths. The ground has
    // risen by only a third of a unit there, which the tolerance covers.
    EXPECT_NEAR(fMaxX, 10.0f * 200.0f / 3.0f, 10.0f) << "tenths: the ramp ends at 200 over the ground";
    // The uncut triangle has 100 * 100 / 2 square units, times 100 for tenths; clipping must leave
    // less than that.
    EXPECT_LT(fArea, 100.0f * 100.0f * 100.0f / 2.0f);

    const std::vector<ObstacleTriangle> big = SliceOne(Point(0, 0, 50), Point(10000, 0, 50), Point(0, 10000, 50));
    // Each halving doubles the pieces, and 2 to the power of 6 is 64. The limit keeps a huge
    // surface from flooding the obstacle list.
    EXPECT_EQ(big.size(), 64u) << "long sides are halved six times at most";
    float fBigArea = 0.0f;
    for (const ObstacleTriangle& t : big)
        fBigArea += Area(t);
    // The area is 5e9, where neighbouring floats are already 512 apart, so the sum of 64 pieces
    // cannot be compared exactly.
    EXPECT_NEAR(fBigArea, 100000.0f * 100000.0f / 2.0f, 1e6f) << "the pieces cover the triangle";
    EXPECT_EQ(SliceOne(Point(0, 0, 50), Point(100, 0, 50), Point(0, 100, 50)).size(), 1u) << "a small one stays whole";
}

TEST_F(Collision, GeometryHelpers)
{
    Vec2 out;
    float ta = 0, tb = 0;
    ASSERT_TRUE(ZOK::IntersectLines2D({0, 0}, {10, 0}, {5, -5}, {5, 5}, out, ta, tb));
    EXPECT_FLOAT_EQ(out.x, 5.0f);
    // ta and tb are the fractions along the first and the second segment at which they cross, here
    // the middle of both.
    EXPECT_FLOAT_EQ(ta, 0.5f);
    EXPECT_FLOAT_EQ(tb, 0.5f);
    EXPECT_FALSE(ZOK::IntersectLines2D({0, 0}, {10, 0}, {0, 1}, {10, 1}, out, ta, tb)) << "parallel";

    Vec2 q0, q1;
    ASSERT_TRUE(ZOK::CircleLineIntersections({0, 0}, 5, {-10, 0}, {10, 0}, q0, q1));
    EXPECT_FLOAT_EQ(q0.x, -5.0f);
    EXPECT_FLOAT_EQ(q1.x, 5.0f);
    EXPECT_FALSE(ZOK::CircleLineIntersections({0, 0}, 5, {-10, 5}, {10, 5}, q0, q1)) << "touching is no crossing";
    // The foot of the perpendicular lies beyond the segment, so the distance is taken to its end
    // (10, 0), an offset of (10, 3), and not the 3 to the endless line.
    EXPECT_FLOAT_EQ(ZOK::DistPointSegment({20, 3}, {0, 0}, {10, 0}), std::hypot(10.0f, 3.0f));

    const std::vector<ObstacleTriangle> tris = {Tri({0, 0}, {100, 0}, {0, 100})};
    EXPECT_FALSE(ZOK::IsCircleFree({10, 10}, 1, tris)) << "inside";
    EXPECT_FALSE(ZOK::IsCircleFree({-5, 50}, 10, tris)) << "near an edge";
    EXPECT_TRUE(ZOK::IsCircleFree({-20, 50}, 10, tris));
    // The triangle collapses to the line x = y. Point (10, 10) lies on it: with radius 0 nothing
    // contains it, with radius 1 the edge is too near. Point (60, 10) is 35.4 away and free.
    const std::vector<ObstacleTriangle> flat = {Tri({0, 0}, {0, 0}, {100, 100})};
    EXPECT_TRUE(ZOK::IsCircleFree({10, 10}, 0, flat)) << "a triangle with two equal corners holds nothing";
    EXPECT_FALSE(ZOK::IsCircleFree({10, 10}, 1, flat)) << "but its edges count";
    EXPECT_TRUE(ZOK::IsCircleFree({60, 10}, 1, flat));

    // With h0 and h1 level, a difference of 200 to hk passes and 201 is steep. Between h0 and h1
    // the limit is wider, since 282 passes and 283 does not; it lies near 200 * sqrt(2) = 282.8.
    // In the third row hk is within 200 of both others, so that pair alone makes the triangle
    // steep.
    const struct {
        int h0, h1, hk;
        bool bSteep;
    } steep[] = {{0, 0, 201, true}, {0, 0, 200, false}, {0, 283, 100, true}, {0, 282, 141, false}, {300, 0, 150, true}};
    for (const auto& c : steep)
        EXPECT_EQ(ZOK::IsSteepTriangle(c.h0, c.h1, c.hk), c.bSteep) << c.h0 << " " << c.h1 << " " << c.hk;
}

TEST_F(Collision, AMovingCircleStopsOutsideTrianglesAndCircles)
{
    ZOK::ObstacleSet set;
    set.m_Triangles.push_back(Tri({1000, -500}, {1000, 500}, {2000, 0}, ZOKTest::FakeObject(1)));
    Vec2 t{3000, 0};
    // The target is passed by reference and pulled back to where the circle stops. The near edge
    // is at x = 1000, so with radius 100 the centre has to end at or just before 900.
    ZOK::SweepContact c = ZOK::SweepCircle({0, 0}, 100, t, set);
    ASSERT_TRUE(c.m_bHit);
    EXPECT_TRUE(c.m_bTriangle);
    EXPECT_EQ(c.m_pObject, ZOKTest::FakeObject(1));
    EXPECT_LE(t.x, 1000.0f - 100.0f) << "the circle stops before the edge";
    EXPECT_GE(t.x, 1000.0f - 120.0f);
    EXPECT_TRUE(ZOK::IsCircleFree(t, 100, set.m_Triangles));
    EXPECT_EQ(c.m_Direction.x, 0.0f) << "the edge's direction";

    Vec2 away{-3000, 0};
    EXPECT_FALSE(ZOK::SweepCircle({0, 0}, 100, away, set).m_bHit);
    EXPECT_EQ(away.x, -3000.0f);

    ZOK::ObstacleSet units;
    units.m_Circles.push_back(ZOK::UnitCircle{{1000, 0}, 200, ZOKTest::FakeObject(2)});
    // The target lies inside the unit's circle. The centres may come no closer than 200 + 100,
    // which is x = 700, and one more unit is taken off.
    Vec2 u{1100, 0};
    c = ZOK::SweepCircle({0, 0}, 100, u, units);
    ASSERT_TRUE(c.m_bHit);
    EXPECT_FALSE(c.m_bTriangle);
    EXPECT_NEAR(u.x, 1000.0f - 300.0f - 1.0f, 0.01f) << "stopped at both radii, one unit back";

    std::vector<ZOK::UnitCircle> overlapping = {ZOK::UnitCircle{{150, 0}, 200, nullptr}, ZOK::UnitCircle{{900, 0}, 50, nullptr}};
    // The first circle is 150 away and overlaps the mover's radius of 100, so it shrinks to 150 -
    // 100 = 50, less a thousandth. The second leaves a wide gap and keeps its radius.
    ZOK::ShrinkOverlappingCircles(overlapping, {0, 0}, 100);
    EXPECT_NEAR(overlapping[0].m_fRadius, 50.0f - 0.001f, 1e-3f);
    EXPECT_EQ(overlapping[1].m_fRadius, 50.0f);
}

TEST_F(Collision, FreePointsAreSearchedBackFromTheDestination)
{
    const std::vector<ObstacleTriangle> tris = {Tri({4000, -500}, {4000, 500}, {5000, 0})};
    // The search begins at the destination and steps back towards the position by 500 tenths at a
    // time.
    const Vec2 p = ZOK::FindFreePointOnLine({0, 0}, {4500, 0}, 100, tris, 16000, 16000);
    EXPECT_FLOAT_EQ(p.x, 3500.0f) << "4500 is inside, 4000 on the edge, 3500 free";
    // Position and destination coincide, so there is no direction to step in; the free destination
    // itself is the answer.
    const Vec2 q = ZOK::FindFreePointOnLine({100, 100}, {100, 100}, 100, tris, 16000, 16000);
    EXPECT_FLOAT_EQ(q.x, 100.0f);
    // Tries -1200, -700 and -200; one more step would land at 300, past the position at 100, so
    // the search ends with a point that is still off the terrain.
    const Vec2 off = ZOK::FindFreePointOnLine({100, 100}, {-1200, 100}, 10, {}, 16000, 16000);
    EXPECT_FLOAT_EQ(off.x, -200.0f) << "none on the terrain: the last one tried (300 from the position)";
    const Vec2 edge = ZOK::FindFreePointOnLine({16100, 100}, {15000, 100}, 10, {}, 16000, 16000);
    EXPECT_FLOAT_EQ(edge.x, 15000.0f);
    // 16100 lies beyond the width of 16000 and one step back gives 15600. In the case before, only
    // the position was outside, which does not matter as the destination was free.
    const Vec2 back = ZOK::FindFreePointOnLine({15000, 100}, {16100, 100}, 10, {}, 16000, 16000);
    EXPECT_FLOAT_EQ(back.x, 15600.0f) << "x = width is off the terrain";
}

TEST_F(Collision, SteepAndFloodedTerrainBlocks)
{
    uint16_t* pBase = m_pTerrain->GetBaseHeights();
    // The base grid has 81 samples per row, 200 world units apart, so sample (10, 10) stands at
    // (2000, 2000). A rise of 500 to each neighbour is well over the steepness limit.
    pBase[10 + 10 * 81] = 500; // a spike at (2000, 2000)
    std::vector<ObstacleTriangle> out;
    ZOK::AddTerrainObstacles(m_pTerrain, Point(1000, 2000), Point(3000, 2000), 100, out);
    EXPECT_EQ(out.size(), 6u) << "the six triangles around the spike";
    out.clear();
    ZOK::AddTerrainObstacles(m_pTerrain, Point(5000, 5000), Point(6000, 5000), 100, out);
    EXPECT_TRUE(out.empty()) << "flat and dry";

    uint16_t* pWater = m_pTerrain->GetWaterHeights();
    // The water has a grid of its own with its own size. The ground is flat at this place, so the
    // value is the depth, and the two passes pin the limit: 61 blocks and 60 does not.
    for (int i = 0; i < m_pTerrain->GetWaterWidth() * m_pTerrain->GetWaterHeight(); ++i)
        pWater[i] = 61;
    ZOK::AddTerrainObstacles(m_pTerrain, Point(5000, 5000), Point(5100, 5000), 10, out);
    EXPECT_FALSE(out.empty()) << "water 61 deep on flat ground blocks";
    const Vec2 corner = out[0].m_Points[0];
    EXPECT_EQ(std::fmod(corner.x, 2000.0f), 0.0f) << "corners are samples in tenths";
    for (int i = 0; i < m_pTerrain->GetWaterWidth() * m_pTerrain->GetWaterHeight(); ++i)
        pWater[i] = 60;
    out.clear();
    ZOK::AddTerrainObstacles(m_pTerrain, Point(5000, 5000), Point(5100, 5000), 10, out);
    EXPECT_TRUE(out.empty()) << "60 deep does not";
}

// Adds a hut with a collision wall and a sphere to the terrain, for the collectors that visit map
// objects.
class CollisionObjects : public Collision {
protected:
    void SetUp() override
    {
        Collision::SetUp();
        // A hut: a wall along y = -100 from x = -100 to 100, ground to 300,
        // as two collision triangles facing -y; a sphere on top.
        WriteEntity("Hut", R"(<entity>
            <mesh_description id="d"><collision_sphere value="0,0,400,100"/></mesh_description>
            <state id="idle"><mesh_ref ref="d"/><bsphere value="0,0,200,400"/>
              <surf type="collision" points="-100,-100,0;100,-100,0;100,-100,300"/>
              <surf type="collision" points="-100,-100,0;100,-100,300;-100,-100,300"/>
            </state></entity>)");
        // The entities have to be loaded before the classes, because FindEntity below looks the
        // hut up. The Ghost class borrows the hut's entity, so it has the same wall and differs by
        // the template flag alone.
        LoadAll();
        DefineEntityClass("Hut", ZOK::efCollision);
        DefineEntityClass("Ghost", ZOK::efCollision | ZOK::efTemplate)->m_pEntity = ZOK::FindEntity("Hut");
    }
};

TEST_F(CollisionObjects, TheObstacleCollectorSlicesCollisionSurfaces)
{
    Make("Hut", Point(5000, 5000, 0));
    Make("Ghost", Point(5000, 6000, 0));
    ZOK::ObstacleSet set;
    // The circle holds both objects, so the Ghost is left out by the collector and not by the
    // search. The hut's wall is at y = 4900, or 49000 in tenths; the Ghost's would show up at
    // 59000.
    const ZOK::CMapAreaCircle area(Point(5000, 5500), 2000);
    ZOK::EnumCollectObstacles collect(Point(5000, 4000), &area, set, ZUB::InternedStr());
    m_pMap->EnumArea(&area, &collect);
    ASSERT_FALSE(set.m_Triangles.empty()) << "the hut's wall";
    for (const ObstacleTriangle& t : set.m_Triangles) {
        EXPECT_NE(t.m_pObject, nullptr);
        for (const Vec2& p : t.m_Points)
            EXPECT_NEAR(p.y, 49000.0f, 0.5f) << "the template's wall is passed over";
    }
    EXPECT_TRUE(set.m_Circles.empty()) << "no circle class";
}

TEST_F(CollisionObjects, TheNormalCollectorSumsWhatTheSphereTouches)
{
    Make("Hut", Point(5000, 5000, 0));
    struct Case {
        const char* szWhat;
        Point center, dir;
        int a, b;
        bool bReverse, bFound;
        Point normal;
    };
    // The wall is at y = 4900, so a centre at 4850 with radius 60 reaches it. Results have length
    // 4096, and a movement along the wall's normal cancels the touch. The roof sphere has radius
    // 100 around (5000, 5000, 400): a centre directly below it has no sideways offset and so no
    // flat normal, while one 190 beside it is within 100 + 100 and is pushed along x.
    const Case cases[] = {
        {"touching nothing", Point(9000, 9000, 100), Point(0, 0, 0), 50, 50, false, false, Point(0, 0, 0)},
        {"before the wall: its normal", Point(5000, 4850, 100), Point(0, 0, 0), 60, 60, false, true, Point(0, -4096, 0)},
        {"reversed", Point(5000, 4850, 100), Point(0, 0, 0), 60, 60, true, true, Point(0, 4096, 0)},
        {"moving away from the wall does not count", Point(5000, 4850, 100), Point(0, -100, 0), 60, 60, false, false,
         Point(0, 0, 0)},
        {"moving into it", Point(5000, 4850, 100), Point(0, 100, 0), 60, 60, false, true, Point(0, -4096, 0)},
        {"a touch straight from above has no flat normal", Point(5000, 5000, 250), Point(0, 0, 0), 100, 10, false,
         false, Point(0, 0, 0)},
        {"the roof sphere beside it", Point(5190, 5000, 400), Point(0, 0, 0), 100, 100, false, true, Point(4096, 0, 0)},
    };
    for (const Case& c : cases) {
        // The collector sums over everything it visits, so each case needs a new one.
        ZOK::EnumCollectCollisionNorm collect(c.center, c.dir, c.a, c.b, c.bReverse);
        // The area is far wider than the touch, so the hut is visited even in the first case, 5657
        // units away. What is rejected is rejected by the collector's own test.
        const ZOK::CMapAreaCircle area(c.center, c.a + 10000);
        m_pMap->EnumArea(&area, &collect);
        Point normal;
        EXPECT_EQ(collect.GetResult(normal), c.bFound) << c.szWhat;
        EXPECT_EQ(normal, c.normal) << c.szWhat;
    }
}

} // namespace
