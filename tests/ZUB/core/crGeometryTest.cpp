/*
 * Checks the geometry helpers against small figures worked out by hand, from float vectors, planes
 * and triangles to integer lines, polygons, hulls, clipping and inflation. The tests share no
 * state and can run in any order. Inside a test, out-parameters such as t, hit, o1 and o2 are
 * reused, so a result is checked before a later call can overwrite it. Integer results are
 * compared exactly, which also fixes the start vertex and winding of returned polygons; float
 * results get a tolerance.
 */
#include "ZUB/core/crGeometry.h"

#include <gtest/gtest.h>

#include <vector>

using ZUB::Point;
using ZUB::Vec3F;

TEST(crGeometry, FloatHelpers)
{
    Vec3F x{1, 0, 0}, y{0, 1, 0};
    // Operand order matters: x cross y gives z = 1*1 - 0*0 = 1, and swapped operands would give
    // -1.
    Vec3F z = ZUB::CrossF(x, y);
    EXPECT_FLOAT_EQ(z.z, 1.0f);
    EXPECT_FLOAT_EQ(ZUB::DotF(Vec3F{1, 2, 3}, Vec3F{4, 5, 6}), 32.0f);

    // Initialised as a point on the plane, then its normal. The constant is minus their dot
    // product, -(2*1) = -2, so normal·p + constant is 0 on the plane.
    ZUB::Plane ground{Vec3F{0, 0, 2}, Vec3F{0, 0, 1}};
    EXPECT_FLOAT_EQ(ZUB::PlaneConstant(ground), -2.0f);
    Vec3F p = ZUB::ProjectPointOnPlane(ground, Vec3F{3, 4, 10});
    EXPECT_FLOAT_EQ(p.z, 2.0f);
    EXPECT_FLOAT_EQ(p.x, 3.0f);

    float t;
    // The line is not clamped to its two points: (15, 3, 0) lies 15 along a length of 10, so t is
    // 1.5.
    Vec3F c = ZUB::ClosestPointOnLine3D(Vec3F{0, 0, 0}, Vec3F{10, 0, 0}, Vec3F{15, 3, 0}, t);
    EXPECT_FLOAT_EQ(t, 1.5f);
    EXPECT_FLOAT_EQ(c.x, 15.0f);

    Vec3F hit;
    // Here the segment is bounded: z from 0 to 4 meets z = 2 at t = 2/4, while z from 3 to 4
    // starts above the plane and never reaches it.
    EXPECT_TRUE(ZUB::IntersectSegmentPlane(ground, Vec3F{0, 0, 0}, Vec3F{0, 0, 4}, t, hit));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(hit.z, 2.0f);
    EXPECT_FALSE(ZUB::IntersectSegmentPlane(ground, Vec3F{0, 0, 3}, Vec3F{0, 0, 4}, t, hit));

    Vec3F a{0, 0, 0}, b{10, 0, 0}, d{0, 10, 0};
    // The corners run counter-clockwise seen from +z, yet the normal points to -z. Code that
    // relies on the facing side must feed the corners in matching order.
    ZUB::Plane tri = ZUB::PlaneFromTriangle(a, b, d);
    EXPECT_FLOAT_EQ(tri.normal.z, -1.0f);
    EXPECT_TRUE(ZUB::PointInTriangle3D(Vec3F{2, 2, 0}, a, b, d));
    // A point on edge a-b counts as inside. (8, 8) fails because the slanted edge is x + y = 10.
    EXPECT_TRUE(ZUB::PointInTriangle3D(Vec3F{5, 0, 0}, a, b, d));
    EXPECT_FALSE(ZUB::PointInTriangle3D(Vec3F{8, 8, 0}, a, b, d));
    EXPECT_TRUE(ZUB::IntersectSegmentTriangle3D(a, b, d, Vec3F{2, 2, -5}, Vec3F{2, 2, 5}, hit));
    EXPECT_FLOAT_EQ(hit.z, 0.0f);
    EXPECT_FALSE(ZUB::IntersectSegmentTriangle3D(a, b, d, Vec3F{8, 8, -5}, Vec3F{8, 8, 5}, hit));

    // Every region of the triangle's plane: interior, edges and corners.
    struct Case {
        // The expected value is the squared distance. (6, 6, 0) is nearest to (5, 5) on the
        // slanted edge, 1 + 1 = 2; (12, 1, 0) falls past corner b, 4 + 1 = 5.
        Vec3F q;
        float dist2;
    } cases[] = {
        {{2, 2, 3}, 9},    {{-3, -4, 0}, 25}, {{5, -2, 1}, 5},  {{-2, 5, 0}, 4},   {{13, -4, 0}, 25},
        {{-4, 13, 0}, 25}, {{6, 6, 0}, 2},    {{12, 1, 0}, 5},  {{1, 12, 0}, 5},   {{0, 0, 0}, 0},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(ZUB::DistSqPointTriangle3D(k.q, a, b, d), k.dist2, 1e-3f) << k.q.x << "," << k.q.y;

    // Rounds towards minus infinity, where a cast to int would give -1.
    EXPECT_FLOAT_EQ(ZUB::Floor(-1.5f), -2.0f);
    EXPECT_NEAR(ZUB::Sin(1.0f), 0.841471f, 1e-6f);
    EXPECT_NEAR(ZUB::Cos(1.0f), 0.540302f, 1e-6f);
}

TEST(crGeometry, Lines)
{
    Point out;
    ASSERT_TRUE(ZUB::IntersectLineWithLine2D(Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0), out));
    EXPECT_EQ(out, Point(5, 5));
    // y = x and y = x + 5 are parallel, so there is no crossing to report.
    EXPECT_FALSE(ZUB::IntersectLineWithLine2D(Point(0, 0), Point(10, 10), Point(0, 5), Point(10, 15), out));
    // The marker 99 shows that a hit writes x and y and leaves the caller's z alone.
    Point keep(1, 1, 99);
    ASSERT_TRUE(ZUB::IntersectLineWithLine2D(Point(0, 0), Point(10, 0), Point(3, -5), Point(3, 5), keep));
    EXPECT_EQ(keep, Point(3, 0, 99));

    float t;
    EXPECT_TRUE(ZUB::IntersectLineWithSegment2D(Point(0, 0), Point(10, 0), Point(5, -5), Point(5, 5), t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    // The first pair is an endless line and the second a bounded segment. t counts in lengths of
    // the first pair, so x = 30 gives 30/10 = 3 and is still a hit.
    EXPECT_TRUE(ZUB::IntersectLineWithSegment2D(Point(0, 0), Point(10, 0), Point(30, -5), Point(30, 5), t));
    EXPECT_FLOAT_EQ(t, 3.0f);
    EXPECT_FALSE(ZUB::IntersectLineWithSegment2D(Point(0, 0), Point(10, 0), Point(5, 1), Point(5, 5), t));
    // Two equal points give the line no direction, which is reported as no hit.
    EXPECT_FALSE(ZUB::IntersectLineWithSegment2D(Point(1, 1), Point(1, 1), Point(5, -5), Point(5, 5), t));

    Point o1, o2;
    ASSERT_TRUE(ZUB::IntersectLineWithCircle2D(Point(-10, 0), Point(10, 0), Point(0, 0), 5, o1, o2));
    EXPECT_EQ(o1, Point(-5, 0));
    EXPECT_EQ(o2, Point(5, 0));
    // The line y = 5 touches the circle at one point; a tangent counts as a miss.
    EXPECT_FALSE(ZUB::IntersectLineWithCircle2D(Point(-10, 5), Point(10, 5), Point(0, 0), 5, o1, o2));
    // The line reaches beyond its points, from y = 10 up to the circle at 95 to 105. The higher y
    // comes first although the line runs upwards, so o1 is not necessarily the entry point.
    ASSERT_TRUE(ZUB::IntersectLineWithCircle2D(Point(0, -10), Point(0, 10), Point(0, 100), 5, o1, o2));
    EXPECT_EQ(o1, Point(0, 105));
    EXPECT_EQ(o2, Point(0, 95));
    EXPECT_FALSE(ZUB::IntersectLineWithCircle2D(Point(0, -10), Point(0, 10), Point(100, 0), 5, o1, o2));
    ASSERT_TRUE(ZUB::IntersectLineWithCircle2D(Point(100, 90), Point(100, 110), Point(100, 100), 5, o1, o2));
    EXPECT_EQ(o1, Point(100, 105));
    EXPECT_EQ(o2, Point(100, 95));

    // The projection is flat: the heights 5 and 3 of the inputs do not reach the result, whose z
    // is 0.
    EXPECT_EQ(ZUB::ProjectPointOnLine2D(Point(0, 0, 5), Point(10, 0), Point(4, 7, 3)), Point(4, 0));
    // A line of zero length returns its own point instead of dividing by zero.
    EXPECT_EQ(ZUB::ProjectPointOnLine2D(Point(2, 3), Point(2, 3), Point(4, 7)), Point(2, 3));

    double s, tt;
    // The lines cross at right angles 10 apart in height, so the closest points lie one above the
    // other, halfway along both.
    ASSERT_TRUE(ZUB::ClosestPointsOfLines(Point(0, 0, 0), Point(10, 0, 0), Point(5, -5, 10), Point(5, 5, 10), o1, o2,
                                          s, tt));
    EXPECT_EQ(o1, Point(5, 0, 0));
    EXPECT_EQ(o2, Point(5, 0, 10));
    EXPECT_DOUBLE_EQ(s, 0.5);
    EXPECT_DOUBLE_EQ(tt, 0.5);
    // Parallel lines have no single closest pair, and a zero-length line has no direction; both
    // return false.
    EXPECT_FALSE(ZUB::ClosestPointsOfLines(Point(0, 0, 0), Point(10, 0, 0), Point(0, 5, 0), Point(10, 5, 0), o1, o2,
                                           s, tt));
    EXPECT_FALSE(ZUB::ClosestPointsOfLines(Point(0, 0, 0), Point(0, 0, 0), Point(0, 5, 0), Point(10, 5, 0), o1, o2,
                                           s, tt));

    // The sign is the reverse of the usual x1*y2 - y1*x2, which would be 4 - 6 = -2.
    EXPECT_EQ(ZUB::Cross2D(Point(1, 2), Point(3, 4)), 2);
    // A fraction moves to the next whole number outwards, so 1.2 becomes 2 and not the nearest
    // value, 1.
    EXPECT_EQ(ZUB::RoundAwayFromZero(1.2), 2);
    EXPECT_EQ(ZUB::RoundAwayFromZero(-1.2), -2);
    EXPECT_EQ(ZUB::RoundAwayFromZero(0.0), 0);
}

TEST(crGeometry, SegmentsAndPolygons)
{
    EXPECT_TRUE(ZUB::SegmentsIntersect2D(Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0)));
    EXPECT_FALSE(ZUB::SegmentsIntersect2D(Point(0, 0), Point(10, 10), Point(20, 0), Point(30, 10)));
    // An end of r-s touching p-q does not count; p on r-s does.
    EXPECT_FALSE(ZUB::SegmentsIntersect2D(Point(0, 0), Point(10, 0), Point(5, 0), Point(5, 10)));
    EXPECT_TRUE(ZUB::SegmentsIntersect2D(Point(5, 0), Point(5, 10), Point(0, 0), Point(10, 0)));
    // Products beyond 2^31 stay exact.
    EXPECT_TRUE(ZUB::SegmentsIntersect2D(Point(-1000000, 0), Point(1000000, 1), Point(0, -1000000),
                                         Point(1, 1000000)));

    // Clockwise with y up; squareCcw is the same square wound the other way.
    const Point square[] = {Point(0, 0), Point(0, 10), Point(10, 10), Point(10, 0)};
    const Point squareCcw[] = {Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10)};
    EXPECT_TRUE(ZUB::SegmentIntersectsPolygon2D(square, 4, Point(5, 5), Point(20, 5)));
    // A segment wholly inside crosses no edge and returns false: the test is for the outline, not
    // for overlap.
    EXPECT_FALSE(ZUB::SegmentIntersectsPolygon2D(square, 4, Point(2, 2), Point(8, 8)));
    // Fewer than three vertices, or a null array whatever its count, means no intersection.
    EXPECT_FALSE(ZUB::SegmentIntersectsPolygon2D(square, 2, Point(5, 5), Point(20, 5)));
    EXPECT_FALSE(ZUB::SegmentIntersectsPolygon2D(nullptr, 4, Point(5, 5), Point(20, 5)));

    for (const Point* poly : {square, squareCcw}) {
        EXPECT_TRUE(ZUB::PointInConvexPolygon2D(4, poly, Point(5, 5)));
        EXPECT_FALSE(ZUB::PointInConvexPolygon2D(4, poly, Point(15, 5)));
        EXPECT_FALSE(ZUB::PointInConvexPolygon2D(2, poly, Point(5, 5)));
    }
    // A point on an edge is inside for one winding only.
    EXPECT_NE(ZUB::PointInConvexPolygon2D(4, square, Point(5, 0)),
              ZUB::PointInConvexPolygon2D(4, squareCcw, Point(5, 0)));

    // x and y are averaged, (0 + 4) / 2 = 2.
    EXPECT_EQ(ZUB::Centroid(std::vector<Point>{Point(0, 0, 10), Point(4, 4)}.data(), 2), Point(2, 2, 5));
    EXPECT_EQ(ZUB::Centroid(std::vector<Point>{Point(0, 0), Point(4, 4, 8)}.data(), 2), Point(2, 2));
    // No points gives a default Point, with no division by the count.
    EXPECT_EQ(ZUB::Centroid(square, 0), Point());

    const Point inner[] = {Point(2, 2), Point(2, 4), Point(4, 4), Point(4, 2)};
    const Point crossing[] = {Point(5, -5), Point(5, 5), Point(15, 5), Point(15, -5)};
    const Point apart[] = {Point(20, 20), Point(20, 30), Point(30, 30), Point(30, 20)};
    // No edges cross when one polygon lies inside the other, so containment has to be detected
    // too, whichever is passed first.
    EXPECT_TRUE(ZUB::ConvexPolygonsIntersect2D(square, 4, inner, 4));
    EXPECT_TRUE(ZUB::ConvexPolygonsIntersect2D(inner, 4, square, 4));
    EXPECT_TRUE(ZUB::ConvexPolygonsIntersect2D(square, 4, crossing, 4));
    EXPECT_FALSE(ZUB::ConvexPolygonsIntersect2D(square, 4, apart, 4));
    EXPECT_FALSE(ZUB::ConvexPolygonsIntersect2D(square, 2, inner, 4));
}

