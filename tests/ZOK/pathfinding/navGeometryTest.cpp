// Predicates, measures, planes and transforms of the navigation mesh.
#include "ZOK/pathfinding/navGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "navTestUtil.h"

namespace {

using ZOK::NavVec3;
using ZOK::PathPolygon;
using ZOK::VertexStore;
using ZOKTest::MakePolygon;

// Compares axis by axis, not by distance. Unit normals and matrix results pass a tighter
// tolerance, since 0.01 would be coarse for values near 1.
void ExpectNear(const NavVec3& a, const NavVec3& b, float fTolerance = 0.01f)
{
    EXPECT_NEAR(a.x, b.x, fTolerance);
    EXPECT_NEAR(a.y, b.y, fTolerance);
    EXPECT_NEAR(a.z, b.z, fTolerance);
}

TEST(NavGeometry, PointInConvexPolygonOpensEdgeZeroOneAndClosesTheLastEdge)
{
    VertexStore store;
    const PathPolygon square = MakePolygon(store, {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
    struct Case {
        NavVec3 p;
        bool bInside;
    };
    // Which side counts as outside depends on where the outline starts: here w0-w1 is the bottom
    // side. Rotating the vertex order would move the open side, so code that rewrites outlines
    // also changes the answer for points on the border.
    const Case cases[] = {
        {{50, 50, 0}, true},   {{50, 0, 0}, false},   // on w0-w1
        {{0, 50, 0}, true},                            // on w3-w0
        {{100, 50, 0}, true},  {{50, 100, 0}, true},   // other edges count as inside
        {{150, 50, 0}, false}, {{-1, 50, 0}, false},  {{50, -1, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZOK::PointInConvexPolygon(store, square, c.p), c.bInside) << c.p.x << " " << c.p.y;
    const PathPolygon segment = MakePolygon(store, {{0, 0, 0}, {100, 0, 0}});
    // The point lies on the segment, yet fewer than three vertices contain nothing. The empty
    // polygon below must likewise be answered without reading a vertex.
    EXPECT_FALSE(ZOK::PointInConvexPolygon(store, segment, {50, 0, 0}));
    EXPECT_FALSE(ZOK::PointInConvexPolygon(store, PathPolygon{}, {50, 0, 0}));
}

TEST(NavGeometry, RemoveRepeatedIds)
{
    struct Case {
        std::vector<int32_t> in, out;
    };
    // The list is a closed ring, so the first id is also compared with the last. In {5, 5, 7, 5}
    // both leading 5s follow a 5, the first one across the wrap, which leaves {7, 5}. When all ids
    // are equal one survives, and an empty list stays empty.
    const Case cases[] = {
        {{5, 5, 7, 5}, {7, 5}}, {{5, 5}, {5}}, {{5}, {5}}, {{}, {}}, {{1, 2, 3}, {1, 2, 3}}, {{1, 2, 2, 3, 1}, {2, 3, 1}},
    };
    // Copies each case because the call edits the list in place.
    for (Case c : cases) {
        ZOK::RemoveRepeatedIds(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(NavGeometry, RemoveRedundantVerticesDropsLevelMidpoints)
{
    VertexStore store;
    // A square with a vertex in the middle of each of two sides; the one on
    // the bottom side is raised, so it stays.
    PathPolygon polygon = MakePolygon(store, {{0, 0, 0},
                                              {50, 0, 4},
                                              {100, 0, 0},
                                              {100, 50, 0},
                                              {100, 100, 0},
                                              {0, 100, 0}});
    // Keeps the ids from before the call, which shortens the outline in place; the expected result
    // is this list without index 3, the level midpoint (100, 50).
    const std::vector<int32_t> original = polygon.m_Outline;
    ZOK::RemoveRedundantVertices(store, polygon.m_Outline);
    EXPECT_EQ(polygon.m_Outline, (std::vector<int32_t>{original[0], original[1], original[2], original[4], original[5]}));
    // The first vertex is tested against the last and the second.
    PathPolygon starts = MakePolygon(store, {{0, 50, 0}, {0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
    const std::vector<int32_t> startIds = starts.m_Outline;
    ZOK::RemoveRedundantVertices(store, starts.m_Outline);
    // The dropped vertex (0, 50) lies between the last, (0, 100), and the second, (0, 0), so the
    // outline now starts at what was index 1.
    EXPECT_EQ(starts.m_Outline, (std::vector<int32_t>{startIds[1], startIds[2], startIds[3], startIds[4]}));
}

TEST(NavGeometry, OrientationAndWedge)
{
    const NavVec3 o{0, 0, 0}, x{10, 0, 0};
    // The value is twice the signed area of the triangle: 10 * 10 = 100, positive when the third
    // point lies left of the line from the first to the second.
    EXPECT_FLOAT_EQ(ZOK::Orient2D(o, x, {0, 10, 0}), 100.0f);
    // The sign has a dead band round zero: a cross product of about 0.00001 counts as collinear,
    // while -10 on the next line does not.
    EXPECT_EQ(ZOK::OrientSign(o, x, {5, 0.000001f, 0}), 0);
    EXPECT_EQ(ZOK::OrientSign(o, x, {5, -1, 0}), -1);
    // The strict and the tolerant test differ on the line itself: (5, 0) is not strictly left, but
    // it is not right either.
    EXPECT_TRUE(ZOK::IsStrictlyLeft(o, x, {5, 1, 0}));
    EXPECT_FALSE(ZOK::IsStrictlyLeft(o, x, {5, 0, 0}));
    EXPECT_TRUE(ZOK::IsNotRight(o, x, {5, 0, 0}));
    EXPECT_FALSE(ZOK::IsNotRight(o, x, {5, -1, 0}));

    // Wedge from the apex (0, 0) through (10, 10) and (-10, 10): inside or on
    // a ray 0, right of it 1, left of it -1, behind the apex 2; either order
    // of the two ends gives the same answer.
    const NavVec3 apex{0, 0, 0}, right{10, 10, 0}, left{-10, 10, 0};
    struct Case {
        NavVec3 p;
        int nResult;
    };
    // The cross products of the two rays with the point decide. For (20, 5) they are -150 and
    // -250, right of both rays, so 1. For (-20, 5) they are 250 and 150, left of both, so -1. For
    // (0, -20) they are -200 and 200, the reverse of the signs between the rays, so 2.
    const Case cases[] = {{{0, 20, 0}, 0}, {{20, 5, 0}, 1}, {{-20, 5, 0}, -1}, {{0, -20, 0}, 2}, {{10, 10, 0}, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ZOK::ClassifyAgainstWedge(apex, right, left, c.p), c.nResult) << c.p.x << " " << c.p.y;
        EXPECT_EQ(ZOK::ClassifyAgainstWedge(apex, left, right, c.p), c.nResult) << c.p.x << " " << c.p.y;
    }
}

TEST(NavGeometry, ProximityPredicates)
{
    const NavVec3 a{0, 0, 0}, b{100, 0, 0};
    // The cut-off lies between 5.9 and 6.1 for a tolerance of 3, so the distance accepted is about
    // twice the argument. The one-point case below agrees: (1, 1) is 1.41 away and passes with a
    // tolerance of 1.
    EXPECT_TRUE(ZOK::PointNearLine(a, {50, 5.9f, 0}, b, 3.0f));
    EXPECT_FALSE(ZOK::PointNearLine(a, {50, 6.1f, 0}, b, 3.0f));
    EXPECT_TRUE(ZOK::PointNearLine(a, {500, 1, 0}, b, 1.0f)); // the line, not the segment
    // A line of one point: the distance from that point.
    EXPECT_TRUE(ZOK::PointNearLine(a, {1, 1, 0}, a, 1.0f));
    EXPECT_FALSE(ZOK::PointNearLine(a, {3, 0, 0}, a, 1.0f));

    // Looks only at the axis along which the two ends lie farther apart, here x, so a y of 50
    // doesn't matter. It says nothing about distance from the line.
    EXPECT_TRUE(ZOK::IsBetweenOnAxis(a, {100.005f, 50, 0}, b, 0.01f));
    EXPECT_FALSE(ZOK::IsBetweenOnAxis(a, {100.02f, 50, 0}, b, 0.01f));
    EXPECT_TRUE(ZOK::IsBetweenOnAxis({0, 0, 0}, {500, 40, 0}, {10, 100, 0}, 0.0f)); // y dominates
    // Takes the point first, unlike the neighbouring predicates, which take it between the two
    // ends. It needs both nearness and position: (150, 1) is as near to the line but beyond b.
    EXPECT_TRUE(ZOK::PointOnSegment({50, 1, 0}, a, b, 1.0f));
    EXPECT_FALSE(ZOK::PointOnSegment({150, 1, 0}, a, b, 1.0f));

    // Here height counts too: halfway up a rise of 10 the segment is at 5, so a point at 11 is off
    // it.
    EXPECT_TRUE(ZOK::PointOnSegment3D(a, {50, 0, 0}, b));
    EXPECT_TRUE(ZOK::PointOnSegment3D({0, 0, 0}, {50, 0, 5}, {100, 0, 10}));
    EXPECT_FALSE(ZOK::PointOnSegment3D({0, 0, 0}, {50, 0, 11}, {100, 0, 10}));
}

TEST(NavGeometry, SegmentIntersections)
{
    // The filler value shows whether a failed call leaves its output alone, as the parallel lines
    // below require.
    NavVec3 x{7, 7, 7};
    EXPECT_TRUE(ZOK::LineIntersection2D({0, 0, 5}, {10, 10, 5}, {0, 10, 0}, {10, 0, 0}, x));
    // The height comes out as 0 although the first line runs at 5, so callers must work out z
    // themselves.
    ExpectNear(x, {5, 5, 0});
    x = {7, 7, 7};
    EXPECT_FALSE(ZOK::LineIntersection2D({0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {10, 5, 0}, x));
    ExpectNear(x, {7, 7, 7});
    EXPECT_TRUE(ZOK::SegmentsIntersect2D({0, 0, 0}, {10, 0, 0}, {5, -5, 0}, {5, 5, 0}, x));
    // The lines would meet at (15, 0), but the first segment ends at x = 10.
    EXPECT_FALSE(ZOK::SegmentsIntersect2D({0, 0, 0}, {10, 0, 0}, {15, -5, 0}, {15, 5, 0}, x));

    // Proper crossings with a 3-unit margin from the ends and in height.
    float t = -1.0f, s = -1.0f;
    EXPECT_TRUE(ZOK::SegmentsCrossWithMargin({0, 0, 0}, {100, 0, 0}, {50, -50, 0}, {50, 50, 0}, t, s));
    // The outputs are fractions along the first and the second segment, whereas the margin is a
    // length: on this 100-unit segment, 3 units correspond to t = 0.03.
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    EXPECT_NEAR(s, 0.5f, 1e-5f);
    EXPECT_FALSE(ZOK::SegmentsCrossWithMargin({0, 0, 0}, {100, 0, 0}, {2.9f, -50, 0}, {2.9f, 50, 0}, t, s));
    EXPECT_TRUE(ZOK::SegmentsCrossWithMargin({0, 0, 0}, {100, 0, 0}, {3.1f, -50, 0}, {3.1f, 50, 0}, t, s));
    EXPECT_FALSE(ZOK::SegmentsCrossWithMargin({0, 0, 0}, {100, 0, 0}, {50, -50, 4}, {50, 50, 4}, t, s));
    EXPECT_TRUE(ZOK::SegmentsCrossWithMargin({0, 0, 0}, {100, 0, 0}, {50, -50, 2.9f}, {50, 50, 2.9f}, t, s));
    EXPECT_FALSE(ZOK::SegmentsCrossWithMargin({0, 0, 0}, {100, 0, 0}, {50, 10, 0}, {50, 50, 0}, t, s));

    EXPECT_TRUE(ZOK::SegmentsCrossProperly({0, 0, 0}, {100, 0, 0}, {50, -50, 0}, {50, 50, 0}));
    // The second segment does cross, but one end is only 5 units past the first, too near for a
    // proper crossing. SegmentsMeet accepts the same pair below, and also a mere touch of end
    // points.
    EXPECT_FALSE(ZOK::SegmentsCrossProperly({0, 0, 0}, {100, 0, 0}, {50, -5, 0}, {50, 50, 0})); // an end near
    EXPECT_FALSE(ZOK::SegmentsCrossProperly({0, 0, 0}, {100, 0, 0}, {150, -50, 0}, {150, 50, 0}));
    EXPECT_TRUE(ZOK::SegmentsMeet({0, 0, 0}, {100, 0, 0}, {50, -5, 0}, {50, 50, 0}));
    EXPECT_TRUE(ZOK::SegmentsMeet({0, 0, 0}, {100, 0, 0}, {100, 0, 0}, {100, 50, 0}));
    EXPECT_FALSE(ZOK::SegmentsMeet({0, 0, 0}, {100, 0, 0}, {50, 7, 0}, {50, 50, 0}));
}

TEST(NavGeometry, PolygonMeasures)
{
    VertexStore store;
    PathPolygon ccw = MakePolygon(store, {{0, 0, 0}, {100, 0, 0}, {100, 50, 0}, {0, 50, 0}});
    PathPolygon cw = MakePolygon(store, {{0, 0, 0}, {0, 50, 0}, {100, 50, 0}, {100, 0, 0}});
    // Twice the area, 2 * 100 * 50. PolygonArea halves it but keeps the sign, so a clockwise
    // outline measures negative.
    EXPECT_FLOAT_EQ(ZOK::PolygonSignedArea2(store, ccw), 10000.0f);
    EXPECT_FLOAT_EQ(ZOK::PolygonArea(store, cw), -5000.0f);
    EXPECT_TRUE(ZOK::IsCounterClockwise(store, ccw));
    EXPECT_FALSE(ZOK::IsCounterClockwise(store, cw));
    ExpectNear(ZOK::PolygonCentroid(store, ccw), {50, 25, 0});

    EXPECT_TRUE(ZOK::IsConvex(store, ccw));
    // The same rectangle walked clockwise fails: IsConvex expects left turns, so it also rejects
    // the wrong winding. An empty outline passes, so callers needing a real polygon must check its
    // size.
    EXPECT_FALSE(ZOK::IsConvex(store, cw));
    EXPECT_TRUE(ZOK::IsConvex(store, PathPolygon{}));
    PathPolygon collinear = MakePolygon(store, {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}, {100, 50, 0}, {0, 50, 0}});
    EXPECT_TRUE(ZOK::IsConvex(store, collinear));
    // The turn at (50, 10) has the cross product -50 * 40 - 10 * 50 = -2500, a right turn.
    PathPolygon notch = MakePolygon(store, {{0, 0, 0}, {100, 0, 0}, {50, 10, 0}, {100, 50, 0}, {0, 50, 0}});
    EXPECT_FALSE(ZOK::IsConvex(store, notch));

    // Newell's plane: a counter-clockwise outline faces up; a tilted one
    // gets the tilted normal; a degenerate one lies level without dividing
    // by zero.
    const ZOK::NavPlane& up = ccw.GetPlane(store);
    ExpectNear(up.m_Normal, {0, 0, 1}, 1e-5f);
    EXPECT_NEAR(up.m_fD, 0.0f, 1e-5f);
    PathPolygon ramp = MakePolygon(store, {{0, 0, 0}, {100, 0, 100}, {100, 100, 100}, {0, 100, 0}});
    const ZOK::NavPlane& rampPlane = ramp.GetPlane(store);
    // The ramp's plane is z = x, so its normal leans back toward -x with equal parts in x and z.
    ExpectNear(rampPlane.m_Normal, {-std::sqrt(0.5f), 0, std::sqrt(0.5f)}, 1e-5f);
    ExpectNear(ramp.m_Reference, {50, 50, 50});
    EXPECT_TRUE(ZOK::IsPlanar(store, ramp));
    // Opposite corners share a height, so the averaged plane is level at z = 5 and each corner
    // lies 5 units off it.
    PathPolygon twisted = MakePolygon(store, {{0, 0, 0}, {100, 0, 10}, {100, 100, 0}, {0, 100, 10}});
    EXPECT_FALSE(ZOK::IsPlanar(store, twisted));
    PathPolygon point = MakePolygon(store, {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}});
    ExpectNear(point.GetPlane(store).m_Normal, {0, 0, 1});
    EXPECT_TRUE(ZOK::IsPlanar(store, point));

    PathPolygon raised = MakePolygon(store, {{200, 0, 0.5f}, {300, 0, 0.5f}, {300, 50, 0.5f}});
    PathPolygon high = MakePolygon(store, {{200, 0, 5}, {300, 0, 5}, {300, 50, 5}});
    // Parallel planes half a unit apart still count as one; 5 units apart do not. The ramp fails
    // on its tilt, although it meets the plane of ccw along x = 0.
    EXPECT_TRUE(ZOK::PolygonsCoplanar(store, ccw, raised));
    EXPECT_FALSE(ZOK::PolygonsCoplanar(store, ccw, high));
    EXPECT_FALSE(ZOK::PolygonsCoplanar(store, ccw, ramp));
}

TEST(NavGeometry, PlanesAndCrossings)
{
    ZOK::NavPlane level;
    level.m_Normal = {0, 0, 1};
    level.m_fD = 10.0f;
    // Points up to 1 unit from the plane z = 10 count as on it; 1.5 units above or below gives the
    // side.
    EXPECT_EQ(ZOK::ClassifyPointPlane(level, {0, 0, 11}), 0);
    EXPECT_EQ(ZOK::ClassifyPointPlane(level, {0, 0, 11.5f}), 1);
    EXPECT_EQ(ZOK::ClassifyPointPlane(level, {0, 0, 8.5f}), -1);
    EXPECT_FLOAT_EQ(ZOK::PlaneDistance(level, {3, 4, 15}), 5.0f);

    NavVec3 x{1, 2, 3};
    float t = 7.0f;
    // x and t hold fillers again: with no crossing, neither may be written.
    EXPECT_FALSE(ZOK::LinePlaneIntersection({0, 0, 5}, {100, 0, 5}, level, x, t)); // parallel
    ExpectNear(x, {1, 2, 3});
    EXPECT_EQ(t, 7.0f);
    EXPECT_TRUE(ZOK::LinePlaneIntersection({0, 0, 0}, {0, 0, 20}, level, x, t));
    ExpectNear(x, {0, 0, 10});
    EXPECT_FLOAT_EQ(t, 0.5f);

    VertexStore store;
    EXPECT_TRUE(ZOK::SegmentPlaneCrossing(store, {0, 0, 0}, {0, 0, 20}, level, x));
    ExpectNear(x, {0, 0, 10});
    // The end of a segment counts and the start does not, so a walk along joined segments reports
    // a vertex lying on the plane once, as the end of the segment that reaches it.
    EXPECT_TRUE(ZOK::SegmentPlaneCrossing(store, {0, 0, 0}, {0, 50, 10}, level, x)); // the end on the plane
    ExpectNear(x, {0, 50, 10});
    // The crossing merges into the start vertex: no new crossing.
    EXPECT_FALSE(ZOK::SegmentPlaneCrossing(store, {0, 0, 9}, {0, 0, 100}, level, x));
    // Beyond the end.
    EXPECT_FALSE(ZOK::SegmentPlaneCrossing(store, {0, 0, 0}, {0, 0, 5}, level, x));

    ZOK::NavPlane wall;
    wall.m_Normal = {1, 0, 0};
    wall.m_fD = 30.0f;
    ZOK::NavLine line;
    EXPECT_TRUE(ZOK::PlanesIntersection(level, wall, line));
    ExpectNear(line.m_Point, {30, 0, 10});
    // Swapping the two planes would reverse this direction, so code that reads a side from it
    // depends on the argument order.
    ExpectNear(line.m_Direction, {0, -1, 0}); // wall x level
    EXPECT_FALSE(ZOK::PlanesIntersection(level, level, line));
    // Unlike LinePlaneIntersection, a failed call does write: the direction left from the previous
    // call is reset to zero.
    ExpectNear(line.m_Direction, {0, 0, 0});
}

TEST(NavGeometry, AngleOrderings)
{
    VertexStore store;
    const int32_t east = store.FindOrAdd({10, 0, 0}), north = store.FindOrAdd({0, 10, 0});
    // The order runs from south through east and north to west. The 0.5 keeps west at about 177
    // degrees, just short of the break at 180; slightly below the axis it would sort before south.
    const int32_t west = store.FindOrAdd({-10, 0.5f, 0}), south = store.FindOrAdd({0, -10, 0});
    const NavVec3 centre{0, 0, 0};
    EXPECT_TRUE(ZOK::CompareAngleAroundPoint(store, south, east, centre));
    EXPECT_TRUE(ZOK::CompareAngleAroundPoint(store, east, north, centre));
    EXPECT_TRUE(ZOK::CompareAngleAroundPoint(store, north, west, centre));
    EXPECT_FALSE(ZOK::CompareAngleAroundPoint(store, west, south, centre));

    const int32_t nearEast = store.FindOrAdd({5, 0, 0});
    const NavVec3 direction{1, 0, 0};
    EXPECT_TRUE(ZOK::CompareAngleFromDirection(store, east, north, centre, direction));
    // Equal angles are ordered by distance, the nearer first. The reversed call must be false,
    // since a comparison that held both ways would break the strict ordering that std::sort needs.
    EXPECT_TRUE(ZOK::CompareAngleFromDirection(store, nearEast, east, centre, direction));
    EXPECT_FALSE(ZOK::CompareAngleFromDirection(store, east, nearEast, centre, direction));
    // Rounding can push the dot product of two unit vectors just past 1, where std::acos returns
    // NaN; clamping gives 0 or pi instead.
    EXPECT_NEAR(ZOK::ClampedAcos(1.5f), 0.0f, 1e-6f);
    EXPECT_NEAR(ZOK::ClampedAcos(-1.5f), 3.14159265f, 1e-6f);
}

TEST(NavGeometry, MatricesUseRowVectors)
{
    const NavVec3 p{1, 2, 3};
    ExpectNear(ZOK::TransformPoint(p, ZOK::NavMatrix::Translation(10, 20, 30)), {11, 22, 33}, 1e-5f);
    // A quarter turn about +z takes x to y.
    ExpectNear(ZOK::TransformPoint({1, 0, 0}, ZOK::NavMatrix::RotationAxis({0, 0, 2}, 1.5707963f)), {0, 1, 0}, 1e-5f);
    // Products apply the left matrix first.
    const ZOK::NavMatrix m = ZOK::Multiply(ZOK::NavMatrix::RotationAxis({0, 0, 1}, 1.5707963f),
                                           ZOK::NavMatrix::Translation(10, 0, 0));
    // (1, 0, 0) turns to (0, 1, 0) and then shifts to (10, 1, 0). The opposite order would turn
    // (11, 0, 0) into (0, 11, 0).
    ExpectNear(ZOK::TransformPoint({1, 0, 0}, m), {10, 1, 0}, 1e-5f);
    ZOK::NavMatrix inverse;
    ASSERT_TRUE(ZOK::Inverse(m, inverse));
    ExpectNear(ZOK::TransformPoint(ZOK::TransformPoint(p, m), inverse), p, 1e-5f);
    // A default-constructed matrix has no inverse, so it is not the identity and must be filled
    // before use.
    ZOK::NavMatrix singular;
    EXPECT_FALSE(ZOK::Inverse(singular, inverse));
}

TEST(NavGeometry, UnfoldTransformLaysOnePolygonOntoAnothersPlane)
{
    VertexStore store;
    PathPolygon flat = MakePolygon(store, {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}});
    PathPolygon ramp = MakePolygon(store, {{100, 0, 0}, {200, 0, 100}, {200, 100, 100}, {100, 100, 0}});
    ZOK::NavMatrix m;
    // Terrain polygons: identity, whatever their planes.
    ZOK::UnfoldTransform(store, flat, ramp, m);
    ExpectNear(ZOK::TransformPoint({200, 0, 100}, m), {200, 0, 100}, 1e-5f);

    // Surfaces: the ramp turns down about the common line x = 100, z = 0.
    ramp.m_nKind = -1;
    // One negative kind is enough: flat is still terrain here.
    ZOK::UnfoldTransform(store, flat, ramp, m);
    // The slope from (100, 0, 0) to (200, 0, 100) is 141.4 long, and that length is kept when it
    // is laid flat, giving x = 241.4. Straight distances in the unfolded plane thus equal
    // distances walked on the surface.
    ExpectNear(ZOK::TransformPoint({200, 0, 100}, m), {100 + 100 * std::sqrt(2.0f), 0, 0}, 0.05f);
    ExpectNear(ZOK::TransformPoint({100, 50, 0}, m), {100, 50, 0}, 0.01f);

    // Parallel planes: a vertical translation between the centroids.
    PathPolygon deck = MakePolygon(store, {{0, 0, 40}, {50, 0, 40}, {50, 50, 40}}, -2);
    // Parallel planes have no common line to turn about. The shift is -40 in z alone; x and y
    // stay, although the two centroids differ there.
    ZOK::UnfoldTransform(store, flat, deck, m);
    ExpectNear(ZOK::TransformPoint({7, 8, 40}, m), {7, 8, 0}, 1e-4f);
}

} // namespace
