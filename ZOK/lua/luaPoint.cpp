/*
 * Gives Lua scripts integer points and boxes as full userdata. RegisterType builds one table per
 * type, used both as metatable and for method lookup, and files it in the registry; the Check
 * readers and the push functions go through the same key, so registration has to run before the
 * first value is made. A binding reads its arguments, computes in 32-bit integers and pushes the
 * result. Bad arguments take one of two routes: CheckPoint and CheckBox raise a Lua error, while
 * GetArgs hands back an error that the binding reports before returning nothing or a fallback
 * value. A z of kNoZ marks a value without height.
 */
#include "ZOK/lua/luaPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crWrap.h"

namespace ZOK {

using ZUB::Box;
using ZUB::kNoZ;
using ZUB::Point;

namespace {

// One hook for the whole process, not one per Lua state. PointIncZ tests it for null before
// calling, so it may be left unset.
SurfaceHeightFn s_pfnSurfaceHeight = nullptr;

using ZUB::WrapAdd;
using ZUB::WrapSub;
// Signed overflow is undefined in C++, so the work is done in unsigned arithmetic, which wraps
// modulo 2^32, and the bits are then taken back as signed. WrapNeg does the same, so negating
// INT32_MIN gives INT32_MIN again.
inline int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t WrapNeg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// Truncating remainder; INT_MIN % -1 gives 0 instead of trapping.
inline int32_t WrapRem(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) % b); }

// The fallback of the box functions whose arguments cannot be read. Its max lies below its min on
// x and y, so IsValid answers false, and Extent turns the -1 differences into sizes of 0.
const Box kInvalidBox(Point(0, 0, kNoZ), Point(-1, -1, kNoZ));

// Raising-style readers.
Point* CheckPoint(lua_State* L, int nIndex)
{
    // The pointer leads into the userdata's own memory. It stays good while the value is
    // reachable, which an argument on the Lua stack is for the length of the call.
    auto* p = static_cast<Point*>(ToUserdataOfType(L, nIndex, kLuaPointMetatableKey));
    if (!p)
        luaL_argerror(L, nIndex, "'point' expected");
    // Never null here: luaL_argerror leaves the function by a Lua error and does not return, so
    // callers use the result untested.
    return p;
}

Box* CheckBox(lua_State* L, int nIndex)
{
    auto* b = static_cast<Box*>(ToUserdataOfType(L, nIndex, kLuaBoxMetatableKey));
    if (!b)
        luaL_argerror(L, nIndex, "'box' expected");
    return b;
}

// The 0 is the count of results, not a value: a script that assigns the call gets nil.
int ReportPointArgs(lua_State* L, const LuaArgs& args)
{
    LuaReportError(L, args.error);
    return 0;
}

// ---------------------------------------------------------------------------
// Point methods

int PointX(lua_State* L) { return PushNumber(L, CheckPoint(L, 1)->x); }
int PointY(lua_State* L) { return PushNumber(L, CheckPoint(L, 1)->y); }

// A point without height answers nil, so scripts do not meet the kNoZ marker as if it were a
// coordinate.
int PointZ(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    if (!p->HasZ()) {
        lua_pushnil(L);
        return 1;
    }
    return PushNumber(L, p->z);
}

int PointXY(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    lua_pushnumber(L, p->x);
    lua_pushnumber(L, p->y);
    return 2;
}

int PointXYZ(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    lua_pushnumber(L, p->x);
    lua_pushnumber(L, p->y);
    // Two results, not two and a nil. Since PointNew goes by the argument count, point(p:xyz())
    // therefore rebuilds a point without height as one without height.
    if (!p->HasZ())
        return 2;
    lua_pushnumber(L, p->z);
    return 3;
}

int PointIsValidZ(lua_State* L) { return PushBool(L, CheckPoint(L, 1)->HasZ()); }

int PointSetInvalidZ(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushPoint(L, Point(p->x, p->y, kNoZ));
}

// SetX, SetY, SetZ, IncX, IncY: the coordinate replaced or increased.
template <int32_t Point::*Member, bool Increase>
int PointChange(lua_State* L)
{
    Point* p = nullptr;
    int v = 0;
    const LuaArgs args = GetArgs(L, p, v);
    if (args.error)
        return ReportPointArgs(L, args);
    // The change is made to a copy, so the script's own point keeps its coordinates. Setting z on
    // a point without height gives it one, unless the new value is kNoZ itself.
    Point q = *p;
    q.*Member = Increase ? WrapAdd(q.*Member, v) : v;
    return PushPoint(L, q);
}

