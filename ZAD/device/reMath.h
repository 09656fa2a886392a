// The renderer's small math: the orientation frame with its matrix forms
// and persistence, layout conversions of animation matrices, the inverse of
// a rotation with scale, a direction from two angles, a ray-triangle test
// and a box-plane test. Matrices are 4 x 4 row-vector matrices (v' = v x M):
// rows 0-2 hold the transformed axes, row 3 the translation.
#pragma once

#include "Platform/Gfx/gfxMath.h"
#include "ZUB/core/crDebug.h"

namespace ZUB {
class IPersistStream;
}

namespace ZAD {

// Rotation rows, position and a uniform scale; the default frame has no
// position yet (x is NaN).
class Frame {
public:
    Frame();

    void ClearPosition();
    bool IsValid() const;
    void SetPosition(const gfx::Vec3& p) { m_Pos = p; }
    // The rotation rows from the first three components of rows 0-2.
    void SetRotation(const gfx::Mat4& m);
    void SetScale(float s) { m_fScale = s; }
    void ToMatrix(gfx::Mat4& out) const;
    void ToInverseMatrix(gfx::Mat4& out, bool bIgnoreScale) const;
    // The scale is the length of row 0; rows are divided by it unless it
    // is within 0.00001 of 1.
    void FromMatrix(const gfx::Mat4& m);
    // Looks from b towards a: r2 = normalise(a - b), r0 = normalise(up x
    // r2), r1 = r2 x r0, position b; the scale is kept.
    static void LookAt(const gfx::Vec3& a, Frame& out, const gfx::Vec3& b, const gfx::Vec3& up);
    // The 13 floats in order; the first error (a group of three is written
    // whole before it is returned).
    ZUB::ErrorCategory Write(ZUB::IPersistStream& stream);

    static const Frame& Default();

    gfx::Vec3 m_Rows[3];
    gfx::Vec3 m_Pos;
    float m_fScale = 1.0f;
};

// Three rows of four floats in, transposed into a 4 x 4 matrix.
void ConvertMatrix34To44(const float in[12], gfx::Mat4& out);
// The columns of a 3 x 3 matrix as rows 0-2.
void Matrix33ToTransposed44(gfx::Mat4& out, const float in[9]);
// The exact inverse of a matrix whose first three rows are orthogonal,
// whatever their lengths.
void InvertScaledRotation(const gfx::Mat4& in, gfx::Mat4& out);
// Degrees: (1, 0, 0, 1) turned by the elevation about y, then the azimuth
// about z; azimuth clamped to [0, 360], elevation to [0, 180].
void DirectionFromAngles(gfx::Vec4& out, float fAzimuth, float fElevation);
// Against a ray (no far end); pHit (optional) gets the point.
bool IntersectRayTriangle(const gfx::Vec3& a, const gfx::Vec3& b, const gfx::Vec3& c, gfx::Vec3* pHit,
                          const gfx::Vec3& origin, const gfx::Vec3& dir);
// 1 wholly on the plane's positive side (within 0.001), -1 wholly on the
// negative side, 0 across.
int ClassifyBoxPlane(const gfx::Vec3& boxMin, const gfx::Vec3& boxMax, const gfx::Plane& plane);

} // namespace ZAD
