// The renderer's math.
#include <gtest/gtest.h>

#include <cmath>

#include "ZAD/device/reMath.h"
#include "ZUB/core/crPersistStream.h"
#include "ZUB/fs/fsBlockStream.h"

namespace {

using namespace ZAD;
using gfx::Mat4;
using gfx::Vec3;

TEST(reMath, FramesTakeTheScaleOutOfMatricesAndPutItBack)
{
    Frame f;
    // A new frame does not count as valid; after FromMatrix it does.
    EXPECT_FALSE(f.IsValid());
    const Mat4 rot = gfx::RotationAxis(Vec3(1, 1, 0), 0.6f);
    // Vectors are rows here, so the leftmost factor acts first: scale, then turn, then move. The
    // translation ends up in the fourth row.
    Mat4 m = gfx::Multiply(gfx::Multiply(gfx::Scaling(2, 2, 2), rot), gfx::Translation(5, 6, 7));
    f.FromMatrix(m);
    EXPECT_NEAR(f.m_fScale, 2.0f, 1e-6f);
    // FromMatrix keeps the scale of 2 apart, which leaves the rows at unit length.
    EXPECT_NEAR(gfx::Length(f.m_Rows[1]), 1.0f, 1e-6f);
    EXPECT_TRUE(f.IsValid());
    Mat4 back;
    f.ToMatrix(back);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(back.m[i][j], m.m[i][j], 1e-5f);
    // The inverse undoes the frame without its scale; with the scale its
    // rotation part is divided by it, its translation is not.
    Mat4 inv, unscaled;
    f.ToInverseMatrix(inv, true);
    Frame g = f;
    g.SetScale(1.0f);
    // The true flag above asked for an inverse that leaves the scale out, so it must be multiplied
    // with a copy of the frame whose scale is 1. With the scale of 2 left in, the product would
    // not be the identity.
    g.ToMatrix(unscaled);
    const Mat4 id = gfx::Multiply(unscaled, inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    Mat4 scaledInv;
    f.ToInverseMatrix(scaledInv, false);
    EXPECT_NEAR(scaledInv.m[0][0], inv.m[0][0] / 2.0f, 1e-6f);
    EXPECT_EQ(scaledInv.m[3][1], inv.m[3][1]);
    // A scale within 0.00001 of 1 copies the rows unchanged.
    m = gfx::Scaling(1.000001f, 1.000001f, 1.000001f);
    f.FromMatrix(m);
    // Compared exactly on purpose: had the row been divided by its length, it would hold about 1
    // and not 1.000001.
    EXPECT_EQ(f.m_Rows[0].x, 1.000001f);
}

TEST(reMath, InversesOfScaledRotationsAndLayoutConversions)
{
    // Scaling comes before the turn, so the rows stay at right angles with lengths 2, 3 and 4. The
    // three different factors show that each axis is inverted by its own scale.
    const Mat4 m = gfx::Multiply(gfx::Multiply(gfx::Scaling(2, 3, 4), gfx::RotationZ(0.4f)), gfx::Translation(1, 2, 3));
    Mat4 inv;
    InvertScaledRotation(m, inv);
    const Mat4 id = gfx::Multiply(m, inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(id.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
    const float rows[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Mat4 out;
    ConvertMatrix34To44(rows, out);
    // The input is three rows of four and comes out transposed: the fifth value, 5, moves to row
    // 0, column 1. The fourth column (4, 8, 12) becomes the last row, where the translation
    // belongs.
    EXPECT_EQ(out.m[0][1], 5.0f);
    EXPECT_EQ(out.m[3][0], 4.0f);
    EXPECT_EQ(out.m[3][2], 12.0f);
    EXPECT_EQ(out.m[3][3], 1.0f);
    const float m33[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Matrix33ToTransposed44(out, m33);
    EXPECT_EQ(out.m[0][1], 4.0f);
    EXPECT_EQ(out.m[2][0], 3.0f);
    EXPECT_EQ(out.m[3][3], 1.0f);
}

TEST(reMath, DirectionsFromAnglesAreClamped)
{
    gfx::Vec4 a, b;
    DirectionFromAngles(a, 0, 0);
    EXPECT_EQ(a, gfx::Vec4(1, 0, 0, 1));
    // An angle above 360 is held at 360 and not wrapped round; wrapping would turn 400 into 40 and
    // give a different direction.
    DirectionFromAngles(a, 400, 30);
    DirectionFromAngles(b, 360, 30);
    EXPECT_EQ(a, b);
    DirectionFromAngles(a, 90, 0);
    EXPECT_NEAR(a.y, 1.0f, 1e-6f);
    DirectionFromAngles(a, 0, 90);
    EXPECT_NEAR(a.z, -1.0f, 1e-6f); // (1, 0, 0) about y by 90 degrees
}

TEST(reMath, RaysHitTrianglesOnlyInFront)
{
    const Vec3 a(0, 0, 5), b(4, 0, 5), c(0, 4, 5);
    Vec3 hit;
    EXPECT_TRUE(IntersectRayTriangle(a, b, c, &hit, Vec3(1, 1, 0), Vec3(0, 0, 1)));
    EXPECT_NEAR(hit.z, 5.0f, 1e-6f);
    // The hit pointer may be null when only the answer matters, and the direction need not have
    // unit length.
    EXPECT_TRUE(IntersectRayTriangle(a, b, c, nullptr, Vec3(1, 1, 0), Vec3(0, 0, 100)));
    EXPECT_FALSE(IntersectRayTriangle(a, b, c, &hit, Vec3(1, 1, 0), Vec3(1, 0, 0)));  // parallel
    EXPECT_FALSE(IntersectRayTriangle(a, b, c, &hit, Vec3(1, 1, 9), Vec3(0, 0, 1)));  // beyond, away
    // The triangle covers x and y from 0 up to x + y = 4, and 3 + 3 is past its slanted edge.
    EXPECT_FALSE(IntersectRayTriangle(a, b, c, &hit, Vec3(3, 3, 0), Vec3(0, 0, 1)));  // outside
}

// A ray passing beside any of the three edges misses; one through a corner
// or an edge hits.
TEST(reMath, RaysBesideEachEdgeMissTheTriangle)
{
    const Vec3 a(0, 0, 5), b(4, 0, 5), c(0, 4, 5);
    struct Case {
        // The start point of a ray along z, so x and y alone decide the result: (2.5, 2.5) sums to
        // 5 and misses, while (2, 2) sums to 4, lies on the edge and hits.
        float m_fX, m_fY;
        bool m_bHit;
    } cases[] = {{-0.5f, 1, false}, {1, -0.5f, false}, {2.5f, 2.5f, false}, {5, 1, false}, {1, 5, false},
                 {-1, -1, false},   {0, 0, true},      {2, 2, true},        {4, 0, true},  {0, 2, true}};
    for (const Case& k : cases) {
        // Starts far from any expected point, so a hit reported without writing the position is
        // caught.
        Vec3 hit(-9, -9, -9);
        EXPECT_EQ(IntersectRayTriangle(a, b, c, &hit, Vec3(k.m_fX, k.m_fY, 0), Vec3(0, 0, 1)), k.m_bHit)
            << k.m_fX << "," << k.m_fY;
        if (k.m_bHit) {
            EXPECT_NEAR(gfx::Length(hit - Vec3(k.m_fX, k.m_fY, 5)), 0.0f, 1e-5f) << k.m_fX << "," << k.m_fY;
        }
    }
}

TEST(reMath, BoxesClassifyAgainstPlanesWithATolerance)
{
    // The signed distance is z - 10. The result is 1 for a box in front of the plane, -1 for one
    // behind it and 0 for one that crosses it.
    const gfx::Plane p{0, 0, 1, -10}; // z = 10
    EXPECT_EQ(ClassifyBoxPlane(Vec3(0, 0, 11), Vec3(1, 1, 12), p), 1);
    // The lowest corner is 0.0005 behind the plane, within the tolerance of 0.001, so the box
    // still counts as in front.
    EXPECT_EQ(ClassifyBoxPlane(Vec3(0, 0, 9.9995f), Vec3(1, 1, 12), p), 1);
    EXPECT_EQ(ClassifyBoxPlane(Vec3(0, 0, 0), Vec3(1, 1, 10.0005f), p), -1);
    EXPECT_EQ(ClassifyBoxPlane(Vec3(0, 0, 0), Vec3(1, 1, 12), p), 0);
    const gfx::Plane q{0, 0, -1, 10}; // negative normal: the corners swap
    // The distance is now 10 - z, which runs from 10 down to 1 over this box, so all of it is in
    // front.
    EXPECT_EQ(ClassifyBoxPlane(Vec3(0, 0, 0), Vec3(1, 1, 9), q), 1);
    // A corner exactly 0.001 across the plane makes the box cross it.
    const gfx::Plane z0{0, 0, 1, 0};
    EXPECT_EQ(ClassifyBoxPlane(Vec3(0, 0, -0.001f), Vec3(1, 1, 1), z0), 0);
    EXPECT_EQ(ClassifyBoxPlane(Vec3(0, 0, -1), Vec3(1, 1, 0.001f), z0), 0);
}

TEST(reMath, FramesWriteTheirThirteenFloatsInOrder)
{
    ZUB::RCPtr<ZUB::IBlock> block;
    ASSERT_EQ(ZUB::CreateMemBlock(block, 64), nullptr);
    ZUB::RCPtr<ZUB::IPersistStream> out;
    ASSERT_EQ(ZUB::CreatePersistStream(ZUB::kPersistWrite, block, out), nullptr);
    Frame f;
    f.SetPosition(Vec3(7, 8, 9));
    f.SetScale(3.0f);
    EXPECT_EQ(f.Write(*out), nullptr);
    // The stream is released before the block is read, so the checks see what is left once writing
    // has ended.
    out.Reset();
    // Thirteen floats of 4 bytes each, with nothing before or between them.
    ASSERT_EQ(block->GetSize(), 52u);
    float v[13];
    ASSERT_EQ(block->Read(0, v, sizeof(v)), nullptr);
    // Nine values for the rows, which start as the identity, then the position and last the scale.
    // Stored data depends on this order.
    const float expected[13] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9, 3};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(v[i], expected[i]) << i;
}

} // namespace