// Separate from PointChange because a missing height must first be replaced by a real one. With
// the surface at 1200, IncZ(50) on a point without z gives a z of 1250; a point that has a z never
// reaches the hook.
int PointIncZ(lua_State* L)
{
    Point* p = nullptr;
    int d = 0;
    const LuaArgs args = GetArgs(L, p, d);
    if (args.error)
        return ReportPointArgs(L, args);
    int32_t h = p->z;
    // The order of the tests matters: HasZ first, so the hook is consulted only when needed, then
    // the null test before the call. If the hook answers false, the call is reported as an error
    // and returns no result.
    if (!p->HasZ() && (!s_pfnSurfaceHeight || !s_pfnSurfaceHeight(*p, h))) {
        LuaReportError(L, "IncZ: the point has no height and no realm is loaded");
        return 0;
    }
    return PushPoint(L, Point(p->x, p->y, WrapAdd(h, d)));
}

int PointLen(lua_State* L) { return PushNumber(L, CheckPoint(L, 1)->Len()); }
int PointLen2D(lua_State* L) { return PushNumber(L, CheckPoint(L, 1)->Len2D()); }
int PointLen2(lua_State* L) { return PushNumber(L, static_cast<int32_t>(static_cast<uint32_t>(CheckPoint(L, 1)->Len2()))); }

// The sum wraps at 32 bits, so it is a true square length only up to 2147483647. For (50000, 0)
// the product 2500000000 comes out as -1794967296.
int PointLen2D2(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushNumber(L, WrapAdd(WrapMul(p->x, p->x), WrapMul(p->y, p->y)));
}

// The root is taken from the 64-bit squared distance, before anything is cut to 32 bits. Dist2
// returns the low 32 bits of that same square, so for far points it no longer matches the square
// of Dist.
int PointDist(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    const Point* q = CheckPoint(L, 2);
    return PushNumber(L, static_cast<int32_t>(ZUB::ISqrt64(static_cast<uint64_t>(p->DistSq(*q)))));
}

int PointDist2(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    const Point* q = CheckPoint(L, 2);
    return PushNumber(L, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p->DistSq(*q)))));
}

int PointDist2D(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushNumber(L, p->Dist2D(*CheckPoint(L, 2)));
}

int PointDist2D2(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    const Point* q = CheckPoint(L, 2);
    const int32_t dx = WrapSub(p->x, q->x);
    const int32_t dy = WrapSub(p->y, q->y);
    return PushNumber(L, WrapAdd(WrapMul(dx, dx), WrapMul(dy, dy)));
}

// The box is half-open: min belongs to it, max does not. A box (0, 0)-(10, 10) holds (0, 9) but
// not (10, 5). Point and box must agree on having a height; a mix raises an error instead of
// ignoring z.
int PointInBox(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    const Box* b = CheckBox(L, 2);
    if (!p->HasZ() && b->HasZ())
        return luaL_argerror(L, 2, "2D 'box' expected instead of 3D 'box'");
    if (p->HasZ() && !b->HasZ())
        return luaL_argerror(L, 2, "3D 'box' expected instead of 2D 'box'");
    bool bIn = b->min.x <= p->x && p->x < b->max.x && b->min.y <= p->y && p->y < b->max.y;
    if (p->HasZ())
        bIn = bIn && b->min.z <= p->z && p->z < b->max.z;
    return PushBool(L, bIn);
}

// Uses the half-open test of InBox on x and y alone, so heights may differ or be missing. Bad
// arguments are reported and answered with false, where InBox raises.
int PointInRect(lua_State* L)
{
    Point* p = nullptr;
    Box* b = nullptr;
    const LuaArgs args = GetArgs(L, p, b);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushBool(L, false);
    }
    return PushBool(L, b->min.x <= p->x && p->x < b->max.x && b->min.y <= p->y && p->y < b->max.y);
}

int PointAdd(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushPoint(L, *p + *CheckPoint(L, 2));
}

int PointSub(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushPoint(L, *p - *CheckPoint(L, 2));
}

int PointMul(lua_State* L)
{
    const Point* p;
    int32_t n;
    // Lua calls __mul whichever operand carries the metatable, so both p * 3 and 3 * p arrive here
    // with the operands in written order.
    if (lua_isuserdata(L, 1)) {
        p = CheckPoint(L, 1);
        n = LuaCheckInt32(L, 2);
    } else {
        n = LuaCheckInt32(L, 1);
        p = CheckPoint(L, 2);
    }
    return PushPoint(L, *p * n);
}

int PointDiv(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushPoint(L, *p / LuaCheckInt32(L, 2));
}

// The remainder takes the sign of the dividend, as in C and unlike Lua's own % on numbers: a
// coordinate of -7 modulo 3 gives -1, not 2. A divisor of 0 yields (0, 0) without height instead
// of an error.
int PointMod(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    const int32_t n = LuaCheckInt32(L, 2);
    if (n == 0)
        return PushPoint(L, Point(0, 0, kNoZ));
    return PushPoint(L, Point(WrapRem(p->x, n), WrapRem(p->y, n), p->HasZ() ? WrapRem(p->z, n) : kNoZ));
}

