// The layer's vector and matrix helpers: row vectors, left-handed
// projections with depth from 0 to 1.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Gfx/gfxMath.h"

namespace {

using namespace gfx;

constexpr float kPi = 3.14159265358979f;

void ExpectNear(const Vec3& a, const Vec3& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(gfxMath, RotationsTurnTheAxesAsRowVectors)
{
    // A quarter turn about z takes x to y; about y takes z to x; about x
    // takes y to z.
    ExpectNear(TransformCoord(Vec3(1, 0, 0), RotationZ(kPi / 2)), Vec3(0, 1, 0));
    ExpectNear(TransformCoord(Vec3(0, 0, 1), RotationY(kPi / 2)), Vec3(1, 0, 0));
    ExpectNear(TransformCoord(Vec3(0, 1, 0), RotationX(kPi / 2)), Vec3(0, 0, 1));
    // The axis form normalises its axis and agrees with the fixed ones.
    const Mat4 a = RotationAxis(Vec3(0, 0, 5), 0.7f), b = RotationZ(0.7f);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-6f);
    // Translation is row 3; products apply the left matrix first.
    const Mat4 m = Multiply(Scaling(2, 2, 2), Translation(1, 2, 3));
    ExpectNear(TransformCoord(Vec3(1, 1, 1), m), Vec3(3, 4, 5));
}

TEST(gfxMath, InverseUndoesAndSingularMatricesAreRefused)
{
    const Mat4 m = Multiply(Multiply(RotationAxis(Vec3(1, 2, 3), 1.1f), Scaling(2, 3, 0.5f)), Translation(4, -5, 6));
    Mat4 inv;
    float det = 0.0f;
    ASSERT_TRUE(Inverse(m, inv, &det));
    EXPECT_NEAR(det, 3.0f, 1e-4f);
    const Mat4 id = Multiply(m, inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    Mat4 untouched = Mat4::Identity();
    EXPECT_FALSE(Inverse(Scaling(1, 0, 1), untouched));
    EXPECT_EQ(untouched, Mat4::Identity());
}

TEST(gfxMath, ProjectionAndViewMapTheFrustum)
{
    const Mat4 proj = PerspectiveFovLH(kPi / 2, 2.0f, 1.0f, 101.0f);
    ExpectNear(TransformCoord(Vec3(0, 0, 1), proj), Vec3(0, 0, 0));
    ExpectNear(TransformCoord(Vec3(0, 0, 101), proj), Vec3(0, 0, 1));
    ExpectNear(TransformCoord(Vec3(2, 1, 1), proj), Vec3(1, 1, 0));
    const Mat4 view = LookAtLH(Vec3(0, 0, -10), Vec3(0, 0, 0), Vec3(0, 1, 0));
    ExpectNear(TransformCoord(Vec3(0, 0, 0), view), Vec3(0, 0, 10));
    ExpectNear(TransformCoord(Vec3(1, 0, -10), view), Vec3(1, 0, 0));
}

TEST(gfxMath, PlanesAndSplines)
{
    const Plane p = PlaneFromPoints(Vec3(0, 0, 2), Vec3(1, 0, 2), Vec3(0, 1, 2));
    EXPECT_NEAR(p.c, 1.0f, 1e-6f);
    EXPECT_NEAR(p.d, -2.0f, 1e-6f);
    Vec3 hit;
    ASSERT_TRUE(PlaneIntersectLine(p, Vec3(1, 1, 0), Vec3(1, 1, 1), hit));
    ExpectNear(hit, Vec3(1, 1, 2));
    EXPECT_FALSE(PlaneIntersectLine(p, Vec3(0, 0, 0), Vec3(1, 0, 0), hit));
    // Moving the plane with the inverse transpose of a translation by 3.
    Mat4 inv;
    ASSERT_TRUE(Inverse(Translation(0, 0, 3), inv));
    const Plane moved = PlaneTransform(p, Transpose(inv));
    EXPECT_NEAR(PlaneDotCoord(moved, Vec3(7, 7, 5)), 0.0f, 1e-5f);
    EXPECT_EQ(Normalize(Vec3()), Vec3());
    const Vec3 a(0, 0, 0), b(1, 2, 3), c(4, 0, 0), e(5, 5, 5);
    ExpectNear(CatmullRom(a, b, c, e, 0.0f), b);
    ExpectNear(CatmullRom(a, b, c, e, 1.0f), c);
    ExpectNear(Hermite(b, a, c, a, 0.0f), b);
    ExpectNear(Hermite(b, a, c, a, 1.0f), c);
    ExpectNear(Hermite(b, a, c, a, 0.5f), (b + c) * 0.5f);
}

} // namespace
