// Object methods that tell the scripts where an object is, where it goes,
// how it is turned and how it stands towards another object or a point.
// Each answers either from the stored values or from the visual ones, the
// values interpolated for the object's clock (GameObject::GetTime, read
// once per call). A bad call is reported and answered with the method's
// fixed failure value.
#include <cstdint>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/objects/luaObjectGeometry.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZUB/core/crAngle.h"

namespace ZOK {

namespace {

using ZUB::kNoZ;
using ZUB::Point;

const Point kZeroPoint(0, 0, 0);
// Failure value of PredictPos and the VectorTo methods: kNoZ in z marks a point without a height.
const Point kNoHeightPoint(0, 0, kNoZ);

int l_GetPos(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushPoint(L, kZeroPoint);
    return PushPoint(L, pObject->GetPos());
}

int l_GetVisualPos(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushPoint(L, kZeroPoint);
    return PushPoint(L, pObject->GetVisualPos(pObject->GetTime()));
}

int l_GetVisualPos2D(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushPoint(L, kZeroPoint);
    Point p = pObject->GetVisualPos(pObject->GetTime());
    p.z = kNoZ;
    return PushPoint(L, p);
}

// With one argument the factor stays 10, so the scale is 1000 and an x of 1.5 becomes 1500; a
// factor of 1 gives 150.
int l_GetVisualPosPrecise(lua_State* L)
{
    GameObject* pObject = nullptr;
    int nFactor = 10;
    // A lone valid object fails both tests and skips the two-argument read. Other calls go to
    // GetArgs, which fills in the factor or supplies the error to report.
    if (lua_gettop(L) != 1 || GetArg(L, 1, pObject) != nullptr)
        if (BadCall(GetArgs(L, pObject, nFactor)))
            return PushPoint(L, kZeroPoint);
    const ZUB::Vec3F v = pObject->GetVisualPosPrecise(pObject->GetTime());
    const float fScale = static_cast<float>(nFactor) * 100.0f;
    return PushPoint(L, Point(TruncToInt32(v.x * fScale), TruncToInt32(v.y * fScale), TruncToInt32(v.z * fScale)));
}

int l_PredictPos(lua_State* L)
{
    GameObject* pObject;
    int nOffset = 0;
    bool bExtrapolate;
    if (BadCall(GetArgs(L, pObject, nOffset, bExtrapolate)))
        return PushPoint(L, kNoHeightPoint);
    // Added as unsigned because signed overflow is undefined; a sum past INT32_MAX wraps instead.
    // At time 5000 an offset of -200 asks for time 4800.
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(pObject->GetTime()) + static_cast<uint32_t>(nOffset));
    return PushPoint(L, pObject->GetVisualPos(t, bExtrapolate));
}

int l_destination(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushPoint(L, kZeroPoint);
    if (const IPath* pPath = pObject->GetPath()) {
        // The next waypoint; the destination once none is left.
        Point p = pPath->GetPoint(0);
        if (p == g_InvalidPos) {
            const Point* pBegin = nullptr;
            const Point* pEnd = nullptr;
            pPath->GetDestinations(pBegin, pEnd);
            // An empty list leaves the two pointers equal, possibly both null, so pBegin is read
            // only when there is an entry; otherwise the path's target answers.
            p = pBegin != pEnd ? *pBegin : pPath->GetTarget();
        }
        return PushPoint(L, p);
    }
    return PushPoint(L, pObject->GetVisualPos(pObject->GetTime()));
}

int l_IsNowMovingOrRotating(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushBool(L, false);
    return PushBool(L, pObject->IsNowMovingOrRotating());
}

// The number methods share one shape: the object alone, a number back, 0
// on a bad call.
template <int32_t (*Read)(GameObject*)>
int NumberOfObject(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, 0);
    return PushNumber(L, Read(pObject));
}

