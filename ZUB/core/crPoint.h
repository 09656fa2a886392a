// Integer points and orientations: the measures of the game world.
//
// Positions are three 32-bit integers in world units. A z of 0x7FFFFFFF
// (kNoZ) means "no height": the point is a ground position, and that absence
// survives arithmetic (a sum, difference, product or quotient with a point
// without height has none). Arithmetic wraps like the 32-bit integers it is
// made of; distances and lengths are formed with 64-bit squares and the
// exact integer square root of crAngle.h.
//
// Orientations are axis-angle pairs of 16-bit integers: an axis vector with
// 4096 = 1.0 and the angle in arc minutes (21,600 a turn).
#pragma once

#include <cstdint>

#include "ZUB/core/crDebug.h"

namespace ZUB {

class IPersistStream;

constexpr int32_t kNoZ = 0x7FFFFFFF;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = kNoZ;

    constexpr Point() = default;
    constexpr Point(int32_t nX, int32_t nY, int32_t nZ = kNoZ) : x(nX), y(nY), z(nZ) {}

    bool HasZ() const { return z != kNoZ; }

    bool operator==(const Point& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Point& o) const { return !(*this == o); }

    // Component-wise; z is none when either z is none.
    Point operator+(const Point& o) const;
    Point operator-(const Point& o) const;
    // Adds x and y; adds z only when both are set, so a point without height
    // added to one with a height leaves that height alone.
    Point& operator+=(const Point& o);
    // Each component times / divided by n (truncating toward zero); a none z
    // stays none. Dividing by 0 gives (0, 0, none).
    Point operator*(int32_t n) const;
    Point operator/(int32_t n) const;

    static Point Min(const Point& a, const Point& b);
    static Point Max(const Point& a, const Point& b);

    // Squared distance: 3-D when both heights are set, else 2-D.
    int64_t DistSq(const Point& o) const;
    int64_t Dist2DSq(const Point& o) const;
    int32_t Dist2D(const Point& o) const;

    // Length as a vector: 3-D when z is set, else 2-D.
    int32_t Len() const;
    int32_t Len2D() const;
    // Squared length, x² + y² (+ z² when set), exact in 64 bits.
    uint64_t Len2() const;
    // Scales the vector to length n (3-D when z is set); a zero vector
    // becomes (0, n) with x and z kept. A negative n turns the vector round.
    void SetLen(int32_t n);
};

// Float vector of the 3-D helpers.
struct Vec3F {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Axis (4096 = 1.0) and angle in arc minutes.
struct Orientation {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    int16_t angle = 0;
};

// x, y, z as three int32 values (a none z as 2147483647).
ErrorCategory PersistPoint(IPersistStream* pStream, Point& p);
// Axis x, y, z and the angle as four int16 values.
ErrorCategory PersistOrientation(IPersistStream* pStream, Orientation& o);

} // namespace ZUB
