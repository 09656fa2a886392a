/*
 * Converts between 4x4 matrices and a Frame, which is three rotation rows, a position and one
 * uniform scale, and adds a few matrix, ray and box helpers. Matrices here keep the axes in rows 0
 * to 2 and the translation in row 3. The conversions do not check IsValid first.
 */
#include "ZAD/device/reMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ZUB/core/crPersist.h"

namespace ZAD {

Frame::Frame()
{
    m_Rows[0] = gfx::Vec3(1, 0, 0);
    m_Rows[1] = gfx::Vec3(0, 1, 0);
    m_Rows[2] = gfx::Vec3(0, 0, 1);
    ClearPosition();
}

// NaN in x alone marks a missing position; IsValid looks at nothing else, and ToMatrix carries the
// NaN into its output.
void Frame::ClearPosition() { m_Pos = gfx::Vec3(std::numeric_limits<float>::quiet_NaN(), 0, 0); }

bool Frame::IsValid() const { return !std::isnan(m_Pos.x); }

void Frame::SetRotation(const gfx::Mat4& m)
{
    for (int i = 0; i < 3; ++i)
        m_Rows[i] = gfx::Vec3(m.m[i][0], m.m[i][1], m.m[i][2]);
}

void Frame::ToMatrix(gfx::Mat4& out) const
{
    out = gfx::Mat4();
    for (int i = 0; i < 3; ++i) {
        const gfx::Vec3 r = m_fScale == 1.0f ? m_Rows[i] : m_Rows[i] * m_fScale;
        out.m[i][0] = r.x;
        out.m[i][1] = r.y;
        out.m[i][2] = r.z;
    }
    out.m[3][0] = m_Pos.x;
    out.m[3][1] = m_Pos.y;
    out.m[3][2] = m_Pos.z;
    out.m[3][3] = 1.0f;
}

void Frame::ToInverseMatrix(gfx::Mat4& out, bool bIgnoreScale) const
{
    out = gfx::Mat4();
    const bool bScale = !(m_fScale == 1.0f || bIgnoreScale);
    for (int i = 0; i < 3; ++i) {
        const gfx::Vec3& r = m_Rows[i];
        out.m[0][i] = bScale ? r.x / m_fScale : r.x;
        out.m[1][i] = bScale ? r.y / m_fScale : r.y;
        out.m[2][i] = bScale ? r.z / m_fScale : r.z;
        out.m[3][i] = -gfx::Dot(m_Pos, r);
    }
    out.m[3][3] = 1.0f;
}

void Frame::FromMatrix(const gfx::Mat4& m)
{
    // The scale is the length of row 0 alone, so (0, 3, 4) gives 5 and the other rows are taken to
    // share it. Row 0 must not be zero, as the rows are divided by its length.
    const double x = m.m[0][0], y = m.m[0][1], z = m.m[0][2];
    const float s = float(std::sqrt(x * x + y * y + z * z));
    m_fScale = s;
    const bool bUnscaled = std::fabs(s - 1.0f) < 0.00001f;
    for (int i = 0; i < 3; ++i) {
        const gfx::Vec3 r(m.m[i][0], m.m[i][1], m.m[i][2]);
        m_Rows[i] = bUnscaled ? r : gfx::Vec3(r.x / s, r.y / s, r.z / s);
    }
    m_Pos = gfx::Vec3(m.m[3][0], m.m[3][1], m.m[3][2]);
}

void Frame::LookAt(const gfx::Vec3& a, Frame& out, const gfx::Vec3& b, const gfx::Vec3& up)
{
    // The points must differ and up must not be parallel to a - b, or a vector of length 0 would
    // be normalized. Row 1 comes from two perpendicular unit vectors and needs no normalizing.
    out.m_Rows[2] = gfx::Normalize(a - b);
    out.m_Rows[0] = gfx::Normalize(gfx::Cross(up, out.m_Rows[2]));
    out.m_Rows[1] = gfx::Cross(out.m_Rows[2], out.m_Rows[0]);
    out.m_Pos = b;
}

ZUB::ErrorCategory Frame::Write(ZUB::IPersistStream& stream)
{
    gfx::Vec3* groups[4] = {&m_Rows[0], &m_Rows[1], &m_Rows[2], &m_Pos};
    for (gfx::Vec3* g : groups) {
        ZUB::ErrorCategory err = stream.PersistFloat(g->x);
        ZUB::ErrorCategory e2 = stream.PersistFloat(g->y);
        ZUB::ErrorCategory e3 = stream.PersistFloat(g->z);
        if (err || (err = e2) || (err = e3))
            return err;
    }
    return stream.PersistFloat(m_fScale);
}

const Frame& Frame::Default()
{
    static const Frame s_Default;
    return s_Default;
}

void ConvertMatrix34To44(const float in[12], gfx::Mat4& out)
{
    for (int i = 0; i < 4; ++i) {
        // The input has three rows of four with the translation in in[3], in[7] and in[11]; these
        // land in row 3.
        out.m[i][0] = in[0 * 4 + i];
        out.m[i][1] = in[1 * 4 + i];
        out.m[i][2] = in[2 * 4 + i];
        out.m[i][3] = 0.0f;
    }
    out.m[3][3] = 1.0f;
}

void Matrix33ToTransposed44(gfx::Mat4& out, const float in[9])
{
    out = gfx::Mat4();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = in[j * 3 + i];
    out.m[3][3] = 1.0f;
}

void InvertScaledRotation(const gfx::Mat4& in, gfx::Mat4& out)
{
    gfx::Mat4 r;
    const gfx::Vec3 t(in.m[3][0], in.m[3][1], in.m[3][2]);
    for (int i = 0; i < 3; ++i) {
        const gfx::Vec3 row(in.m[i][0], in.m[i][1], in.m[i][2]);
        // Dividing by the squared length both normalizes the row and inverts its scale: (2, 0, 0)
        // has k = 4 and gives 0.5. Rows must be perpendicular and not zero, but may differ in
        // length.
        const float k = gfx::Dot(row, row);
        r.m[0][i] = row.x / k;
        r.m[1][i] = row.y / k;
        r.m[2][i] = row.z / k;
        r.m[3][i] = -gfx::Dot(t, row) / k;
    }
    r.m[3][3] = 1.0f;
    // Written last from a local, so in and out may be the same matrix.
    out = r;
}

void DirectionFromAngles(gfx::Vec4& out, float fAzimuth, float fElevation)
{
    constexpr float kDegToRad = 3.14159265358979f / 180.0f;
    const float az = std::clamp(fAzimuth, 0.0f, 360.0f), el = std::clamp(fElevation, 0.0f, 180.0f);
    const gfx::Mat4 r = gfx::Multiply(gfx::RotationY(el * kDegToRad), gfx::RotationZ(az * kDegToRad));
    out = gfx::Transform(gfx::Vec4(1, 0, 0, 1), r);
}

bool IntersectRayTriangle(const gfx::Vec3& a, const gfx::Vec3& b, const gfx::Vec3& c, gfx::Vec3* pHit,
                          const gfx::Vec3& o, const gfx::Vec3& d)
{
    const gfx::Vec3 e1 = a - c, e2 = b - c;
    const gfx::Vec3 q = gfx::Cross(d, e1);
    const float det = gfx::Dot(e2, q);
    if (det > -0.001f && det < 0.001f)
        return false;
    const gfx::Vec3 s = o - c;
    // The hit is c + u * (b - c) + v * (a - c), so it lies inside when u, v and their sum are
    // within 0 to 1.
    const float u = gfx::Dot(s, q) / det;
    if (u < 0.0f || u > 1.0f)
        return false;
    const gfx::Vec3 r = gfx::Cross(s, e2);
    const float v = gfx::Dot(d, r) / det;
    if (v < 0.0f || v > 1.0f || u + v < 0.0f || u + v > 1.0f)
        return false;
    const float t = gfx::Dot(e1, r) / det;
    if (t < 0.0f)
        return false;
    if (pHit)
        *pHit = o + d * t;
    return true;
}

int ClassifyBoxPlane(const gfx::Vec3& lo, const gfx::Vec3& hi, const gfx::Plane& p)
{
    // The signs of the normal pick the corners with the lowest and highest plane value. For a
    // plane at z = 0 with normal (0, 0, 1), z from 1 to 3 gives 1, -3 to -1 gives -1, and -1 to 1
    // gives 0.
    const gfx::Vec3 nearest(p.a >= 0 ? lo.x : hi.x, p.b >= 0 ? lo.y : hi.y, p.c >= 0 ? lo.z : hi.z);
    const gfx::Vec3 farthest(p.a >= 0 ? hi.x : lo.x, p.b >= 0 ? hi.y : lo.y, p.c >= 0 ? hi.z : lo.z);
    if (gfx::PlaneDotCoord(p, nearest) > -0.001f)
        return 1;
    if (gfx::PlaneDotCoord(p, farthest) < 0.001f)
        return -1;
    return 0;
}

} // namespace ZAD