// Readers for NumberOfObject. As template arguments they give each table entry a plain function of
// its own. GetOwnAngle and GetVisualAngle count arc minutes, so dividing by 60 leaves whole
// degrees: 5430 becomes 90.
int32_t AngleDegrees(GameObject* p) { return p->GetAngleDeg(); }
int32_t OwnAngleDegrees(GameObject* p) { return p->GetOwnAngle() / 60; }
int32_t AnglePrecise(GameObject* p) { return p->GetAngle(); }
int32_t VisualAngleDegrees(GameObject* p) { return p->GetVisualAngle(p->GetTime()) / 60; }
int32_t VisualAnglePrecise(GameObject* p) { return p->GetVisualAngle(p->GetTime()); }

int l_GetAxis(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushPoint(L, kZeroPoint);
    return PushPoint(L, pObject->GetAxis());
}

int l_GetVisualAxis(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushPoint(L, kZeroPoint);
    return PushPoint(L, pObject->GetVisualAxis(pObject->GetTime()));
}

// Success returns two values, the up vector and the heading in degrees; a bad call returns the
// zero point without a heading.
int l_GetOrientation(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushPoint(L, kZeroPoint);
    Point up;
    int32_t nHeading;
    SplitOrientation(pObject->GetAxis(), pObject->GetAngle(), up, nHeading);
    PushPoint(L, up);
    lua_pushinteger(L, nHeading);
    return 2;
}

int l_GetFaceDir(lua_State* L)
{
    GameObject* pObject;
    int nLength;
    if (BadCall(GetArgs(L, pObject, nLength)))
        return PushPoint(L, kZeroPoint);
    // The angle is cut to whole degrees before the turn, so 5430 arc minutes turn the vector by 90
    // degrees.
    Point v = ZUB::RotateZ(Point(nLength, 0, 0), pObject->GetVisualAngle(pObject->GetTime()) / 60);
    v.z = 0;
    return PushPoint(L, v);
}

int l_GetWorldScale(lua_State* L)
{
    GameObject* pObject;
    if (BadCall(GetArgs(L, pObject)))
        return PushNumber(L, -1);
    return PushNumber(L, pObject->GetWorldScale());
}

// The other object's visual position minus this one's, both at the other
// object's clock.
int VectorTo(lua_State* L, bool b2D)
{
    GameObject* pObject;
    GameObject* pOther;
    if (BadCall(GetArgs(L, pObject, pOther)))
        return PushPoint(L, kNoHeightPoint);
    const int32_t t = pOther->GetTime();
    Point v = pOther->GetVisualPos(t) - pObject->GetVisualPos(t);
    if (b2D)
        v.z = kNoZ;
    return PushPoint(L, v);
}

int l_VectorTo(lua_State* L) { return VectorTo(L, false); }
int l_VectorTo2D(lua_State* L) { return VectorTo(L, true); }

// Answers the turn that would face the object to the point, from -179 to 180 degrees. The position
// is the visual one, but the angle is not.
int l_AngleToPoint(lua_State* L)
{
    GameObject* pObject;
    Point* pTarget;
    if (BadCall(GetArgs(L, pObject, pTarget)))
        return PushNumber(L, 0);
    const Point p = pObject->GetVisualPos(pObject->GetTime());
    return PushNumber(L, TurnDegrees(HeadingDegreesTo(p, *pTarget), pObject->GetAngleDeg()));
}

int l_AngleToObject(lua_State* L)
{
    GameObject* pObject;
    GameObject* pOther;
    if (BadCall(GetArgs(L, pObject, pOther)))
        return PushNumber(L, 0);
    // Both positions are taken at this object's clock, whereas VectorTo uses the other object's.
    const int32_t t = pObject->GetTime();
    const Point p = pObject->GetVisualPos(t);
    return PushNumber(L, TurnDegrees(HeadingDegreesTo(p, pOther->GetVisualPos(t)), pObject->GetAngleDeg()));
}

int l_GetVisualDist(lua_State* L) { return PushObjectDistance(L, false, true); }
int l_GetVisualDist2D(lua_State* L) { return PushObjectDistance(L, true, true); }