int PointUnm(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushPoint(L, Point(WrapNeg(p->x), WrapNeg(p->y), p->HasZ() ? WrapNeg(p->z) : kNoZ));
}

// Lua 5.1 calls __eq only for two userdata sharing the same metamethod, so comparing a point with
// nil or a number through == gives false without coming here.
int PointEq(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushBool(L, *p == *CheckPoint(L, 2));
}

int PointToString(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    // Room for the longest text: three numbers of up to 11 characters with 6 of punctuation make
    // 39, and the terminator 40. The box form needs 80 of its 128.
    char sz[64];
    if (p->HasZ())
        std::snprintf(sz, sizeof sz, "(%d, %d, %d)", p->x, p->y, p->z);
    else
        std::snprintf(sz, sizeof sz, "(%d, %d)", p->x, p->y);
    lua_pushstring(L, sz);
    return 1;
}

// ---------------------------------------------------------------------------
// Point global functions

int PointNew(lua_State* L)
{
    const int32_t x = LuaCheckInt32(L, 1);
    const int32_t y = LuaCheckInt32(L, 2);
    // The count decides, not the value: an explicit nil in third place counts as an argument and
    // is read as a number, while leaving it out makes a point without height.
    const int32_t z = lua_gettop(L) >= 3 ? LuaCheckInt32(L, 3) : kNoZ;
    return PushPoint(L, Point(x, y, z));
}

int IsPoint(lua_State* L) { return PushBool(L, ToUserdataOfType(L, 1, kLuaPointMetatableKey) != nullptr); }

int InvalidPos(lua_State* L)
{
    return PushPoint(L, Point(INT32_MIN, INT32_MIN, INT32_MIN));
}

// Takes the point by value, so that SetLen, which works in place, alters this copy and not the
// script's userdata.
Point WithLen(Point p, int32_t n)
{
    p.SetLen(n);
    return p;
}

int SetLen(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushPoint(L, WithLen(*p, LuaCheckInt32(L, 2)));
}

// Both directions set an absolute length worked out from the current one: a point of length 500
// shortened by 200 is set to 300. Lengthen by -200 comes to the same.
template <bool Longer>
int ChangeLen(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    const int32_t d = LuaCheckInt32(L, 2);
    return PushPoint(L, WithLen(*p, Longer ? WrapAdd(p->Len(), d) : WrapSub(p->Len(), d)));
}

int LimitLen(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    const int32_t n = LuaCheckInt32(L, 2);
    // Comparing squares spares a root. The product is formed in 64 bits, where even the largest n
    // stays within 2^62.
    const uint64_t nLimit = static_cast<uint64_t>(static_cast<int64_t>(n) * n);
    if (p->Len2() <= nLimit) {
        // Returns the argument itself, not a copy: within the limit, the result and the argument
        // are one and the same userdata.
        lua_pushvalue(L, 1);
        return 1;
    }
    return PushPoint(L, WithLen(*p, n));
}

// The scale factors of ScalePoint and ScaleBox in per mille: (v, sx, sy, sz),
// (v, sx, sy), (v, s) or (v, point). False after reporting a bad call.
template <typename T>
bool ReadScale(lua_State* L, T*& pValue, int32_t& sx, int32_t& sy, int32_t& sz)
{
    LuaArgs args{};
    // Only counts of 4 and 3 have their own form. Any other count goes to the last branch, where
    // GetArgs judges it.
    const int nCount = lua_gettop(L);
    if (nCount == 4) {
        args = GetArgs(L, pValue, sx, sy, sz);
    } else if (nCount == 3) {
        args = GetArgs(L, pValue, sx, sy);
        // 1000 per mille leaves z as it is, so the three-argument form scales x and y only.
        sz = 1000;
    } else {
        int s = 0;
        args = GetArgs(L, pValue, s);
        sx = sy = sz = s;
        // The second argument was not readable as a number, so the same arguments are read again
        // as value and point, with the point's coordinates as factors: (500, 1000, 1000) halves x
        // and keeps y and z. If this fails too, its error replaces the first one and is the one
        // reported.
        if (args.error) {
            Point* f = nullptr;
            args = GetArgs(L, pValue, f);
            if (!args.error) {
                sx = f->x;
                sy = f->y;
                sz = f->z;
            }
        }
    }
    if (args.error) {
        LuaReportError(L, args.error);
        return false;
    }
    return true;
}

