/*
 * Checks Point arithmetic, distances and rescaling on small whole numbers and near the 32-bit
 * limits. A point may lack a height, marked by kNoZ, and most cases turn on how that affects the
 * result.
 */
#include "ZUB/core/crPoint.h"

#include <gtest/gtest.h>

using ZUB::kNoZ;
using ZUB::Point;

TEST(crPoint, ArithmeticKeepsMissingHeight)
{
    // A sum has a height only if both sides have one, and the same goes for the difference and Max
    // below.
    EXPECT_EQ(Point(1, 2) + Point(3, 4, 5), Point(4, 6));
    EXPECT_EQ(Point(1, 2, 3) + Point(3, 4, 5), Point(4, 6, 8));
    EXPECT_EQ(Point(1, 2, 3) - Point(3, 4), Point(-2, -2));
    Point p(1, 2, 3);
    p += Point(1, 1);
    EXPECT_EQ(p, Point(2, 3, 3));
    Point q(1, 2);
    q += Point(1, 1, 7);
    EXPECT_EQ(q, Point(2, 3));
    // Division drops the fraction toward zero, so -7 / 2 is -3. Dividing by zero gives a zero
    // point without height.
    EXPECT_EQ(Point(7, -7) / 2, Point(3, -3));
    EXPECT_EQ(Point(7, -7, 9) / 0, Point(0, 0));
    EXPECT_EQ(Point(3, -4) * 3, Point(9, -12));
    EXPECT_EQ(Point(3, -4, 2) * -2, Point(-6, 8, -4));
    EXPECT_EQ(Point(), Point(0, 0, kNoZ));
    EXPECT_EQ(Point::Min(Point(1, 5, 3), Point(2, 4, 9)), Point(1, 4, 3));
    EXPECT_EQ(Point::Max(Point(1, 5, 3), Point(2, 4)), Point(2, 5));
}

TEST(crPoint, DistancesAndLengths)
{
    EXPECT_EQ(Point(0, 0, 0).DistSq(Point(1, 2, 2)), 9);
    // With a height missing on one side only x and y count: 1 + 4 = 5.
    EXPECT_EQ(Point(0, 0).DistSq(Point(1, 2, 2)), 5);
    EXPECT_EQ(Point(0, 0, 0).Dist2DSq(Point(3, 4, 100)), 25);
    EXPECT_EQ(Point(0, 0).Dist2D(Point(3, 4)), 5);
    EXPECT_EQ(Point(1, 2, 2).Len(), 3);
    EXPECT_EQ(Point(3, 4).Len(), 5);
    EXPECT_EQ(Point(3, 4, 12).Len2D(), 5);
    // Squares beyond 32 bits stay exact.
    EXPECT_EQ(Point(-2000000000, 2000000000, 2000000000).Len2(), 12000000000000000000ull);
    EXPECT_EQ(Point(3, 4).Len2(), 25u);
    // 3 billion apart: the squared distance needs 64 bits.
    EXPECT_EQ(Point(-1500000000, 0).Dist2DSq(Point(1500000000, 0)), 9000000000000000000ll);
}

TEST(crPoint, SetLen)
{
    struct Case {
        Point p;
        int32_t n;
        Point expected;
    } cases[] = {
        {Point(3, 4), 10, Point(6, 8)},
        {Point(3, 4), -5, Point(-3, -4)},
        {Point(0, 0), 7, Point(0, 7)},
        {Point(5, 0, 0), 7, Point(7, 0, 0)},
        {Point(0, 0, 0), 7, Point(0, 7, 0)},
        {Point(1, 2, 2), 10, Point(3, 6, 6)},  // truncation toward zero
        {Point(-1, -1), 10, Point(-10, -10)}, // Len is 1: -1*10/1
        // Above 2^32 the root loses low bits: Len is 1414208, not 1414213.
        {Point(1000000, 1000000), 3000000, Point(2121328, 2121328)},
    };
    for (const Case& c : cases) {
        Point p = c.p;
        // Each coordinate becomes coordinate * n / Len: for (1, 2, 2) and 10, Len is 3, giving
        // 10/3 = 3 and 20/3 = 6. A zero vector has no direction and is set along y.
        p.SetLen(c.n);
        EXPECT_EQ(p, c.expected) << c.p.x << "," << c.p.y << " to " << c.n;
    }
}
