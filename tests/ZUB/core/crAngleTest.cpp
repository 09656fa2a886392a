/*
 * Tests fixed-point and floating-point trigonometry, integer square roots and rotations against
 * literal values and <cmath>. In the fixed-point functions 4096 stands for 1.0, and angles are
 * whole degrees or arc minutes, where 5400 is a quarter turn and 21600 a full one. The tables are
 * checked first, then the functions on single angles, then the rotations and their composition.
 * Tolerances differ from check to check because some results are exact table values and others
 * pass through approximate normalisation.
 */
#include "ZUB/core/crAngle.h"

#include <gtest/gtest.h>

#include <cmath>

using ZUB::Point;

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

TEST(crAngle, TablesHoldTheirDefiningValues)
{
    // The cosine column is derived from the rounded sine, not from the cosine itself. At 88
    // degrees the sine is 4094, and the root of 4096 * 4096 - 4094 * 4094 = 16380 is 127, while
    // the true cosine would be 143.
    for (int d = 0; d <= 90; ++d) {
        int s = ZUB::g_SinCosTable[d].s, c = ZUB::g_SinCosTable[d].c;
        EXPECT_EQ(s, (int)std::lround(4096 * std::sin(d * kPi / 180))) << d;
        EXPECT_EQ(c, (int)std::floor(std::sqrt(4096.0 * 4096 - s * s))) << d;
        EXPECT_NEAR(ZUB::g_SinTableF[d], std::sin(d * kPi / 180), 6e-7) << d;
    }
    EXPECT_EQ(ZUB::g_SinCosTable[88].c, 127);
    // Entry i is the arc tangent of i / 128 in arc minutes. Entry 128 is 2700, or 45 degrees, and
    // the table runs one entry past it.
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(ZUB::g_ATanTable[i], (int)std::lround(std::atan(i / 128.0) * 10800 / kPi)) << i;
    // Entry i is sixteen times the root of i, rounded down: entry 4 is 32 and entry 255 is 255.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(ZUB::g_SqrtSeedTable[i], (int)std::floor(16 * std::sqrt((double)i))) << i;
}

TEST(crAngle, SineAndCosineByDegrees)
{
    // The extreme inputs check the reduction to one turn: INT32_MIN is 128 below a multiple of
    // 360, so it gives the values of -128 degrees, and INT32_MAX gives those of 127.
    struct Case {
        int32_t deg, s, c;
    } cases[] = {
        {0, 0, 4096},     {2, 143, 4093},   {90, 4096, 0},      {-90, -4096, 0},   {450, 4096, 0},
        {180, 0, -4096},  {92, 4094, -127}, {270, -4096, 0},    {-1, -71, 4095},   {359, -71, 4095},
        {181, -71, -4095}, {720, 0, 4096},  {INT32_MIN, -3228, -2521}, {INT32_MAX, 3271, -2465},
    };
    for (const Case& k : cases) {
        int32_t s, c;
        ZUB::SinCosDeg(k.deg, s, c);
        EXPECT_EQ(s, k.s) << k.deg;
        EXPECT_EQ(c, k.c) << k.deg;
        EXPECT_EQ(ZUB::SinDeg(k.deg), k.s) << k.deg;
    }
    // CosDeg gives the rounded cosine, 4094, where SinCosDeg gives 4093 for the same angle because
    // its cosine is the root taken from the sine. The two are not interchangeable to the last
    // unit.
    EXPECT_EQ(ZUB::CosDeg(2), 4094);
    EXPECT_EQ(ZUB::CosDeg(-90), 0);
    EXPECT_EQ(ZUB::CosDeg(180), -4096);
    EXPECT_FLOAT_EQ(ZUB::SinDegF(1), 0.017452f);
    EXPECT_FLOAT_EQ(ZUB::SinDegF(-30), -0.5f);
    EXPECT_FLOAT_EQ(ZUB::CosDegF(60), 0.5f);
    EXPECT_FLOAT_EQ(ZUB::CosDegF(90), 0.0f);

    // The tables against <cmath> over a whole turn and beyond.
    for (int d = -720; d <= 720; ++d) {
        // Half a unit is the most that rounding to the nearest integer can be off.
        EXPECT_NEAR(ZUB::SinDeg(d), 4096 * std::sin(d * kPi / 180), 0.5) << d;
        EXPECT_NEAR(ZUB::CosDeg(d), 4096 * std::cos(d * kPi / 180), 0.5) << d;
        int32_t s, c;
        ZUB::SinCosDeg(d, s, c);
        // The cosine column runs up to 19 units off near 90 degrees.
        EXPECT_NEAR(c, 4096 * std::cos(d * kPi / 180), 19) << d;
    }
}