// Multiplies before dividing, so 300 at 500 per mille is 150000 / 1000 = 150. The product has to
// fit 32 bits: at a factor of 1000 that holds for coordinates up to 2147483 either way. The
// division drops the fraction toward zero.
int ScalePoint(lua_State* L)
{
    Point* p = nullptr;
    int32_t sx = 0, sy = 0, sz = 0;
    if (!ReadScale(L, p, sx, sy, sz))
        return PushPoint(L, Point(-1, -1, -1));
    return PushPoint(L, Point(WrapMul(p->x, sx) / 1000, WrapMul(p->y, sy) / 1000,
                              p->HasZ() ? WrapMul(p->z, sz) / 1000 : kNoZ));
}

int Rotate(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushPoint(L, ZUB::RotateZ(*p, LuaCheckInt32(L, 2)));
}

int RotatePrecise(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    const int32_t a = LuaCheckInt32(L, 2);
    // The angle is in arc minutes, 10800 to the half turn. With 5400 the point (100, 0) becomes
    // (0, 100).
    const long double theta = static_cast<long double>(a) * 3.14159265358979323846264338327950288L / 10800.0L;
    const long double c = cosl(theta);
    const long double s = sinl(theta);
    const long double x = p->x * c - p->y * s;
    const long double y = p->x * s + p->y * c;
    // The fraction is cut off, not rounded, and a coordinate outside the 32-bit range becomes
    // INT32_MIN. The z passes through unchanged, a missing one included.
    return PushPoint(L, Point(TruncToInt32(static_cast<double>(x)), TruncToInt32(static_cast<double>(y)), p->z));
}

// Works in whole degrees. The last argument is the cosine, obtained as the sine of the angle plus
// 90: for 30 degrees the pair is sin 30 = 0.5 and sin 120 = 0.866, which is cos 30.
Point RotateStep(const Point& p, const Point& axis, int32_t nDeg)
{
    return ZUB::RotateAroundAxis(p, axis, ZUB::SinDegF(nDeg), ZUB::SinDegF(WrapAdd(nDeg, 90)));
}

int RotateAxis(lua_State* L)
{
    Point* p = nullptr;
    Point* axis = nullptr;
    int nDeg = 0;
    const LuaArgs args = GetArgs(L, p, axis, nDeg);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushPoint(L, Point(0, 0, 0));
    }
    *p = RotateStep(*p, *axis, nDeg);
    return PushPoint(L, *p);
}

// Three turns in a fixed order, about x, then y, then z, each starting from the result of the one
// before. The axes do not turn along with the point, and turns about different axes do not
// commute, so reordering the steps changes the result.
int RotateXYZ(lua_State* L)
{
    Point* p = nullptr;
    int ax = 0, ay = 0, az = 0;
    const LuaArgs args = GetArgs(L, p, ax, ay, az);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushPoint(L, Point(0, 0, 0));
    }
    *p = RotateStep(*p, Point(1, 0, 0), ax);
    *p = RotateStep(*p, Point(0, 1, 0), ay);
    *p = RotateStep(*p, Point(0, 0, 1), az);
    return PushPoint(L, *p);
}

int CalcOrientation(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    const Point* q = CheckPoint(L, 2);
    // The direction from the first point to the second, in arc minutes. A negative angle is moved
    // up by a full turn: -5400 becomes 16200.
    int32_t a = ZUB::ATan2Int(WrapSub(q->y, p->y), WrapSub(q->x, p->x));
    if (a < 0)
        a += ZUB::kArcMinutesPerTurn;
    // Adding half a degree before the integer division rounds to the nearest degree: (16200 + 30)
    // / 60 = 270. Angles within half a degree below a full turn come out as 360.
    return PushNumber(L, (a + 30) / 60);
}

int GetAngle(lua_State* L)
{
    const Point* p = CheckPoint(L, 1);
    return PushNumber(L, ZUB::AngleBetween(*p, *CheckPoint(L, 2)));
}

// The cross product of the scaled coordinates, as stored (a missing height
// enters as 2147483647).
Point CrossScaled(const Point& p, const Point& q)
{
    // Both factors are divided by 100 and ScaledToWorld multiplies by 100 once, so the result is
    // the plain cross product divided by 100: (1000, 0, 0) and (0, 1000, 0) give a z of 10000, not
    // 1000000. This keeps larger inputs within 32 bits.
    const float px = p.x * 0.01f, py = p.y * 0.01f, pz = p.z * 0.01f;
    const float qx = q.x * 0.01f, qy = q.y * 0.01f, qz = q.z * 0.01f;
    return Point(ScaledToWorld(py * qz - pz * qy), ScaledToWorld(pz * qx - px * qz), ScaledToWorld(px * qy - py * qx));
}

int GetAxisAngle(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    const LuaArgs args = GetArgs(L, p, q);
    if (args.error)
        return ReportPointArgs(L, args);
    // The push order is the order of the results: the axis first, then the angle.
    PushPoint(L, CrossScaled(*p, *q));
    lua_pushnumber(L, ZUB::AngleBetween(*p, *q));
    return 2;
}

