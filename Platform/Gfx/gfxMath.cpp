/*
 * Computes vectors, 4 x 4 matrices, planes and splines as plain functions that keep no state
 * between calls. Matrix builders fill in a zero or identity matrix, Multiply chains the results,
 * and points, directions and planes all pass through Transform, differing only in the fourth
 * component they supply. Degenerate input is caught by exact comparisons with zero, answered by a
 * zero vector or by false. Near-zero values pass these tests and give very large results.
 */
#include "Platform/Gfx/gfxMath.h"

#include <cmath>

namespace gfx {

Mat4 Mat4::Identity()
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1.0f;
    return r;
}

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Order matters: x cross y gives +z, and swapping the arguments negates the result.
Vec3 Cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

float Length(const Vec3& v) { return std::sqrt(Dot(v, v)); }

Vec3 Normalize(const Vec3& v)
{
    const float l = Length(v);
    // Without the zero case, 1 / l would spread infinities and NaNs into the axes and plane
    // normals built from this.
    return l == 0.0f ? Vec3() : v * (1.0f / l);
}

// Order example: Scaling by 2 then Translation by 3 takes x = 1 to 5; the other order gives 8.
Mat4 Multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

Mat4 Transpose(const Mat4& m)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m.m[j][i];
    return r;
}

bool Inverse(const Mat4& mat, Mat4& out, float* pDeterminant)
{
    // Cofactor expansion through the 2 x 2 minors of the upper and lower
    // row pairs.
    const float(*m)[4] = mat.m;
    // s0 to s5 are minors of rows 0 and 1 for the column pairs 01, 02, 03, 12, 13, 23; c0 to c5
    // use the same numbering for rows 2 and 3. The determinant pairs each minor with the one of
    // the two remaining columns, so s0 goes with c5. Scaling(2, 3, 4) has s0 = 6 and c5 = 4,
    // giving 24.
    const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
    const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
    const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
    const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
    const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
    const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
    const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
    const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
    const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
    const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
    const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Stored before the singular test, so the caller receives the 0 on failure too.
    if (pDeterminant)
        *pDeterminant = det;
    if (det == 0.0f)
        return false;
    const float inv = 1.0f / det;
    Mat4 r;
    r.m[0][0] = (m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3) * inv;
    r.m[0][1] = (-m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3) * inv;
    r.m[0][2] = (m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3) * inv;
    r.m[0][3] = (-m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3) * inv;
    r.m[1][0] = (-m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1) * inv;
    r.m[1][1] = (m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1) * inv;
    r.m[1][2] = (-m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1) * inv;
    r.m[1][3] = (m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1) * inv;
    r.m[2][0] = (m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0) * inv;
    r.m[2][1] = (-m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0) * inv;
    r.m[2][2] = (m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0) * inv;
    r.m[2][3] = (-m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0) * inv;
    r.m[3][0] = (-m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0) * inv;
    r.m[3][1] = (m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0) * inv;
    r.m[3][2] = (-m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0) * inv;
    r.m[3][3] = (m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0) * inv;
    // Written only once every element is computed, since m still points into mat; out may
    // therefore be the same matrix as mat.
    out = r;
    return true;
}

Mat4 Scaling(float sx, float sy, float sz)
{
    Mat4 r = Mat4::Identity();
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[2][2] = sz;
    return r;
}