TEST(crAngle, ArcSineDegrees)
{
    // The sine of 1 degree is 71 in the table, so 35 is nearer to row 0 and 36 nearer to row 1.
    // Values beyond 4096 either way are held at 90 or -90.
    struct Case {
        int32_t v, deg;
    } cases[] = {{4096, 90}, {5000, 90}, {-5000, -90}, {-2048, -30}, {0, 0}, {35, 0}, {36, 1},
                 {71, 1},    {4095, 89}, {2048, 30},   {2047, 30},  {INT32_MIN, -90}};
    for (const Case& k : cases)
        EXPECT_EQ(ZUB::ASinDeg(k.v), k.deg) << k.v;
    // The nearest row, the higher one on a tie.
    for (int32_t v = 0; v <= 4096; ++v) {
        int r = ZUB::ASinDeg(v);
        // The <= lets a later row win a tie: 107 is 36 away from both 71 and 143, so the answer is
        // 2 degrees.
        int best = 0;
        for (int d = 1; d <= 90; ++d)
            if (std::abs(ZUB::g_SinCosTable[d].s - v) <= std::abs(ZUB::g_SinCosTable[best].s - v))
                best = d;
        ASSERT_EQ(r, best) << v;
        ASSERT_EQ(ZUB::ASinDeg(-v), -best) << v;
    }
}

TEST(crAngle, ATan2IntMatchesStatedValuesAndLargeArguments)
{
    // The arguments come as y, then x. The origin gives 0, and the negative x axis gives 10800,
    // not -10800. INT32_MIN is included because its magnitude does not fit an int32_t.
    struct Case {
        int32_t y, x, arcmin;
    } cases[] = {
        {0, 0, 0},       {0, 5, 0},        {5, 0, 5400},     {0, -5, 10800},  {-5, 0, -5400},
        {1, 1, 2700},    {-1, -1, -8100},  {1, -1, 8100},    {-1, 1, -2700},
        // Beyond 1,048,576 the ratio's product no longer fits 32 bits.
        {2000000, 2000000, 2700}, {-2000000000, -2000000000, -8100}, {INT32_MIN, INT32_MIN, -8100},
        {2000000000, 0, 5400},    {INT32_MIN, 0, -5400},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ZUB::ATan2Int(k.y, k.x), k.arcmin) << k.y << "," << k.x;

    // Against <cmath> on a spread of directions of growing length; the
    // interpolated table stays within 2 arc minutes.
    int maxErr = 0;
    for (int64_t r : {100ll, 10000ll, 1000000ll, 2000000000ll}) {
        // Steps of a tenth of a degree, hence the division by 1800.
        for (int a = 0; a < 3600; ++a) {
            double t = a * kPi / 1800;
            int32_t x = (int32_t)(r * std::cos(t)), y = (int32_t)(r * std::sin(t));
            // The reference uses the truncated x and y, not t, so the rounding of short vectors is
            // not counted as an error of the function.
            double ref = std::atan2((double)y, (double)x) * 10800 / kPi;
            int err = (int)std::lround(std::fabs(ZUB::ATan2Int(y, x) - ref));
            // Near half a turn the two results may have opposite signs: 10799 against -10800
            // differs by 21599, which is really 1 arc minute.
            if (err > 10800)
                err = 21600 - err;
            maxErr = std::max(maxErr, err);
        }
    }
    EXPECT_LE(maxErr, 2);
    EXPECT_EQ(ZUB::ATanRatio(0), 0);
    EXPECT_EQ(ZUB::ATanRatio(4096), 2700);
}

TEST(crAngle, IntegerSquareRoot)
{
    // 4294836225 is 65535 squared, the largest square in 32 bits; one less must still give 65534.
    EXPECT_EQ(ZUB::ISqrt(0xFFFFFFFFu), 65535u);
    EXPECT_EQ(ZUB::ISqrt(4294836224u), 65534u);
    EXPECT_EQ(ZUB::ISqrt(4294836225u), 65535u);
    // Every square and its neighbours, which are where a seeded root slips.
    for (uint64_t r = 1; r < 65536; ++r) {
        uint32_t sq = (uint32_t)(r * r);
        ASSERT_EQ(ZUB::ISqrt(sq), r);
        ASSERT_EQ(ZUB::ISqrt(sq - 1), r - 1);
        if (r < 65535) {
            // The next square is 2r + 1 away, so r more than the square still has root r.
            ASSERT_EQ(ZUB::ISqrt(sq + (uint32_t)r), r);
        }
    }
    for (uint32_t x = 0; x < 70000; ++x)
        ASSERT_EQ(ZUB::ISqrt(x), (uint32_t)std::sqrt((double)x)) << x;
    EXPECT_EQ(ZUB::ISqrt64(0), 0u);
    EXPECT_EQ(ZUB::ISqrt64(0xFFFFFFFFull), 65535u);
    EXPECT_EQ(ZUB::ISqrt64(1ull << 40), 1u << 20);
    // Above 2^32 the bits shifted out are lost: (2^16 + 1)^2 rounds down.
    EXPECT_EQ(ZUB::ISqrt64(0x100020001ull), 0x10000u);
}