int Dot(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    const LuaArgs args = GetArgs(L, p, q);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushNumber(L, 0);
    }
    int32_t n = WrapAdd(WrapMul(p->x, q->x), WrapMul(p->y, q->y));
    // Heights count only when both points have one; otherwise the marker would be multiplied in,
    // so the product falls back to x and y.
    if (p->HasZ() && q->HasZ())
        n = WrapAdd(n, WrapMul(p->z, q->z));
    return PushNumber(L, n);
}

int Cross(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    const LuaArgs args = GetArgs(L, p, q);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushPoint(L, Point(0, 0, 0));
    }
    return PushPoint(L, CrossScaled(*p, *q));
}

// MulDivTrunc, MulDivRound and MulDivAdd: a·b (+ addend) / k with a 64-bit
// product and a truncating 64-bit division, the low 32 bits kept. The forms
// are (point, m, k[, d]), (m, point, k[, d]) and (a, b, k[, d]).
enum class MulDivKind { kTrunc, kRound, kAdd };

template <MulDivKind Kind>
int MulDiv(lua_State* L)
{
    // Stays null in the all-number form, which is how the end of the function tells whether to
    // return a number or a point.
    const Point* p = nullptr;
    int32_t a = 0;
    int32_t m = 0;
    if (lua_isuserdata(L, 1)) {
        p = CheckPoint(L, 1);
        m = LuaCheckInt32(L, 2);
    } else if (lua_isuserdata(L, 2)) {
        m = LuaCheckInt32(L, 1);
        p = CheckPoint(L, 2);
    } else {
        a = LuaCheckInt32(L, 1);
        m = LuaCheckInt32(L, 2);
    }
    const int64_t k = LuaCheckInt32(L, 3);
    int64_t nAddend = 0;
    if (Kind == MulDivKind::kAdd)
        nAddend = LuaCheckInt32(L, 4);
    else if (Kind == MulDivKind::kRound)
        nAddend = k / 2;
    if (k == 0)
        return luaL_error(L, "Division by zero");
    // |c·m| <= 2^62 and the addend is below 2^31, so neither the sum nor
    // its quotient by -1 can overflow.
    const auto apply = [&](int32_t c) {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((static_cast<int64_t>(c) * m + nAddend) / k)));
    };
    if (!p)
        return PushNumber(L, apply(a));
    return PushPoint(L, Point(apply(p->x), apply(p->y), p->HasZ() ? apply(p->z) : kNoZ));
}

// ---------------------------------------------------------------------------
// Box methods

int BoxMin(lua_State* L) { return PushPoint(L, CheckBox(L, 1)->min); }
int BoxMax(lua_State* L) { return PushPoint(L, CheckBox(L, 1)->max); }
int BoxMinX(lua_State* L) { return PushNumber(L, CheckBox(L, 1)->min.x); }
int BoxMinY(lua_State* L) { return PushNumber(L, CheckBox(L, 1)->min.y); }
int BoxMaxX(lua_State* L) { return PushNumber(L, CheckBox(L, 1)->max.x); }
int BoxMaxY(lua_State* L) { return PushNumber(L, CheckBox(L, 1)->max.y); }

int BoxMinZ(lua_State* L)
{
    const Box* b = CheckBox(L, 1);
    if (!b->HasZ()) {
        lua_pushnil(L);
        return 1;
    }
    return PushNumber(L, b->min.z);
}

int BoxMaxZ(lua_State* L)
{
    const Box* b = CheckBox(L, 1);
    if (!b->HasZ()) {
        lua_pushnil(L);
        return 1;
    }
    return PushNumber(L, b->max.z);
}

// Sizes are never negative: an inverted range counts as 0. A span above 2147483647 wraps to a
// negative difference and so reads 0 as well.
inline int32_t Extent(int32_t nMin, int32_t nMax)
{
    const int32_t n = WrapSub(nMax, nMin);
    return n < 0 ? 0 : n;
}

int BoxSizeX(lua_State* L)
{
    const Box* b = CheckBox(L, 1);
    return PushNumber(L, Extent(b->min.x, b->max.x));
}

int BoxSizeY(lua_State* L)
{
    const Box* b = CheckBox(L, 1);
    return PushNumber(L, Extent(b->min.y, b->max.y));
}

int BoxSizeZ(lua_State* L)
{
    const Box* b = CheckBox(L, 1);
    if (!b->HasZ()) {
        lua_pushnil(L);
        return 1;
    }
    return PushNumber(L, Extent(b->min.z, b->max.z));
}