Mat4 Translation(float x, float y, float z)
{
    Mat4 r = Mat4::Identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

// A quarter turn takes +y to +z.
Mat4 RotationX(float a)
{
    Mat4 r = Mat4::Identity();
    const float c = std::cos(a), s = std::sin(a);
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

// The sine signs are mirrored against the X and Z rotations: a quarter turn takes +z to +x, and +x
// to -z.
Mat4 RotationY(float a)
{
    Mat4 r = Mat4::Identity();
    const float c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Mat4 RotationZ(float a)
{
    Mat4 r = Mat4::Identity();
    const float c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

// For the axis (0, 0, 1) this reduces to RotationZ. A zero axis leaves cos(a) on the first three
// diagonal elements, which is no rotation.
Mat4 RotationAxis(const Vec3& axis, float a)
{
    const Vec3 v = Normalize(axis);
    const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    Mat4 r = Mat4::Identity();
    r.m[0][0] = t * v.x * v.x + c;
    r.m[1][0] = t * v.x * v.y - s * v.z;
    r.m[2][0] = t * v.x * v.z + s * v.y;
    r.m[0][1] = t * v.y * v.x + s * v.z;
    r.m[1][1] = t * v.y * v.y + c;
    r.m[2][1] = t * v.y * v.z - s * v.x;
    r.m[0][2] = t * v.z * v.x - s * v.y;
    r.m[1][2] = t * v.z * v.y + s * v.x;
    r.m[2][2] = t * v.z * v.z + c;
    return r;
}

Mat4 PerspectiveFovLH(float fFovY, float fAspect, float fNear, float fFar)
{
    // Starts from zero, not identity: m[3][3] must stay 0 so that w becomes the view-space z
    // alone.
    Mat4 r;
    const float yScale = 1.0f / std::tan(fFovY * 0.5f);
    r.m[0][0] = yScale / fAspect;
    r.m[1][1] = yScale;
    r.m[2][2] = fFar / (fFar - fNear);
    r.m[2][3] = 1.0f;
    // With near 1 and far 2, the z terms are 2 and -2: z = 1 gives 0 / 1 = 0 and z = 2 gives 2 / 2
    // = 1. Near and far must differ.
    r.m[3][2] = -fNear * fFar / (fFar - fNear);
    return r;
}

Mat4 LookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up)
{
    const Vec3 zAxis = Normalize(at - eye);
    // When up is parallel to the view direction the cross product is zero, so xAxis and yAxis
    // vanish and the matrix is singular.
    const Vec3 xAxis = Normalize(Cross(up, zAxis));
    const Vec3 yAxis = Cross(zAxis, xAxis);
    Mat4 r = Mat4::Identity();
    const Vec3 axes[3] = {xAxis, yAxis, zAxis};
    // The axes go into columns, the transpose and so the inverse of the camera's rotation; the dot
    // products in row 3 bring eye to the origin.
    for (int j = 0; j < 3; ++j) {
        r.m[0][j] = axes[j].x;
        r.m[1][j] = axes[j].y;
        r.m[2][j] = axes[j].z;
        r.m[3][j] = -Dot(axes[j], eye);
    }
    return r;
}

Vec4 Transform(const Vec4& v, const Mat4& m)
{
    Vec4 r;
    r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
    r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
    r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
    r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
    return r;
}

Vec3 TransformCoord(const Vec3& v, const Mat4& m)
{
    const Vec4 r = Transform(Vec4(v.x, v.y, v.z, 1.0f), m);
    // A w of 0 yields the zero vector instead of a division by zero.
    const float inv = r.w != 0.0f ? 1.0f / r.w : 0.0f;
    return {r.x * inv, r.y * inv, r.z * inv};
}

Vec3 TransformNormal(const Vec3& v, const Mat4& m)
{
    // With w = 0, row 3 drops out and translation has no effect. The result is not renormalised,
    // so scaling changes its length.
    const Vec4 r = Transform(Vec4(v.x, v.y, v.z, 0.0f), m);
    return {r.x, r.y, r.z};
}

Plane PlaneTransform(const Plane& p, const Mat4& m)
{
    const Vec4 r = Transform(Vec4(p.a, p.b, p.c, p.d), m);
    return {r.x, r.y, r.z, r.w};
}

Plane PlaneFromPoints(const Vec3& p1, const Vec3& p2, const Vec3& p3)
{
    // Point order picks the facing: (0,0,0), (1,0,0), (0,1,0) give +z. Points on one line give a
    // zero normal.
    const Vec3 n = Normalize(Cross(p2 - p1, p3 - p1));
    return {n.x, n.y, n.z, -Dot(p1, n)};
}

float PlaneDotCoord(const Plane& p, const Vec3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

bool PlaneIntersectLine(const Plane& p, const Vec3& p1, const Vec3& p2, Vec3& out)
{
    const Vec3 dir = p2 - p1;
    const float dot = p.a * dir.x + p.b * dir.y + p.c * dir.z;
    if (dot == 0.0f)
        return false;
    // t is not limited to [0, 1], so the hit may lie outside the segment. For the plane y = 0 and
    // a line from y = 2 to y = 1, t = 2 / -1 = -2, and subtracting dir * t reaches y = 0 beyond
    // p2.
    const float t = PlaneDotCoord(p, p1) / dot;
    out = p1 - dir * t;
    return true;
}

Vec3 CatmullRom(const Vec3& v0, const Vec3& v1, const Vec3& v2, const Vec3& v3, float s)
{
    const float s2 = s * s, s3 = s2 * s;
    // s = 0 gives v1 and s = 1 gives v2; v0 and v3 only shape the tangents, which are (v2 - v0) /
    // 2 at v1 and (v3 - v1) / 2 at v2.
    return (v1 * 2.0f + (v2 - v0) * s + (v0 * 2.0f - v1 * 5.0f + v2 * 4.0f - v3) * s2 +
            (v3 - v2 * 3.0f + v1 * 3.0f - v0) * s3) *
           0.5f;
}

Vec3 Hermite(const Vec3& p1, const Vec3& t1, const Vec3& p2, const Vec3& t2, float s)
{
    const float s2 = s * s, s3 = s2 * s;
    // h1 and h3 sum to 1, so the end points are blended, while h2 and h4 vanish at both ends. At s
    // = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
    const float h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h2 = s3 - 2.0f * s2 + s;
    const float h3 = -2.0f * s3 + 3.0f * s2;
    const float h4 = s3 - s2;
    return p1 * h1 + t1 * h2 + p2 * h3 + t2 * h4;
}

} // namespace gfx