TEST(crGeometry, ConvexHull)
{
    std::vector<Point> hull;
    const Point withCentre[] = {Point(5, 5), Point(0, 10), Point(10, 0), Point(10, 10), Point(0, 0)};
    // The hull comes out clockwise from (0, 0) whatever the input order, without the inner point
    // (5, 5).
    ZUB::ConvexHull2D(withCentre, 5, hull);
    EXPECT_EQ(hull, (std::vector<Point>{Point(0, 0), Point(0, 10), Point(10, 10), Point(10, 0)}));

    const Point collinear[] = {Point(5, 5), Point(0, 0), Point(10, 10)};
    ZUB::ConvexHull2D(collinear, 3, hull);
    EXPECT_EQ(hull, (std::vector<Point>{Point(0, 0), Point(10, 10)}));

    // Points differing only in height once made the walk go round for ever.
    const Point stacked[] = {Point(0, 0, 1), Point(10, 0, 1), Point(10, 0, 2), Point(5, 8, 3), Point(5, 8, 4),
                             Point(0, 0, 5)};
    // Six points stand on three places in x and y, so three remain. Only the first vertex has its
    // height checked.
    ZUB::ConvexHull2D(stacked, 6, hull);
    ASSERT_EQ(hull.size(), 3u);
    EXPECT_EQ(hull[0], Point(0, 0, 1));
    EXPECT_EQ(hull[1].x, 5);
    EXPECT_EQ(hull[2].x, 10);

    // The count limits the input to (5, 5), and the hull of the previous call is replaced, not
    // extended.
    ZUB::ConvexHull2D(withCentre, 1, hull);
    EXPECT_EQ(hull, (std::vector<Point>{Point(5, 5)}));
    const Point same[] = {Point(1, 1, 0), Point(1, 1, 9)};
    ZUB::ConvexHull2D(same, 2, hull);
    EXPECT_EQ(hull, (std::vector<Point>{Point(1, 1, 0)}));
    ZUB::ConvexHull2D(withCentre, 2, hull);
    EXPECT_EQ(hull.size(), 2u);
}