int BoxSize(lua_State* L)
{
    Box* b = nullptr;
    const LuaArgs args = GetArgs(L, b);
    if (args.error)
        return ReportPointArgs(L, args);
    return PushPoint(L, Point(Extent(b->min.x, b->max.x), Extent(b->min.y, b->max.y),
                              b->HasZ() ? Extent(b->min.z, b->max.z) : kNoZ));
}

int BoxIsValidZ(lua_State* L) { return PushBool(L, CheckBox(L, 1)->HasZ()); }

int BoxIsValid(lua_State* L)
{
    const Box* b = CheckBox(L, 1);
    // Equal corners are still valid, although the half-open InBox test finds no point in such a
    // box. The z range is judged only when the box has one.
    const bool bInvalid = b->max.x < b->min.x || b->max.y < b->min.y || (b->HasZ() && b->max.z < b->min.z);
    return PushBool(L, !bInvalid);
}

// The halved sum is cut toward zero: 3 and 8 give 5, and -5 and 0 give -2. The sum itself wraps at
// 32 bits.
int BoxCenter(lua_State* L)
{
    const Box* b = CheckBox(L, 1);
    return PushPoint(L, Point(WrapAdd(b->min.x, b->max.x) / 2, WrapAdd(b->min.y, b->max.y) / 2,
                              b->HasZ() ? WrapAdd(b->min.z, b->max.z) / 2 : kNoZ));
}

int BoxEq(lua_State* L)
{
    const Box* b = CheckBox(L, 1);
    return PushBool(L, *b == *CheckBox(L, 2));
}

int BoxToString(lua_State* L)
{
    const Box* b = CheckBox(L, 1);
    char sz[128];
    if (b->HasZ())
        std::snprintf(sz, sizeof sz, "(%d, %d, %d)-(%d, %d, %d)", b->min.x, b->min.y, b->min.z, b->max.x, b->max.y,
                      b->max.z);
    else
        std::snprintf(sz, sizeof sz, "(%d, %d)-(%d, %d)", b->min.x, b->min.y, b->max.x, b->max.y);
    lua_pushstring(L, sz);
    return 1;
}

// ---------------------------------------------------------------------------
// Box global functions

// The two corners of box and boxdiag: two points, four numbers (no z range)
// or six numbers, chosen by the argument count.
bool ReadCorners(lua_State* L, Point& a, Point& b)
{
    const int nCount = lua_gettop(L);
    LuaArgs args{};
    // Up to two arguments are read as points, three or four as four numbers, five or more as six
    // numbers, so a call with too few numbers fails inside the nearest larger form.
    if (nCount <= 2) {
        Point* p1 = nullptr;
        Point* p2 = nullptr;
        args = GetArgs(L, p1, p2);
        // The pointers are null unless the read succeeded, so they may be followed only after this
        // test. The number forms need none, since their variables start at 0.
        if (!args.error) {
            a = *p1;
            b = *p2;
        }
    } else if (nCount <= 4) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        args = GetArgs(L, x1, y1, x2, y2);
        a = Point(x1, y1, kNoZ);
        b = Point(x2, y2, kNoZ);
    } else {
        int x1 = 0, y1 = 0, z1 = 0, x2 = 0, y2 = 0, z2 = 0;
        args = GetArgs(L, x1, y1, z1, x2, y2, z2);
        a = Point(x1, y1, z1);
        b = Point(x2, y2, z2);
    }
    if (args.error) {
        LuaReportError(L, args.error);
        return false;
    }
    return true;
}

int BoxNew(lua_State* L)
{
    Point a, b;
    if (!ReadCorners(L, a, b))
        return 0;
    return PushBox(L, Box(a, b));
}

int BoxDiag(lua_State* L)
{
    Point a, b;
    if (!ReadCorners(L, a, b))
        return 0;
    // Sorts each axis by itself, so any two opposite corners will do: (5, 1) and (2, 9) give (2,
    // 1)-(5, 9). BoxNew passes its corners on in the order given.
    const Point lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    const Point hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    return PushBox(L, Box(lo, hi));
}

int SizeBox(lua_State* L)
{
    Point* pos = nullptr;
    Point* size = nullptr;
    const LuaArgs args = GetArgs(L, pos, size);
    if (args.error)
        return ReportPointArgs(L, args);
    return PushBox(L, Box(*pos, *pos + *size));
}

int IsBox(lua_State* L) { return PushBool(L, ToUserdataOfType(L, 1, kLuaBoxMetatableKey) != nullptr); }

int AddRects(lua_State* L)
{
    // A copy, because Add works in place and the first argument must keep its value.
    Box b = *CheckBox(L, 1);
    b.Add(*CheckBox(L, 2));
    return PushBox(L, b);
}

int IntersectRects(lua_State* L)
{
    const Box* a = CheckBox(L, 1);
    return PushBox(L, Box::Intersect(*a, *CheckBox(L, 2)));
}