TEST(crAngle, ArcFunctionsAgainstCmath)
{
    double maxErr = 0;
    for (int i = -4000; i <= 4000; ++i) {
        double x = i / 100.0;
        maxErr = std::max(maxErr, std::fabs(ZUB::ATan(x) - std::atan(x)));
    }
    for (int i = -1000; i <= 1000; ++i) {
        double x = i / 1000.0;
        maxErr = std::max(maxErr, std::fabs(ZUB::ASin(x) - std::asin(x)));
        maxErr = std::max(maxErr, std::fabs(ZUB::ACos(x) - std::acos(x)));
    }
    // The vectors have length 3, so the result must not depend on unit length.
    for (int a = 0; a < 360; ++a) {
        double t = a * kPi / 180 - kPi;
        maxErr = std::max(maxErr, std::fabs(ZUB::ATan2(std::sin(t) * 3, std::cos(t) * 3) -
                                            std::atan2(std::sin(t) * 3, std::cos(t) * 3)));
    }
    EXPECT_LT(maxErr, 1e-7);
    // Coordinates this close to zero count as the origin and give 0, although the direction itself
    // is at 135 degrees.
    EXPECT_EQ(ZUB::ATan2(1e-9, -1e-9), 0.0);
    EXPECT_DOUBLE_EQ(ZUB::ATan2(0, -1), kPi);
    // An argument above 1 is treated as 1.
    EXPECT_DOUBLE_EQ(ZUB::ASin(2), kPi / 2);
    EXPECT_DOUBLE_EQ(ZUB::ASin(-1), -kPi / 2);

    // With an exact inverse root the product would be 1, so the bound is a relative error of 0.2%.
    for (float x : {0.01f, 0.5f, 1.0f, 2.0f, 100.0f, 1e6f})
        EXPECT_NEAR(ZUB::FastInvSqrt(x) * std::sqrt(x), 1.0f, 2e-3f) << x;

    EXPECT_EQ(ZUB::AngleBetween(Point(1, 0), Point(0, 1)), 90);
    EXPECT_EQ(ZUB::AngleBetween(Point(4096, 0), Point(4096, 0)), 0);
    EXPECT_EQ(ZUB::AngleBetween(Point(4096, 0), Point(-4096, 0)), 180);
    EXPECT_EQ(ZUB::AngleBetween(Point(100, 0, 0), Point(0, 0, 100)), 90);
    // The lengths are integer roots: 141 for (100, 100), so 44.8 degrees.
    EXPECT_EQ(ZUB::AngleBetween(Point(100, 0), Point(100, 100)), 44);
    // A zero vector has no direction; the angle is then 0.
    EXPECT_EQ(ZUB::AngleBetween(Point(0, 0), Point(1, 0)), 0);
}

