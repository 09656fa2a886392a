// Vector and matrix helpers of the render layer. Vectors are rows: a point
// p is transformed as p' = p x M, rows 0-2 of an affine matrix hold the
// transformed axes and row 3 the translation. Projections map depth to
// [0, 1] (left-handed, the camera looks along +z).
#pragma once

#include <cstdint>

namespace gfx {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    Vec3() = default;
    constexpr Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    bool operator==(const Vec3&) const = default;
};

struct Vec4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    Vec4() = default;
    constexpr Vec4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    bool operator==(const Vec4&) const = default;
};

// A plane a x + b y + c z + d = 0.
struct Plane {
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};

struct Mat4 {
    float m[4][4] = {};
    static Mat4 Identity();
    bool operator==(const Mat4&) const = default;
};

float Dot(const Vec3& a, const Vec3& b);
Vec3 Cross(const Vec3& a, const Vec3& b);
float Length(const Vec3& v);
// A zero vector stays zero.
Vec3 Normalize(const Vec3& v);

// a then b: p x (a x b).
Mat4 Multiply(const Mat4& a, const Mat4& b);
Mat4 Transpose(const Mat4& m);
// False (and out untouched) for a singular matrix; pDeterminant receives
// the determinant when given.
bool Inverse(const Mat4& m, Mat4& out, float* pDeterminant = nullptr);
Mat4 Scaling(float sx, float sy, float sz);
Mat4 Translation(float x, float y, float z);
// Rotations by an angle in radians, clockwise when looking along the axis
// towards the origin.
Mat4 RotationX(float fAngle);
Mat4 RotationY(float fAngle);
Mat4 RotationZ(float fAngle);
// The axis is normalised first.
Mat4 RotationAxis(const Vec3& axis, float fAngle);
// Field of view in y (radians), aspect = width / height.
Mat4 PerspectiveFovLH(float fFovY, float fAspect, float fNear, float fFar);
Mat4 LookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);

// (v, 1) x M divided by its w.
Vec3 TransformCoord(const Vec3& v, const Mat4& m);
// (v, 0) x M.
Vec3 TransformNormal(const Vec3& v, const Mat4& m);
Vec4 Transform(const Vec4& v, const Mat4& m);

// The plane as a row (a, b, c, d) times the matrix (pass the inverse
// transpose of a point transform to move the plane with the points).
Plane PlaneTransform(const Plane& p, const Mat4& m);
// The plane through three points, with a unit normal (p2 - p1) x (p3 - p1).
Plane PlaneFromPoints(const Vec3& p1, const Vec3& p2, const Vec3& p3);
// Where the line through p1 and p2 meets the plane; false when parallel.
bool PlaneIntersectLine(const Plane& p, const Vec3& p1, const Vec3& p2, Vec3& out);
float PlaneDotCoord(const Plane& p, const Vec3& v);

// Catmull-Rom spline between v1 and v2 at s in [0, 1].
Vec3 CatmullRom(const Vec3& v0, const Vec3& v1, const Vec3& v2, const Vec3& v3, float s);
// Hermite spline from p1 (tangent t1) to p2 (tangent t2) at s in [0, 1].
Vec3 Hermite(const Vec3& p1, const Vec3& t1, const Vec3& p2, const Vec3& t2, float s);

} // namespace gfx