// AddPoint, Offset, Resize and MoveTo: a box and a point, exactly.
enum class BoxPointOp { kAddPoint, kOffset, kResize, kMoveTo };

// The operation is fixed at compile time, one instance for each script name. For a box (10,
// 10)-(30, 40) and the point (5, 5), Offset gives (15, 15)-(35, 45), Resize (10, 10)-(15, 15) and
// MoveTo (5, 5)-(25, 35).
template <BoxPointOp Op>
int BoxWithPoint(lua_State* L)
{
    Box* b = nullptr;
    Point* p = nullptr;
    const LuaArgs args = GetArgs(L, b, p);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushBox(L, kInvalidBox);
    }
    Box r = *b;
    switch (Op) {
    case BoxPointOp::kAddPoint:
        r.AddPoint(*p);
        break;
    case BoxPointOp::kOffset:
        r = Box(b->min + *p, b->max + *p);
        break;
    case BoxPointOp::kResize:
        r = Box(b->min, b->min + *p);
        break;
    case BoxPointOp::kMoveTo:
        r = Box(*p, *p + (b->max - b->min));
        break;
    }
    return PushBox(L, r);
}

int ScaleBox(lua_State* L)
{
    Box* b = nullptr;
    int32_t sx = 0, sy = 0, sz = 0;
    if (!ReadScale(L, b, sx, sy, sz))
        return PushBox(L, kInvalidBox);
    Box r = *b;
    // The min corner stays and the extent is scaled: x from 100 to 300 at 500 per mille gives 100
    // + 200 * 500 / 1000 = 200. An inverted axis has extent 0 and collapses onto min.
    r.max.x = WrapAdd(b->min.x, WrapMul(Extent(b->min.x, b->max.x), sx) / 1000);
    r.max.y = WrapAdd(b->min.y, WrapMul(Extent(b->min.y, b->max.y), sy) / 1000);
    if (b->HasZ()) {
        r.max.z = WrapAdd(b->min.z, WrapMul(Extent(b->min.z, b->max.z), sz) / 1000);
    } else {
        r.min.z = kNoZ;
        r.max.z = kNoZ;
    }
    return PushBox(L, r);
}

// ---------------------------------------------------------------------------
// Tables

const luaL_Reg s_aPointMethods[] = {
    {"x", PointX},
    {"y", PointY},
    {"z", PointZ},
    {"xy", PointXY},
    {"xyz", PointXYZ},
    {"IsValidZ", PointIsValidZ},
    {"SetInvalidZ", PointSetInvalidZ},
    {"SetX", PointChange<&Point::x, false>},
    {"SetY", PointChange<&Point::y, false>},
    {"SetZ", PointChange<&Point::z, false>},
    {"IncX", PointChange<&Point::x, true>},
    {"IncY", PointChange<&Point::y, true>},
    {"IncZ", PointIncZ},
    {"Len", PointLen},
    {"Len2D", PointLen2D},
    {"Len2", PointLen2},
    {"Len2D2", PointLen2D2},
    {"Dist", PointDist},
    {"Dist2", PointDist2},
    {"Dist2D", PointDist2D},
    {"Dist2D2", PointDist2D2},
    {"InBox", PointInBox},
    {"InRect", PointInRect},
    {"__add", PointAdd},
    {"__sub", PointSub},
    {"__mul", PointMul},
    {"__div", PointDiv},
    {"__mod", PointMod},
    {"__unm", PointUnm},
    {"__eq", PointEq},
    {"__tostring", PointToString},
    {nullptr, nullptr},
};

// Installed as plain globals. The null entry ends the list: RegisterType walks it until it meets a
// null name.
const luaL_Reg s_aPointGlobals[] = {
    {"point", PointNew},
    {"IsPoint", IsPoint},
    {"InvalidPos", InvalidPos},
    {"SetLen", SetLen},
    {"Lengthen", ChangeLen<true>},
    {"Shorten", ChangeLen<false>},
    {"LimitLen", LimitLen},
    {"ScalePoint", ScalePoint},
    {"Rotate", Rotate},
    {"RotatePrecise", RotatePrecise},
    {"RotateAxis", RotateAxis},
    {"RotateXYZ", RotateXYZ},
    {"CalcOrientation", CalcOrientation},
    {"GetAngle", GetAngle},
    {"GetAxisAngle", GetAxisAngle},
    {"Dot", Dot},
    {"Cross", Cross},
    {"MulDivTrunc", MulDiv<MulDivKind::kTrunc>},
    {"MulDivRound", MulDiv<MulDivKind::kRound>},
    {"MulDivAdd", MulDiv<MulDivKind::kAdd>},
    {nullptr, nullptr},
};

