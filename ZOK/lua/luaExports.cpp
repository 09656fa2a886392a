/*
 * Gives scripts geometric queries on boxes, spheres, lines, circles and cylinders, plus two spline
 * curves. Each script function reads its arguments with GetArgs, reports a failure and answers
 * with a fallback, or else pushes its results and returns how many there are. The 3-D tests and
 * the point splines compute in floats at a hundredth of the stored coordinates and convert points
 * back at the end; the line, circle and cylinder functions work on the stored coordinates. No
 * state is kept between calls. The two tables at the end tie script names to functions, and the
 * registration functions hand them to a Lua state.
 */
#include "ZOK/lua/luaExports.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crGeometry.h"
#include "ZUB/core/crWrap.h"

namespace ZOK {

using ZUB::Box;
using ZUB::kNoZ;
using ZUB::Point;
using ZUB::Vec3F;

namespace {

// ---------------------------------------------------------------------------
// Float vectors

Vec3F operator+(const Vec3F& a, const Vec3F& b) { return Vec3F{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3F operator-(const Vec3F& a, const Vec3F& b) { return Vec3F{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3F operator*(const Vec3F& a, float s) { return Vec3F{a.x * s, a.y * s, a.z * s}; }
float Dot(const Vec3F& a, const Vec3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// World coordinates as stored (a missing height too) times 0.01.
Vec3F Scaled(const Point& p) { return Vec3F{p.x * 0.01f, p.y * 0.01f, p.z * 0.01f}; }
Point FromScaled(const Vec3F& v) { return Point(ScaledToWorld(v.x), ScaledToWorld(v.y), ScaledToWorld(v.z)); }

// The unit vector of v; the zero vector stays zero.
Vec3F Normalize(const Vec3F& v)
{
    const float fLength = std::sqrt(Dot(v, v));
    // Without this exit a zero vector would divide by zero. Callers therefore may get a zero
    // direction back, and the intersection tests have to cope with it.
    if (fLength <= 0.0f)
        return Vec3F{};
    return v * (1.0f / fLength);
}

// 0.5·(2p1 + (p2 − p0)s + (2p0 − 5p1 + 4p2 − p3)s² + (3p1 − p0 − 3p2 + p3)s³).
Vec3F CatmullRom(const Vec3F& p0, const Vec3F& p1, const Vec3F& p2, const Vec3F& p3, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    // The curve runs between the middle points: s = 0 gives p1 and s = 1 gives p2, while p0 and p3
    // only shape the bend.
    return (p1 * 2.0f + (p2 - p0) * s + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * s2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * s3) *
           0.5f;
}

// The cubic Hermite curve from a with tangent ta to b with tangent tb.
Vec3F Hermite(const Vec3F& a, const Vec3F& ta, const Vec3F& b, const Vec3F& tb, float s)
{
    const float s2 = s * s;
    const float s3 = s2 * s;
    // The weights of a and b add up to 1. At s = 0 the result is a and at s = 1 it is b; at s =
    // 0.5 it is half of each plus an eighth of ta minus an eighth of tb.
    return a * (2.0f * s3 - 3.0f * s2 + 1.0f) + b * (3.0f * s2 - 2.0f * s3) + ta * (s3 - 2.0f * s2 + s) +
           tb * (s3 - s2);
}

// One tolerance serves direction components, squared lengths and discriminants alike, all in
// scaled units, so changing it shifts several tests at once.
constexpr float kEpsilon = 0.001f;
constexpr float kHuge = 3.4e38f;

// Slab test over z, y, x: -1 on a miss, else 0 with the entry point (the
// exit point when the origin lies inside).
int IntersectRayBox(const Vec3F& o, const Vec3F& dir, Vec3F& out, const Vec3F& bmin, const Vec3F& bmax)
{
    const float aO[3] = {o.z, o.y, o.x};
    const float aD[3] = {dir.z, dir.y, dir.x};
    const float aMin[3] = {bmin.z, bmin.y, bmin.x};
    const float aMax[3] = {bmax.z, bmax.y, bmax.x};
    float tmin = -kHuge;
    float tmax = kHuge;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces would divide by almost zero. It can only hit if the
        // origin already lies between them, faces included, and then this axis puts no limit on t.
        if (std::fabs(aD[i]) < kEpsilon) {
            if (aO[i] < aMin[i] || aO[i] > aMax[i])
                return -1;
            continue;
        }
        float t1 = (aMin[i] - aO[i]) / aD[i];
        float t2 = (aMax[i] - aO[i]) / aD[i];
        // A negative direction meets the far face first, so the two are put in order before they
        // narrow the interval.
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        // The interval left is where the ray is inside every slab so far. It is a miss when the
        // interval is empty or ends behind the origin.
        if (tmin > tmax || tmax < 0.0f)
            return -1;
    }
    // With direction +x and a box from x = 2 to 5, an origin at 0 gives tmin 2, the entry. An
    // origin at 3 gives tmin -1 and tmax 2, so the exit is used. A zero direction inside the box
    // yields the origin itself.
    out = o + dir * (tmin > 0.0f ? tmin : tmax);
    return 0;
}

// -1 on a miss; 2 when the ray only touches; otherwise the nearer
// non-negative hit, 1 when the origin lies inside and 0 when outside.
int IntersectRaySphere(const Vec3F& dir, Vec3F& out, const Vec3F& o, const Vec3F& centre, float r)
{
    const Vec3F w = o - centre;
    const float a = Dot(dir, dir);
    const float b = 2.0f * Dot(dir, w);
    const float c = Dot(w, w) - r * r;
    // Solves a*t*t + b*t + c = 0 for the distance t along dir. With the centre 5 ahead and radius
    // 2, b is -10, c is 21 and disc is 16, so the roots are 7 and 3 and the hit lies at 3.
    const float disc = b * b - 4.0f * a * c;
    if (disc > kEpsilon) {
        const float root = std::sqrt(disc);
        const float t1 = (root - b) / (2.0f * a);
        const float t2 = (-b - root) / (2.0f * a);
        float t;
        if (t1 > -kEpsilon && t2 > -kEpsilon)
            t = std::min(t1, t2);
        else if (t1 > -kEpsilon)
            t = t1;
        else if (t2 > -kEpsilon)
            t = t2;
        else
            return -1;
        out = o + dir * t;
        // c is the squared distance to the centre minus the squared radius, so an origin on the
        // surface counts as inside too.
        return c < kEpsilon ? 1 : 0;
    }
    // A discriminant near zero means a single root, accepted unless it lies behind the origin. A
    // zero direction also lands here with a = 0, and the last condition turns it into a miss
    // before the division.
    if (disc > -kEpsilon && -b >= -kEpsilon && a != 0.0f) {
        out = o + dir * (-b / (2.0f * a));
        return 2;
    }
    return -1;
}

// 1 origin inside, 0 hit ahead, 2 touching, -1 miss.
int RaySphereTest(const Vec3F& o, const Vec3F& d, const Vec3F& centre, float r)
{
    const Vec3F e = o - centre;
    const float k = Dot(e, e) - r * r;
    if (k < kEpsilon)
        return 1;
    const float B = 2.0f * Dot(d, e);
    const float A = Dot(d, d);
    const float D = B * B - 4.0f * A * k;
    if (D > kEpsilon) {
        // The origin is outside here, so both roots share a sign and B tells which: negative means
        // moving toward the centre. With the centre 5 away and radius 2, a unit direction toward
        // it gives B = -10 and a hit; the opposite direction gives B = 10 and a miss.
        const bool bAhead = A > 0.0f ? (B < kEpsilon || (B > 0.0f && D >= B * B + kEpsilon)) : D <= B * B + kEpsilon;
        return bAhead ? 0 : -1;
    }
    if (D > -kEpsilon && D < kEpsilon && -B >= -kEpsilon)
        return 2;
    return -1;
}

// Bounds included, x and y only, corners in either order.
bool PointInRect2D(const Point& a, const Point& b, const Point& p)
{
    // Callers pass a point already found on the line through a and b, so lying in their rectangle
    // amounts to lying on the segment.
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

using ZUB::WrapAdd;
using ZUB::WrapSub;
// Multiplies as unsigned because signed overflow is undefined. The result keeps the low 32 bits:
// 65536 times 65536 gives 0.
inline int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

Point Flat(const Point& p) { return Point(p.x, p.y, kNoZ); }

int ReportFalse(lua_State* L, const char* szError)
{
    LuaReportError(L, szError);
    return PushBool(L, false);
}

int ReportNothing(lua_State* L, const char* szError)
{
    LuaReportError(L, szError);
    return 0;
}

// A ray test's answer: false on a miss, or for a segment when the hit lies
// farther from the origin o than the segment's end o + d; else true and
// the hit point.
int PushRayHit(lua_State* L, int nResult, bool bSegment, const Vec3F& o, const Vec3F& d, const Vec3F& hit)
{
    // The miss is tested first because hit is not filled then. Lengths are compared squared, which
    // saves the roots: a segment of scaled length 3 gives 9, so a hit at distance 4 gives 16 and
    // is refused.
    if (nResult == -1 || (bSegment && Dot(hit - o, hit - o) > Dot(d, d)))
        return PushBool(L, false);
    lua_pushboolean(L, 1);
    PushPoint(L, FromScaled(hit));
    return 2;
}

// ---------------------------------------------------------------------------
// 3-D tests

int AABBTestAABB(lua_State* L)
{
    Box* b1 = nullptr;
    Box* b2 = nullptr;
    const LuaArgs args = GetArgs(L, b1, b2);
    if (args.error)
        return ReportFalse(L, args.error);
    const Vec3F aMin = Scaled(b1->min), aMax = Scaled(b1->max);
    const Vec3F bMin = Scaled(b2->min), bMax = Scaled(b2->max);
    // Boxes are apart as soon as one axis separates them. The comparisons are strict, so boxes
    // that merely touch count as overlapping.
    const bool bApart = aMin.x > bMax.x || bMin.x > aMax.x || aMin.y > bMax.y || bMin.y > aMax.y || aMin.z > bMax.z ||
                        bMin.z > aMax.z;
    return PushBool(L, !bApart);
}

int AABBTestSphere(lua_State* L)
{
    Box* b = nullptr;
    Point* c = nullptr;
    int r = 0;
    const LuaArgs args = GetArgs(L, b, c, r);
    if (args.error)
        return ReportFalse(L, args.error);
    const Vec3F bMin = Scaled(b->min), bMax = Scaled(b->max), centre = Scaled(*c);
    const float fR = r * 0.01f;
    // Each axis is compared by itself, so the sphere takes part as the cube around it, and
    // touching counts as overlap.
    const bool bApart = bMin.x > centre.x + fR || bMax.x < centre.x - fR || bMin.y > centre.y + fR ||
                        bMax.y < centre.y - fR || bMin.z > centre.z + fR || bMax.z < centre.z - fR;
    return PushBool(L, !bApart);
}

int SphereTestSphere(lua_State* L)
{
    Point* c1 = nullptr;
    Point* c2 = nullptr;
    int r1 = 0, r2 = 0;
    const LuaArgs args = GetArgs(L, c1, r1, c2, r2);
    if (args.error)
        return ReportFalse(L, args.error);
    const Vec3F d = Scaled(*c1) - Scaled(*c2);
    const float fSum = r1 * 0.01f + r2 * 0.01f;
    // Squares are compared to avoid a root, and the tolerance keeps touching spheres in. Radii 100
    // and 200 with centres 300 apart give 9 against 9, which is true.
    return PushBool(L, Dot(d, d) <= fSum * fSum + kEpsilon);
}

// RayIntersectsAABB / SegmentIntersectsAABB: from a toward the second point.
template <bool Segment>
int RayBox(lua_State* L)
{
    Point* a = nullptr;
    Point* b = nullptr;
    Box* box = nullptr;
    const LuaArgs args = GetArgs(L, a, b, box);
    if (args.error)
        return ReportFalse(L, args.error);
    const Vec3F o = Scaled(*a);
    const Vec3F d = Scaled(*b) - o;
    Vec3F hit;
    // PushRayHit takes hit by reference, so it sees the point written while its other arguments
    // were evaluated; taking it by value could copy it too early. The test needs the unit
    // direction, while the unnormalized d carries the segment's length.
    return PushRayHit(L, IntersectRayBox(o, Normalize(d), hit, Scaled(box->min), Scaled(box->max)), Segment, o, d, hit);
}

template <bool Segment>
int RaySphere(lua_State* L)
{
    Point* a = nullptr;
    Point* b = nullptr;
    Point* c = nullptr;
    int r = 0;
    const LuaArgs args = GetArgs(L, a, b, c, r);
    if (args.error)
        return ReportFalse(L, args.error);
    const Vec3F o = Scaled(*a);
    const Vec3F d = Scaled(*b) - o;
    Vec3F hit;
    return PushRayHit(L, IntersectRaySphere(Normalize(d), hit, o, Scaled(*c), r * 0.01f), Segment, o, d, hit);
}

// Unlike the ray functions above, the second argument is a direction rather than a point to aim
// at, and its length need not be 1. The answer is a plain boolean without a hit point.
int TestRaySphere(lua_State* L)
{
    Point* a = nullptr;
    Point* dir = nullptr;
    Point* c = nullptr;
    int r = 0;
    const LuaArgs args = GetArgs(L, a, dir, c, r);
    if (args.error)
        return ReportFalse(L, args.error);
    return PushBool(L, RaySphereTest(Scaled(*a), Scaled(*dir), Scaled(*c), r * 0.01f) != -1);
}

// Scripts pass the curve position as an integer in which 65536 is the whole curve, so 32768 means
// halfway.
constexpr float kSplineUnit = 1.0f / 65536.0f;

int CatmullRomSpline(lua_State* L)
{
    Point *p0 = nullptr, *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
    int s = 0;
    const LuaArgs args = GetArgs(L, p0, p1, p2, p3, s);
    if (args.error)
        return ReportNothing(L, args.error);
    return PushPoint(L, FromScaled(CatmullRom(Scaled(*p0), Scaled(*p1), Scaled(*p2), Scaled(*p3), s * kSplineUnit)));
}

int HermiteSpline(lua_State* L)
{
    // The type of the first argument picks the form: userdata means points, anything else means
    // plain numbers. The remaining arguments must follow the same form or GetArgs reports an
    // error.
    if (lua_isuserdata(L, 1)) {
        Point *a = nullptr, *ta = nullptr, *b = nullptr, *tb = nullptr;
        int s = 0;
        const LuaArgs args = GetArgs(L, a, ta, b, tb, s);
        if (args.error)
            return ReportNothing(L, args.error);
        return PushPoint(L, FromScaled(Hermite(Scaled(*a), Scaled(*ta), Scaled(*b), Scaled(*tb), s * kSplineUnit)));
    }
    // The same curve on plain numbers, in double precision, truncated.
    int a = 0, ta = 0, b = 0, tb = 0, s = 0;
    const LuaArgs args = GetArgs(L, a, ta, b, tb, s);
    if (args.error)
        return ReportNothing(L, args.error);
    const double t = s / 65536.0;
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double v = a * (2.0 * t3 - 3.0 * t2 + 1.0) + b * (3.0 * t2 - 2.0 * t3) + ta * (t3 - 2.0 * t2 + t) +
                     tb * (t3 - t2);
    // With a = 0, b = 100, no tangents and s = 16384, t is 0.25 and the weight of b is 0.15625, so
    // 15.625 is cut to 15.
    return PushNumber(L, TruncToInt32(v));
}

// ---------------------------------------------------------------------------
// 2-D intersections

// IntersectLineWithLine2D, or with Segment IntersectSegmentWithSegment2D:
// the crossing alone when it lies on both segments, else false and it.
template <bool Segment>
int LineLine(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    const LuaArgs args = GetArgs(L, a, b, c, d);
    if (args.error)
        return ReportFalse(L, args.error);
    Point x;
    if (!ZUB::IntersectLineWithLine2D(*a, *b, *c, *d, x))
        return PushBool(L, false);
    x = Flat(x);
    if (!Segment || (PointInRect2D(*a, *b, x) && PointInRect2D(*c, *d, x)))
        return PushPoint(L, x);
    lua_pushboolean(L, 0);
    PushPoint(L, x);
    return 2;
}

int IntersectRayWithSegment2D(lua_State* L)
{
    Point *a = nullptr, *dir = nullptr, *c = nullptr, *d = nullptr;
    const LuaArgs args = GetArgs(L, a, dir, c, d);
    if (args.error)
        return ReportFalse(L, args.error);
    Point x;
    // The crossing is sought on the whole line through a and a + dir; whether it lies ahead of a
    // is settled afterwards.
    if (!ZUB::IntersectLineWithLine2D(*a, *a + *dir, *c, *d, x))
        return PushBool(L, false);
    x = Flat(x);
    // nNum / nDen is the position along the ray in lengths of dir. With a at the origin and dir
    // (10, 0), a crossing at (30, 0) gives 300 / 100 = 3, ahead, and one at (-30, 0) gives -3,
    // behind. The wrapping helpers keep overflow defined.
    const int32_t nNum = WrapAdd(WrapMul(dir->x, WrapSub(x.x, a->x)), WrapMul(dir->y, WrapSub(x.y, a->y)));
    const int32_t nDen = WrapAdd(WrapMul(dir->x, dir->x), WrapMul(dir->y, dir->y));
    // A direction whose squared length wraps to 0 cannot place the crossing
    // on the ray; it counts as behind.
    const bool bAhead = nDen != 0 && static_cast<int64_t>(nNum) / nDen >= 0;
    if (bAhead && PointInRect2D(*c, *d, x))
        return PushPoint(L, x);
    // A crossing that fails the test is still handed over after the false, so a script can tell it
    // from no crossing at all, which gives false alone.
    lua_pushboolean(L, 0);
    PushPoint(L, x);
    return 2;
}

template <bool Segment>
int LineCircle(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *c = nullptr;
    int r = 0;
    const LuaArgs args = GetArgs(L, a, b, c, r);
    if (args.error)
        return ReportNothing(L, args.error);
    Point q1, q2;
    if (!ZUB::IntersectLineWithCircle2D(*a, *b, *c, r, q1, q2))
        return PushBool(L, false);
    q1 = Flat(q1);
    q2 = Flat(q2);
    if (!Segment) {
        PushPoint(L, q1);
        // When both solutions fall on the same point, the script receives it once.
        if (q1 == q2)
            return 1;
        PushPoint(L, q2);
        return 2;
    }
    int nResults = 0;
    if (PointInRect2D(*a, *b, q1))
        nResults += PushPoint(L, q1);
    // Each solution is kept only if it lies on the segment, so the script may get one point, two
    // points or false. The second test stops the same point from being returned twice.
    if (PointInRect2D(*a, *b, q2) && q2 != q1)
        nResults += PushPoint(L, q2);
    return nResults ? nResults : PushBool(L, false);
}

// The foot of p on the line a-b in single precision on the stored
// coordinates; t is the line parameter. A zero-length line gives a, t = 0.
Point ClosestOnLine(const Point& a, const Point& b, const Point& p, bool bClamp, float& t)
{
    // The coordinates become floats before the subtraction, so far-apart points cannot overflow an
    // integer.
    const float ab[3] = {static_cast<float>(b.x) - a.x, static_cast<float>(b.y) - a.y, static_cast<float>(b.z) - a.z};
    const float ap[3] = {static_cast<float>(p.x) - a.x, static_cast<float>(p.y) - a.y, static_cast<float>(p.z) - a.z};
    const float fLen2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    // Projects p on the line: with a = (0, 0, 0), b = (100, 0, 0) and p = (25, 40, 0), t is 2500 /
    // 10000 = 0.25 and the foot is (25, 0, 0).
    t = fLen2 > 0.0f ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / fLen2 : 0.0f;
    // Clamping moves the point to an end but leaves t as computed, so the caller can still see how
    // far outside the segment the foot fell.
    if (bClamp && t < 0.0f)
        return a;
    if (bClamp && t > 1.0f)
        return b;
    // The foot gets a height only if both ends have one. The stored z values have entered t either
    // way.
    const bool bHeight = a.HasZ() && b.HasZ();
    return Point(TruncToInt32(a.x + ab[0] * t), TruncToInt32(a.y + ab[1] * t),
                 bHeight ? TruncToInt32(a.z + ab[2] * t) : kNoZ);
}

template <bool Segment>
int ClosestPt(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *p = nullptr;
    const LuaArgs args = GetArgs(L, a, b, p);
    if (args.error)
        return LuaReportZero(L, args.error);
    float t = 0.0f;
    PushPoint(L, ClosestOnLine(*a, *b, *p, Segment, t));
    if (!Segment)
        return 1;
    // The parameter goes out in 4096ths: t = 0.25 gives 1024. As it is not clamped, t = 1.5 gives
    // 6144 together with the end point b.
    lua_pushnumber(L, TruncToInt32(t * 4096.0f));
    return 2;
}

int DistSegmentToPt2D2(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *p = nullptr;
    const LuaArgs args = GetArgs(L, a, b, p);
    if (args.error)
        return LuaReportZero(L, args.error);
    // The script receives a 32-bit integer, which holds squares of distances up to 46340.
    return PushNumber(L, static_cast<int32_t>(static_cast<uint32_t>(ZUB::DistSegmentToPointSq2D(*a, *b, *p))));
}

int PushTwoPoints(lua_State* L, const Point& p, const Point& q)
{
    lua_pushboolean(L, 1);
    PushPoint(L, p);
    PushPoint(L, q);
    return 3;
}

// Clips a segment against an upright cylinder with base centre c, radius r and height h. The
// answer is false for no crossing, false and true when the segment is wholly inside, or true and
// the two ends of the part inside.
int IntersectSegmentCylinder(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *c = nullptr;
    int r = 0, h = 0;
    const LuaArgs args = GetArgs(L, a, b, c, r, h);
    if (args.error)
        return ReportFalse(L, args.error);
    // Sorting the ends by height lets the steps below assume lo.z <= hi.z. The points of a sloping
    // or vertical segment therefore come back lower end first, whatever order the script used.
    const Point lo = b->z < a->z ? *b : *a;
    const Point hi = b->z < a->z ? *a : *b;
    const int32_t nBottom = c->z;
    const int32_t nTop = WrapAdd(c->z, h);
    if (hi.z < nBottom || lo.z > nTop)
        return PushBool(L, false);
    // A cylinder is convex, so two ends inside put the whole segment inside.
    if (nBottom <= lo.z && hi.z <= nTop && c->Dist2D(lo) < r && c->Dist2D(hi) < r) {
        lua_pushboolean(L, 0);
        lua_pushboolean(L, 1);
        return 2;
    }
    // A vertical segment has no horizontal length, which the general case divides by, so it is
    // clipped by height alone. A segment from z 0 to 500 in a cylinder from 100 to 300 gives
    // points at 100 and 300.
    if (lo.x == hi.x && lo.y == hi.y) {
        if (Point(lo.x, lo.y).Dist2D(Point(c->x, c->y)) > r)
            return PushBool(L, false);
        return PushTwoPoints(L, Point(lo.x, lo.y, std::max(lo.z, nBottom)), Point(hi.x, hi.y, std::min(hi.z, nTop)));
    }
    Point ps, pa;
    double s = 0.0, t = 0.0;
    // A cylinder without height has no axis line to measure against.
    if (!ZUB::ClosestPointsOfLines(lo, hi, *c, Point(c->x, c->y, nTop), ps, pa, s, t) || h == 0)
        return PushBool(L, false);
    // This is the shortest distance from the segment's line to the axis. At r or more the line at
    // best grazes the side, which counts as a miss here.
    const int32_t nDist = static_cast<int32_t>(ZUB::ISqrt64(static_cast<uint64_t>(ps.DistSq(pa))));
    if (nDist >= r)
        return PushBool(L, false);
    // A level segment has dz = 0, which the general case divides by, so the crossings come from
    // the circle instead and take the segment's height.
    if (lo.z == hi.z) {
        Point q1, q2;
        if (!ZUB::IntersectLineWithCircle2D(lo, hi, *c, r, q1, q2))
            return PushBool(L, false);
        const Point first = PointInRect2D(lo, hi, q1) ? q1 : q2;
        Point second = q2;
        // If q2 is off the segment, first is either q1, which is then used for both ends, or q2
        // itself, meaning neither crossing lies on the segment.
        if (!PointInRect2D(lo, hi, q2)) {
            if (Flat(q2) == Flat(first))
                return PushBool(L, false);
            second = first;
        }
        return PushTwoPoints(L, Point(first.x, first.y, lo.z), Point(second.x, second.y, lo.z));
    }
    const double dx = WrapSub(lo.x, hi.x);
    const double dy = WrapSub(lo.y, hi.y);
    const double dz = WrapSub(lo.z, hi.z);
    // Half the chord through the circle, squared: r = 50 and a distance of 30 give 1600, so half
    // the chord is 40. The slope turns that into w, the height the line gains over it; on a 45
    // degree slope w is 40 as well.
    const int32_t nChord2 = WrapSub(WrapMul(r, r), WrapMul(nDist, nDist));
    const double w = std::fabs(std::sqrt(static_cast<double>(nChord2)) * dz / std::sqrt(dx * dx + dy * dy));
    // The part inside is limited by the segment's ends, the two caps and the side wall. With ps.z
    // = 200, w = 40, a segment from 0 to 400 and caps at 180 and 300, it runs from 180 to 240.
    const double z1 = std::max({static_cast<double>(lo.z), static_cast<double>(nBottom), ps.z - w});
    const double z2 = std::min({static_cast<double>(hi.z), static_cast<double>(nTop), ps.z + w});
    // The wrapped chord square can come out negative, and its root is then not a number; the
    // second condition turns that into a miss.
    if (z1 > z2 || std::isnan(w))
        return PushBool(L, false);
    // Walks along the line from ps to a given height. dx, dy and dz are all lo minus hi, so their
    // ratios keep the right sign for both ends.
    const auto end = [&](double z) {
        const double delta = z - ps.z;
        return ps + Point(TruncToInt32(dx / dz * delta), TruncToInt32(dy / dz * delta), TruncToInt32(delta));
    };
    return PushTwoPoints(L, end(z1), end(z2));
}

// The null pair ends the list, so new entries belong above it. Ray and segment names share one
// template, and the flag decides whether hits past the second point are refused.
const luaL_Reg s_aGeometryFunctions[] = {
    {"AABBTestAABB", AABBTestAABB},
    {"AABBTestSphere", AABBTestSphere},
    {"SphereTestSphere", SphereTestSphere},
    {"RayIntersectsAABB", RayBox<false>},
    {"SegmentIntersectsAABB", RayBox<true>},
    {"RayIntersectsSphere", RaySphere<false>},
    {"SegmentIntersectsSphere", RaySphere<true>},
    {"TestRaySphere", TestRaySphere},
    {"CatmullRomSpline", CatmullRomSpline},
    {"HermiteSpline", HermiteSpline},
    {nullptr, nullptr},
};

// ClosestPtPointRay uses the unclamped form, which returns the foot on the endless line and no
// parameter; ClosestPtPointSegment returns both.
const luaL_Reg s_aExportFunctions[] = {
    {"IntersectLineWithLine2D", LineLine<false>},
    {"IntersectSegmentWithSegment2D", LineLine<true>},
    {"IntersectRayWithSegment2D", IntersectRayWithSegment2D},
    {"IntersectLineWithCircle2D", LineCircle<false>},
    {"IntersectSegmentWithCircle2D", LineCircle<true>},
    {"ClosestPtPointSegment", ClosestPt<true>},
    {"ClosestPtPointRay", ClosestPt<false>},
    {"DistSegmentToPt2D2", DistSegmentToPt2D2},
    {"IntersectSegmentCylinder", IntersectSegmentCylinder},
    {nullptr, nullptr},
};

} // namespace

// The script functions are local to this source file, so scripts reach them through the tables
// registered here and in RegisterLuaExports. The two calls share no data and do not depend on each
// other's order.
void RegisterGeometryLua(lua_State* L)
{
    RegisterLuaFunctions(L, nullptr, s_aGeometryFunctions);
}

void RegisterLuaExports(lua_State* L)
{
    RegisterLuaFunctions(L, nullptr, s_aExportFunctions);
}

} // namespace ZOK
