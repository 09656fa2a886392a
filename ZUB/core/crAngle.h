// The integer numeric core: sine tables, angles, roots and rotations.
//
// Angles come in three forms: whole degrees (the sine tables), arc minutes
// (21,600 a turn; object angles and the arc-tangent) and radians (the
// double-precision arc functions). Directions and sines are integers scaled
// so that 4096 is 1.0. The rounding of every function here is part of its
// contract: objects, paths and saved games store the results, so the tables
// are fixed data and the float paths follow one exact sequence of steps.
#pragma once

#include <cstdint>

#include "ZUB/core/crPoint.h"

namespace ZUB {

constexpr int32_t kArcMinutesPerTurn = 21600;

// Rows 0..90 of the integer table: (round(4096 sin d), floor(sqrt(4096² - s²))).
struct SinCosRow {
    int16_t s;
    int16_t c;
};
extern const SinCosRow g_SinCosTable[91];
extern const float g_SinTableF[91];
// round(atan(i / 128)) in arc minutes, i = 0..129.
extern const uint16_t g_ATanTable[130];
// floor(16 sqrt(i)), the seeds of ISqrt.
extern const uint8_t g_SqrtSeedTable[256];

// Whole degrees (any value) to 4096-scaled sine and cosine from both table
// columns. CosDeg is SinDeg(a + 90), so it can differ from the cosine of
// SinCosDeg by a few units.
void SinCosDeg(int32_t nDeg, int32_t& nSin, int32_t& nCos);
int32_t SinDeg(int32_t nDeg);
int32_t CosDeg(int32_t nDeg);
float SinDegF(int32_t nDeg);
float CosDegF(int32_t nDeg);
// 4096-scaled sine to whole degrees -90..90 (the nearest table row).
int32_t ASinDeg(int32_t nSin);
// Arc minutes -10800..10800 of the direction (x, y); first argument y.
int32_t ATan2Int(int32_t y, int32_t x);
// Tangent ratio 0..4096 (1/4096 units) to arc minutes 0..2700.
int32_t ATanRatio(uint32_t nRatio);
// floor(sqrt(x)) for every 32-bit x.
uint32_t ISqrt(uint32_t x);
// Exact below 2^32; above, the low bits shifted out are lost.
uint64_t ISqrt64(uint64_t x);
// x limited to the int32 range.
inline int32_t ClampToInt32(int64_t x)
{
    return x > INT32_MAX ? INT32_MAX : (x < INT32_MIN ? INT32_MIN : static_cast<int32_t>(x));
}

// Double-precision arc functions by fixed series (radians).
double ATan(double x);
double ATan2(double y, double x);
double ASin(double x);
double ACos(double x);
// Approximate 1 / sqrt(x): one Newton step from the bit-trick seed.
float FastInvSqrt(float x);
// Whole degrees 0..180 between two vectors (2-D when both lack height);
// 0 for a zero-length vector.
int32_t AngleBetween(const Point& u, const Point& v);

// Rotation about the vertical axis by whole degrees; z kept.
Point RotateZ(const Point& p, int32_t nDeg);
// Right-handed rotation about an integer axis by the angle with sine s and
// cosine c. A tilted axis uses z as a number, so p must have a height then.
Point RotateAroundAxis(const Point& p, const Point& axis, float s, float c);
Point RotateAroundAxisArcMin(const Point& p, const Point& axis, int32_t nArcMin);
Point RotateAroundAxisDeg(const Point& p, const Point& axis, int32_t nDeg);

// Rotation 1 followed by rotation 2, as an axis of length 4096 pointing up
// (or lying flat) and an angle in arc minutes. The identity comes out as
// (0, 0, 4096) and 0.
void ComposeRotations(const Point& axis1, int32_t nAngle1, const Point& axis2, int32_t nAngle2,
                      Point& axisOut, int32_t& nAngleOut);
void ComposeRotationsDeg(const Point& axis1, int32_t nDeg1, const Point& axis2, int32_t nDeg2,
                         Point& axisOut, int32_t& nDegOut);
// The orientation of B followed by A.
Orientation ComposeOrientations(const Orientation& a, const Orientation& b);
// Spherical interpolation of two 4096-scaled directions; t in 1/4096:
// t = 0 gives b, t = 4096 gives a.
Point SlerpAxis(const Point& a, const Point& b, int32_t t);
// The direction of v as an integer vector of length 4096.
Point NormalizeToAxis(const Vec3F& v);

} // namespace ZUB