TEST(crGeometry, ClipAndInflate)
{
    std::vector<Point> out;
    const Point square[] = {Point(0, 0), Point(0, 100), Point(100, 100), Point(100, 0)};
    // Keeps the right side of a->b (y up): the line x = 50 upwards keeps x > 50.
    ZUB::ClipConvexPolygonByLine2D(Point(50, 0), Point(50, 10), square, 4, out);
    // Output starts at the cut (50, 100) on the top edge and ends at the cut (50, 0), keeping the
    // clockwise winding.
    EXPECT_EQ(out, (std::vector<Point>{Point(50, 100), Point(100, 100), Point(100, 0), Point(50, 0)}));
    ZUB::ClipConvexPolygonByLine2D(Point(200, 0), Point(200, 10), square, 4, out);
    EXPECT_TRUE(out.empty());
    ZUB::ClipConvexPolygonByLine2D(Point(-50, 0), Point(-50, 10), square, 4, out);
    EXPECT_EQ(out, (std::vector<Point>(square, square + 4)));

    // Each side moves out by 10. The result starts from the last input corner, (100, 0) becoming
    // (110, -10), and stays clockwise.
    ZUB::InflatePolygon2D(square, 4, 10, out);
    EXPECT_EQ(out, (std::vector<Point>{Point(110, -10), Point(-10, -10), Point(-10, 110), Point(110, 110)}));
    const Point squareCcw[] = {Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 100)};
    // Clockwise input is a precondition: the reversed square gives an empty result.
    ZUB::InflatePolygon2D(squareCcw, 4, 10, out);
    EXPECT_TRUE(out.empty());
    // Moving both sides in by 60 leaves 100 - 120 = -20 of width, so nothing remains.
    ZUB::InflatePolygon2D(square, 4, -60, out);
    EXPECT_TRUE(out.empty());

    const Point triangle[] = {Point(0, 0), Point(50, 100), Point(100, 0)};
    // Slanted sides give corners that are not whole numbers, so the test asks only that the grown
    // shape holds the original corners.
    ZUB::InflatePolygon2D(triangle, 3, 10, out);
    ASSERT_FALSE(out.empty());
    for (const Point& v : triangle)
        EXPECT_TRUE(ZUB::PointInConvexPolygon2D((int)out.size(), out.data(), v));
}
