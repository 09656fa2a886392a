/*
 * Checks integer geometry on boxes, circles and thick segments against results worked out by hand.
 * Boxes are half-open: the maximum corner lies just outside, so a box made from one point is one
 * unit wide. The z part is optional, and joining or intersecting a filled box with something that
 * has no z gives a result without z. The classify functions share one code: 0 for apart, 1 when
 * the first shape lies wholly inside the second, 2 for other overlaps. The tests share no state,
 * so their order does not matter.
 */
#include "ZUB/core/crBox.h"

#include <gtest/gtest.h>

using ZUB::Box;
using ZUB::Circle;
using ZUB::kNoZ;
using ZUB::Point;
using ZUB::ThickSegment;

TEST(crBox, BasicsAndExclusiveMaximum)
{
    EXPECT_TRUE(Box().IsEmpty());
    Box b = Box::FromPoint(Point(2, 3, 4));
    EXPECT_EQ(b, Box(Point(2, 3, 4), Point(3, 4, 5)));
    EXPECT_EQ(Box::FromPoint(Point(2, 3)), Box(Point(2, 3), Point(3, 4)));
    EXPECT_TRUE(b.Contains2D(Point(2, 3)));
    EXPECT_FALSE(b.Contains2D(Point(3, 3)));
    EXPECT_FALSE(b.Contains2D(Point(2, 4)));
    // The halved sum is cut toward zero, not rounded down: (-3 + 0) / 2 gives -1, and in the next
    // line z gives (-5 + 0) / 2 = -2.
    EXPECT_EQ(Box(Point(-3, 0), Point(0, 4)).Center(), Point(-1, 2));
    EXPECT_EQ(Box(Point(0, 0, -5), Point(10, 10, 0)).Center(), Point(5, 5, -2));
    EXPECT_TRUE(Box(Point(0, 0, 5), Point(1, 1, 4)).IsValid() == false);
    // Depth is compared only when both corners have a z, so a minimum z of 5 with no maximum z is
    // still valid.
    EXPECT_TRUE(Box(Point(0, 0, 5), Point(1, 1)).IsValid());
    EXPECT_FALSE(Box(Point(2, 0), Point(1, 1)).IsValid());

    Box c(Point(0, 0, 0), Point(10, 10));
    // The maximum corner has no z, and growing by 3 in depth must not invent one: only the minimum
    // z moves, from 0 to -3.
    c.Inflate(1, 2, 3);
    EXPECT_EQ(c, Box(Point(-1, -2, -3), Point(11, 12)));
    c.Inflate(1, 1);
    EXPECT_EQ(c, Box(Point(-2, -3, -3), Point(12, 13)));
}

TEST(crBox, AddIntersectClassify)
{
    Box b;
    b.AddPoint(Point(5, 5));
    EXPECT_EQ(b, Box(Point(5, 5), Point(6, 6)));
    // The box has no z yet, so the point's z of 0 is dropped. In x the exclusive maximum becomes 7
    // + 1 = 8.
    b.AddPoint(Point(7, 2, 0));
    EXPECT_EQ(b, Box(Point(5, 2), Point(8, 6)));

    Box z(Point(0, 0, 0), Point(1, 1, 1));
    z.AddPoint(Point(3, 3, 5));
    EXPECT_EQ(z, Box(Point(0, 0, 0), Point(4, 4, 6)));

    Box a(Point(0, 0, 0), Point(10, 10, 10));
    // An empty box adds nothing, and adding to an empty box copies the other one, z included.
    a.Add(Box());
    EXPECT_EQ(a, Box(Point(0, 0, 0), Point(10, 10, 10)));
    Box e;
    e.Add(a);
    EXPECT_EQ(e, a);
    a.Add(Box(Point(-5, 2, -1), Point(3, 20, 4)));
    EXPECT_EQ(a, Box(Point(-5, 0, -1), Point(10, 20, 10)));
    a.Add(Box(Point(0, 0), Point(1, 1)));
    EXPECT_EQ(a, Box(Point(-5, 0), Point(10, 20)));

    Box i = Box::Intersect(Box(Point(0, 0, 0), Point(10, 10, 10)), Box(Point(5, -5, 2), Point(20, 5, 3)));
    EXPECT_EQ(i, Box(Point(5, 0, 2), Point(10, 5, 3)));
    i = Box::Intersect(Box(Point(0, 0, 0), Point(10, 10, 10)), Box(Point(5, -5), Point(20, 5)));
    EXPECT_EQ(i, Box(Point(5, 0), Point(10, 5)));
    // The larger minimum is 20 and the smaller maximum 10, so boxes that are apart leave an
    // invalid box rather than an empty result of some other kind.
    i.IntersectWith(Box(Point(20, 20), Point(30, 30)));
    EXPECT_FALSE(i.IsValid());

    Box s(Point(0, 0), Point(10, 10));
    EXPECT_EQ(Box::Classify(s, s), 1);
    EXPECT_EQ(Box::Classify(Box(), s), 0);
    EXPECT_EQ(Box::Classify(s, Box()), 0);
    EXPECT_EQ(Box::Classify(Box(Point(2, 2), Point(5, 5)), s), 1);
    EXPECT_EQ(Box::Classify(s, Box(Point(2, 2), Point(5, 5))), 2);
    // The boxes share only the line x = 10, which the first one excludes, so they count as apart.
    EXPECT_EQ(Box::Classify(s, Box(Point(10, 0), Point(20, 10))), 0);
}