// Holds no arithmetic metamethods, unlike the point table; moving and resizing boxes is done by
// the globals below.
const luaL_Reg s_aBoxMethods[] = {
    {"min", BoxMin},
    {"max", BoxMax},
    {"minx", BoxMinX},
    {"miny", BoxMinY},
    {"minz", BoxMinZ},
    {"maxx", BoxMaxX},
    {"maxy", BoxMaxY},
    {"maxz", BoxMaxZ},
    {"sizex", BoxSizeX},
    {"sizey", BoxSizeY},
    {"sizez", BoxSizeZ},
    {"size", BoxSize},
    {"IsValidZ", BoxIsValidZ},
    {"IsValid", BoxIsValid},
    {"Center", BoxCenter},
    {"__eq", BoxEq},
    {"__tostring", BoxToString},
    {nullptr, nullptr},
};

const luaL_Reg s_aBoxGlobals[] = {
    {"box", BoxNew},
    {"boxdiag", BoxDiag},
    {"sizebox", SizeBox},
    {"IsBox", IsBox},
    {"AddRects", AddRects},
    {"IntersectRects", IntersectRects},
    {"AddPoint", BoxWithPoint<BoxPointOp::kAddPoint>},
    {"Offset", BoxWithPoint<BoxPointOp::kOffset>},
    {"Resize", BoxWithPoint<BoxPointOp::kResize>},
    {"MoveTo", BoxWithPoint<BoxPointOp::kMoveTo>},
    {"ScaleBox", ScaleBox},
    {nullptr, nullptr},
};

// Leaves the type's table on the stack, so the caller can add to it and must pop it. Globals
// already present under the same names are replaced.
void RegisterType(lua_State* L, int nKey, const luaL_Reg* pMethods, const luaL_Reg* pGlobals)
{
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, nKey);
    lua_pushvalue(L, -1);
    // The table is its own __index, so a method call on a userdata finds its functions in the
    // metatable itself.
    lua_setfield(L, -2, "__index");
    // With a null library name, luaL_register fills the table on top of the stack and leaves it
    // there.
    luaL_register(L, nullptr, pMethods);
    for (const luaL_Reg* pReg = pGlobals; pReg->name; ++pReg) {
        lua_pushcfunction(L, pReg->func);
        lua_setglobal(L, pReg->name);
    }
}

} // namespace

ZUB::Point* PushNewPoint(lua_State* L)
{
    void* pMemory = lua_newuserdata(L, sizeof(Point));
    // No __gc entry is registered, so no destructor ever runs on this memory; Point, and Box
    // below, must not come to own resources.
    auto* p = new (pMemory) Point();
    // Before RegisterPointLua this fetches nil, and setting nil leaves the userdata with no
    // metatable: no methods, and refused by CheckPoint.
    lua_rawgeti(L, LUA_REGISTRYINDEX, kLuaPointMetatableKey);
    lua_setmetatable(L, -2);
    return p;
}

ZUB::Box* PushNewBox(lua_State* L)
{
    void* pMemory = lua_newuserdata(L, sizeof(Box));
    auto* b = new (pMemory) Box();
    lua_rawgeti(L, LUA_REGISTRYINDEX, kLuaBoxMetatableKey);
    lua_setmetatable(L, -2);
    return b;
}

// Returns the result count, so a binding can end in one return statement. The allocation may run
// the collector; a p that lies inside a script's userdata survives it as long as that value is
// still on the stack.
int PushPoint(lua_State* L, const ZUB::Point& p)
{
    *PushNewPoint(L) = p;
    return 1;
}

int PushBox(lua_State* L, const ZUB::Box& b)
{
    *PushNewBox(L) = b;
    return 1;
}

void RegisterPointLua(lua_State* L)
{
    RegisterType(L, kLuaPointMetatableKey, s_aPointMethods, s_aPointGlobals);
    SetConstInt(L, "InvalidZ", kNoZ);
    lua_pop(L, 1);
}

void RegisterBoxLua(lua_State* L)
{
    RegisterType(L, kLuaBoxMetatableKey, s_aBoxMethods, s_aBoxGlobals);
    lua_pop(L, 1);
}

void SetSurfaceHeightFn(SurfaceHeightFn pfn)
{
    s_pfnSurfaceHeight = pfn;
}

int32_t TruncToInt32(double v)
{
    // The bounds are one past the range at each end because the cast drops the fraction:
    // -2147483648.5 still fits. Written as a negated test so that NaN, which fails every
    // comparison, also gives INT32_MIN.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t ScaledToWorld(float v)
{
    // The 0.1 makes up for float rounding that leaves a positive product just under a whole
    // number: 99.99995 would be cut to 99, but 100.09995 gives 100.
    return TruncToInt32(v * 100.0f + 0.1f);
}

} // namespace ZOK