TEST(crAngle, Rotations)
{
    EXPECT_EQ(ZUB::RotateZ(Point(1000, 0, 7), 90), Point(0, 1000, 7));
    EXPECT_EQ(ZUB::RotateZ(Point(1000, 0), 180), Point(-1000, 0));
    EXPECT_EQ(ZUB::RotateZ(Point(1000, 0), 30), Point(865, 500)); // 3547000 / 4096 truncates
    // At 45 degrees sine and cosine are both 2896, so x is 5792000 / 4096 = 1414 and y cancels to
    // 0.
    EXPECT_EQ(ZUB::RotateZ(Point(1000, 1000), -45), Point(1414, 0));

    const Point kX(4096, 0, 0), kY(0, 4096, 0), kZ(0, 0, 4096), kDown(0, 0, -4096);
    // At length 4096 an error of 0.2% is about 8 units; 12 leaves some room for rounding.
    auto near = [](const Point& a, const Point& b) {
        // The axes are normalised with the fast inverse square root, whose
        // relative error is up to 0.2%.
        return std::abs(a.x - b.x) <= 12 && std::abs(a.y - b.y) <= 12 && std::abs(a.z - b.z) <= 12;
    };
    // A quarter turn about each axis, right-handed.
    EXPECT_EQ(ZUB::RotateAroundAxisDeg(Point(1000, 0), kZ, 90), Point(0, 1000));
    EXPECT_EQ(ZUB::RotateAroundAxisDeg(Point(1000, 0), kDown, 90), Point(0, -1000));
    EXPECT_TRUE(near(ZUB::RotateAroundAxisDeg(Point(0, 1000, 0), kX, 90), Point(0, 0, 1000)));
    EXPECT_TRUE(near(ZUB::RotateAroundAxisDeg(Point(0, 0, 1000), kY, 90), Point(1000, 0, 0)));
    EXPECT_TRUE(near(ZUB::RotateAroundAxisArcMin(Point(0, 1000, 0), kX, 5400), Point(0, 0, 1000)));
    // A third of a turn about the diagonal carries x to y. The axis is far shorter than 4096, so
    // it has to be normalised.
    EXPECT_TRUE(near(ZUB::RotateAroundAxisArcMin(Point(1000, 0, 0), Point(1, 1, 1), 7200), Point(0, 1000, 0)));

    Point axis;
    int32_t angle;
    // 15000 + 10000 = 25000, less a full turn of 21600, is 3400.
    ZUB::ComposeRotations(kZ, 15000, kZ, 10000, axis, angle);
    EXPECT_EQ(axis, kZ);
    EXPECT_EQ(angle, 3400);
    // Turning 10000 about the downward axis is turning -10000 about the upward one, which leaves
    // 5000.
    ZUB::ComposeRotations(kZ, 15000, kDown, 10000, axis, angle);
    EXPECT_EQ(axis, kZ);
    EXPECT_EQ(angle, 5000);
    ZUB::ComposeRotations(kX, 0, kY, 0, axis, angle);
    EXPECT_EQ(axis, kZ);
    EXPECT_EQ(angle, 0);
    // Opposite turns about one tilted axis give the identity.
    ZUB::ComposeRotations(kX, 3000, kX, -3000, axis, angle);
    EXPECT_EQ(axis, kZ);
    EXPECT_EQ(angle, 0);
    // Two turns about the same tilted axis add up.
    ZUB::ComposeRotations(kX, 3000, kX, 2000, axis, angle);
    EXPECT_TRUE(near(axis, kX)) << axis.x << "," << axis.y << "," << axis.z;
    EXPECT_NEAR(angle, 5000, 10);
    // A quarter turn about x then about y: 120 degrees about (1, 1, -1),
    // turned to point up.
    ZUB::ComposeRotations(kX, 5400, kY, 5400, axis, angle);
    // The axis is flipped to make z positive, so the angle changes sign with it. Each component is
    // 4096 divided by the root of 3, about 2365.
    EXPECT_NEAR(angle, -7200, 10);
    EXPECT_NEAR(axis.x, -2365, 12);
    EXPECT_NEAR(axis.y, -2365, 12);
    EXPECT_NEAR(axis.z, 2365, 12);
    // The composition acts like applying both rotations in turn.
    Point p(1000, 2000, 3000);
    // The inner call is the first rotation, matching the order of the arguments to
    // ComposeRotations.
    Point twice = ZUB::RotateAroundAxisArcMin(ZUB::RotateAroundAxisArcMin(p, kX, 5400), kY, 5400);
    Point once = ZUB::RotateAroundAxisArcMin(p, axis, angle);
    EXPECT_NEAR(twice.x, once.x, 16);
    EXPECT_NEAR(twice.y, once.y, 16);
    EXPECT_NEAR(twice.z, once.z, 16);

    int32_t deg;
    ZUB::ComposeRotationsDeg(kZ, 250, kZ, 200, axis, deg);
    EXPECT_EQ(deg, 90);
    ZUB::Orientation a{0, 0, 4096, 15000}, b{0, 0, 4096, 10000};
    ZUB::Orientation o = ZUB::ComposeOrientations(a, b);
    EXPECT_EQ(o.z, 4096);
    EXPECT_EQ(o.angle, 3400);

    // The weight belongs to the first axis: 0 gives the second one, 4096 the first. Halfway, both
    // components are 4096 * cos 45 = 2896.
    EXPECT_TRUE(near(ZUB::SlerpAxis(kX, kY, 0), kY));
    EXPECT_TRUE(near(ZUB::SlerpAxis(kX, kY, 4096), kX));
    EXPECT_TRUE(near(ZUB::SlerpAxis(kX, kY, 2048), Point(2896, 2896, 0)));
    // A zero first axis yields the second whatever the weight; equal axes, which span no angle,
    // must still give that axis.
    EXPECT_EQ(ZUB::SlerpAxis(Point(0, 0, 0), kY, 100), kY);
    EXPECT_TRUE(near(ZUB::SlerpAxis(kX, kX, 100), kX));

    Point n = ZUB::NormalizeToAxis(ZUB::Vec3F{3, 0, 4});
    // The vector has length 5, so the components are 3/5 and 4/5 of 4096.
    EXPECT_NEAR(n.x, 2458, 6);
    EXPECT_NEAR(n.z, 3277, 6);
}