TEST(crBox, SegmentDistanceIsExactBeyond46341)
{
    EXPECT_EQ(ZUB::DistSegmentToPointSq2D(Point(0, 0), Point(10, 0), Point(5, 3)), 9);
    // Beyond an end the distance runs to that end, not to the endless line: 3 * 3 + 4 * 4 = 25,
    // where the line would give 16.
    EXPECT_EQ(ZUB::DistSegmentToPointSq2D(Point(0, 0), Point(10, 0), Point(-3, 4)), 25);
    EXPECT_EQ(ZUB::DistSegmentToPointSq2D(Point(0, 0), Point(10, 0), Point(13, -4)), 25);
    EXPECT_EQ(ZUB::DistSegmentToPointSq2D(Point(0, 0), Point(0, 0), Point(3, 4)), 25);
    // 100,000 units: the square no longer fits 32 bits.
    EXPECT_EQ(ZUB::DistSegmentToPointSq2D(Point(0, 0), Point(400000, 0), Point(200000, 100000)),
              10000000000ll);
    EXPECT_EQ(ZUB::DistSegmentToPointSq2D(Point(0, 0), Point(10, 0), Point(-100000, 0)), 10000000000ll);
}

TEST(crBox, CircleAndThickSegmentAreas)
{
    Circle c{Point(0, 0), 5};
    EXPECT_TRUE(ZUB::PointInCircle2D(Point(3, 4), c));
    EXPECT_FALSE(ZUB::PointInCircle2D(Point(4, 4), c));
    // The rim belongs to the circle. One unit aside the square is 10000000001 against 10000000000,
    // a difference that single-precision floats would lose.
    EXPECT_TRUE(ZUB::PointInCircle2D(Point(100000, 0), Circle{Point(0, 0), 100000}));
    EXPECT_FALSE(ZUB::PointInCircle2D(Point(100000, 1), Circle{Point(0, 0), 100000}));

    struct BoxCase {
        Box box;
        Circle c;
        int expected;
    } boxCases[] = {
        {Box(Point(-1, -1), Point(1, 1)), Circle{Point(0, 0), 5}, 1},
        {Box(Point(-10, -10), Point(10, 10)), Circle{Point(0, 0), 5}, 2},  // circle inside box
        {Box(Point(20, 20), Point(30, 30)), Circle{Point(0, 0), 5}, 0},
        {Box(Point(4, 4), Point(10, 10)), Circle{Point(0, 0), 5}, 0},       // corner just outside
        {Box(Point(3, 3), Point(10, 10)), Circle{Point(0, 0), 5}, 2},       // near corner inside
        {Box(Point(4, -10), Point(10, 10)), Circle{Point(0, 0), 5}, 2},     // edge crossing
        {Box(Point(0, 0), Point(100, 100)), Circle{Point(50, 500), 460}, 2}, // near in x, far in y
    };
    for (const BoxCase& k : boxCases)
        EXPECT_EQ(ZUB::ClassifyBoxCircle2D(k.box, k.c), k.expected)
            << k.box.min.x << "," << k.box.min.y << ".." << k.box.max.x << "," << k.box.max.y;

    ThickSegment s{Point(0, 0), Point(100, 0), 10};
    EXPECT_TRUE(ZUB::PointInThickSegment2D(s, Point(50, 10)));
    EXPECT_FALSE(ZUB::PointInThickSegment2D(s, Point(50, 11)));
    EXPECT_TRUE(ZUB::PointInThickSegment2D(s, Point(-6, 8)));
    // The radius is 10. A side at x = -5 is 5 from the end at 0 and overlaps, while one at x = -15
    // is too far. The last box has its corners about 100 from the segment, so testing corners
    // alone would miss the crossing.
    struct SegCase {
        Box box;
        int expected;
    } segCases[] = {
        {Box(Point(-5, -5), Point(5, 5)), 2},     // end inside the box
        {Box(Point(40, -3), Point(50, 3)), 1},    // all corners near the segment
        {Box(Point(40, 5), Point(50, 20)), 2},    // some corners near
        {Box(Point(40, 30), Point(50, 40)), 0},   // apart
        {Box(Point(-40, -100), Point(-5, 100)), 2}, // end within r of a side, corners far
        {Box(Point(-40, -100), Point(-15, 100)), 0},
        {Box(Point(50, -100), Point(60, 100)), 2},  // crossed far from the ends
    };
    for (const SegCase& k : segCases)
        EXPECT_EQ(ZUB::ClassifyBoxThickSegment2D(k.box, s), k.expected)
            << k.box.min.x << "," << k.box.min.y << ".." << k.box.max.x << "," << k.box.max.y;
}