const luaL_Reg s_aObjectPositionMethods[] = {
    {"GetPos", l_GetPos},
    {"GetVisualPos", l_GetVisualPos},
    {"GetVisualPos2D", l_GetVisualPos2D},
    {"GetVisualPosPrecise", l_GetVisualPosPrecise},
    {"PredictPos", l_PredictPos},
    {"destination", l_destination},
    {"IsNowMovingOrRotating", l_IsNowMovingOrRotating},
    {"GetAngle", NumberOfObject<AngleDegrees>},
    {"GetAngleLocal", NumberOfObject<OwnAngleDegrees>},
    {"GetAnglePrecise", NumberOfObject<AnglePrecise>},
    {"GetVisualAngle", NumberOfObject<VisualAngleDegrees>},
    {"GetVisualAnglePrecise", NumberOfObject<VisualAnglePrecise>},
    {"GetAxis", l_GetAxis},
    {"GetVisualAxis", l_GetVisualAxis},
    {"GetOrientation", l_GetOrientation},
    {"GetFaceDir", l_GetFaceDir},
    {"GetWorldScale", l_GetWorldScale},
    {"VectorTo", l_VectorTo},
    {"VectorTo2D", l_VectorTo2D},
    {"AngleToPoint", l_AngleToPoint},
    {"AngleToObject", l_AngleToObject},
    {"GetVisualDist", l_GetVisualDist},
    {"GetVisualDist2D", l_GetVisualDist2D},
    {nullptr, nullptr},
};

} // namespace

// A const at namespace scope has internal linkage by default in C++; this extern declaration makes
// the definition below visible to other source files.
extern const LuaObjectFunctions g_LuaObjectPosition;
const LuaObjectFunctions g_LuaObjectPosition = {nullptr, s_aObjectPositionMethods};

// ---------------------------------------------------------------------------
// Geometry shared with the motion and placement methods

int PushObjectDistance(lua_State* L, bool b2D, bool bVisual)
{
    const auto measure = [b2D](const Point& a, const Point& b) -> int64_t {
        return b2D ? a.Dist2D(b) : static_cast<int64_t>(ZUB::ISqrt64(static_cast<uint64_t>(a.DistSq(b))));
    };
    GameObject* pObject;
    // A table as argument 2 is read as an object and anything else as a point, so a wrong value
    // there is reported as a bad point.
    if (lua_istable(L, 2)) {
        GameObject* pOther;
        if (BadCall(GetArgs(L, pObject, pOther)))
            return PushNumber(L, 0);
        // Both at the first object's clock.
        const int32_t t = bVisual ? pObject->GetTime() : 0;
        const Point a = bVisual ? pObject->GetVisualPos(t) : pObject->GetPos();
        const Point b = bVisual ? pOther->GetVisualPos(t) : pOther->GetPos();
        // Measured edge to edge: both radii come off, and an overlap answers 0. Centers 500 apart
        // with radii 200 and 400 give -100, hence 0. The point form below takes off no radius.
        const int64_t nDist = measure(a, b) - pObject->GetRadius() - pOther->GetRadius();
        return PushNumber(L, nDist < 0 ? 0 : static_cast<int32_t>(nDist));
    }
    Point* pPoint;
    if (BadCall(GetArgs(L, pObject, pPoint)))
        return PushNumber(L, 0);
    const Point a = bVisual ? pObject->GetVisualPos(pObject->GetTime()) : pObject->GetPos();
    return PushNumber(L, static_cast<int32_t>(measure(a, *pPoint)));
}

// Answers in whole degrees, rounded to the nearest. A direction just short of a full turn, such as
// 21590 arc minutes, comes out as 360 and not 0; TurnDegrees treats the two alike.
int32_t HeadingDegreesTo(const Point& from, const Point& to)
{
    // The difference in 64 bits, halved until it fits the arc tangent's
    // 32-bit arguments (an object outside the map stands at INT_MIN).
    int64_t dx = int64_t{to.x} - from.x, dy = int64_t{to.y} - from.y;
    // Both are halved together so that their ratio, and with it the heading, holds: 3000000000 and
    // 1000000000 become 1500000000 and 500000000.
    while (dx > INT32_MAX || dx < -INT32_MAX || dy > INT32_MAX || dy < -INT32_MAX) {
        dx /= 2;
        dy /= 2;
    }
    int32_t d = ZUB::ATan2Int(static_cast<int32_t>(dy), static_cast<int32_t>(dx));
    if (d < 0)
        d += ZUB::kArcMinutesPerTurn;
    return (d + 30) / 60;
}

// A C++ remainder keeps the sign of the difference, hence the added 360 and the second remainder.
// Heading 10 with own angle 350 gives -340, then 20; heading 350 with own angle 10 gives 340, then
// -20. Exactly opposite is 180, never -180.
int32_t TurnDegrees(int32_t nHeading, int32_t nOwn)
{
    int32_t r = ((nHeading - nOwn) % 360 + 360) % 360;
    return r > 180 ? r - 360 : r;
}

// Turns the x and z axes, drawn 4096 long, by the angle about the given axis. The turned z axis is
// the up vector; the x and y of the turned x axis give the heading.
void SplitOrientation(const Point& axis, int32_t nAngle, Point& up, int32_t& nHeading)
{
    const int32_t a = nAngle / 60;
    const float s = ZUB::SinDegF(a), c = ZUB::SinDegF(a + 90);
    const Point forward = ZUB::RotateAroundAxis(Point(4096, 0, 0), axis, s, c);
    up = ZUB::RotateAroundAxis(Point(0, 0, 4096), axis, s, c);
    int32_t d = ZUB::ATan2Int(forward.y, forward.x);
    if (d < 0)
        d += ZUB::kArcMinutesPerTurn;
    nHeading = (d + 30) / 60;
}

// Finds one axis and angle that lay the z axis along dir, with a turn of nDegrees about z
// included. A half turn about the vector midway between z and dir swaps the two, so the result is
// a turn about z composed with that half turn.
void OrientationFromDirection(const Point& dir, int32_t nDegrees, Point& axis, int32_t& nAngle)
{
    // Scaled by 1024 in 64 bits; a direction too long for that is shortened
    // first (its direction stays).
    int64_t x = dir.x, y = dir.y, z = dir.z == kNoZ ? 0 : dir.z;
    while (x > (1 << 21) || x < -(1 << 21) || y > (1 << 21) || y < -(1 << 21) || z > (1 << 21) || z < -(1 << 21)) {
        x /= 2;
        y /= 2;
        z /= 2;
    }
    Point v(static_cast<int32_t>(x * 1024), static_cast<int32_t>(y * 1024),
            dir.z == kNoZ ? kNoZ : static_cast<int32_t>(z * 1024));
    v.SetLen(4096);
    Point h = (Point(0, 0, 4096) + v) / 2;
    // For a dir straight down the two vectors cancel and leave no midway vector. A half turn about
    // any horizontal axis takes up to down; y is used.
    if (h.Len() == 0)
        h = Point(0, 4096, 0);
    int32_t nComposed;
    // The extra 10800 arc minutes, a half turn, offset the half turn about h. With dir straight up
    // h is z as well: 30 degrees give 1800 + 10800, and 10800 more make a full turn plus 1800.
    const int32_t nFirst = static_cast<int32_t>(static_cast<uint32_t>(DegreesToArcMinutes(nDegrees)) + 10800u);
    ZUB::ComposeRotations(Point(0, 0, 4096), nFirst, h, 10800, axis, nComposed);
    // Cut to whole degrees and turned back into arc minutes: 5430 becomes 90, then 5400.
    // SplitOrientation works in whole degrees too.
    nAngle = static_cast<int32_t>(static_cast<float>(nComposed) * 0.016666668f) * 60;
}

} // namespace ZOK
