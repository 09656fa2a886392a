// Object placement in space: the setters with their map and surface
// updates, the queries at a time with their integer formulas, the ground
// under an object, colour and opacity fades, bounds, local-to-world
// transforms and the two ray tests.
#include <algorithm>
#include <cmath>

#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crAngle.h"

namespace ZOK {

namespace {

using ZUB::kNoZ;
using ZUB::Point;

// A move, turn or fade runs over d > 0 ms; a duration of zero or less (from
// a script or a saved game) means the end value at once, so the readers
// below never interpolate over one.
int32_t Clamp(int64_t u, int32_t d) { return static_cast<int32_t>(std::clamp<int64_t>(u, 0, d)); }

// A shown coordinate (world units x 0.01, single precision) back to world
// units for a ground lookup, the product in single precision as before.
// Near the end of the 32-bit range it rounds to 2^31, beyond any int: such
// a point is held at the range's end, where the object is.
int32_t GroundCoordinate(float f)
{
    // The clamp is done in double because 2147483647 has no exact single precision value; the cast
    // then always gets a number an int can hold.
    return static_cast<int32_t>(std::clamp(static_cast<double>(f * 100.0f), -2147483648.0, 2147483647.0));
}

// a + (b - a) x u / d, formed in 64 bits.
int32_t Lerp(int32_t a, int32_t b, int64_t u, int32_t d)
{
    // The division truncates towards zero: from 20 to 10 at u = 1 of d = 4 the step is -10 / 4 =
    // -2, giving 18. The caller must keep d nonzero; a u outside 0..d extrapolates.
    return static_cast<int32_t>((static_cast<int64_t>(b) - a) * u / d + a);
}

Point MotionAxisOf(const ZUB::Orientation& o) { return Point(o.x, o.y, o.z); }

bool SameAxisAngle(const ZUB::Orientation& a, const ZUB::Orientation& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.angle == b.angle;
}

uint8_t Byte(uint32_t n, int i) { return static_cast<uint8_t>(n >> (8 * i)); }

// Only the low eight bits of b are kept, and the other three bytes of n stay: WithByte(0x64112233,
// 3, 50) gives 0x32112233.
uint32_t WithByte(uint32_t n, int i, uint32_t b) { return (n & ~(0xFFu << (8 * i))) | ((b & 0xFF) << (8 * i)); }

} // namespace

// Scales first, then rotates, then moves by origin; nScale is in percent and nDegrees in whole
// degrees, so callers holding arc minutes divide by 60.
Point TransformLocalPoint(int32_t nScale, const Point& p, const Point& origin, int32_t nDegrees, const Point& axis)
{
    Point scaled(static_cast<int32_t>(int64_t{p.x} * nScale / 100), static_cast<int32_t>(int64_t{p.y} * nScale / 100),
                 p.HasZ() ? static_cast<int32_t>(int64_t{p.z} * nScale / 100) : 0);
    // A point without a height is rotated as if at height 0, and the height this produces is
    // discarded again below.
    Point r = ZUB::RotateAroundAxisDeg(scaled, axis, nDegrees);
    if (!p.HasZ())
        r.z = kNoZ;
    return r + origin;
}

// ---------------------------------------------------------------------------
// Queries

bool GameObject::StaysOnGround() const
{
    const Entity* pEntity = GetEntity();
    return pEntity && pEntity->IsStateTerrainDecal(m_nState);
}

// Gives kNoZ only when the object has no realm; a realm without terrain counts as height 0.
int32_t GameObject::GetGroundHeight(const Point& p) const
{
    Realm* pRealm = GetRealm();
    if (!pRealm)
        return kNoZ;
    const Terrain* pTerrain = pRealm->GetTerrain();
    // A walkable object looks at the terrain alone, so it can't be lifted by walkable surfaces,
    // its own included.
    if (GetEnumFlags() & efWalkable)
        return pTerrain ? pTerrain->GetHeightAt(p) : 0;
    int32_t nBase = 0;
    if (pTerrain)
        nBase = (m_nFlags & gofOnWater) ? pTerrain->GetSurfaceHeightAt(p) : pTerrain->GetHeightAt(p);
    // The higher one wins: terrain at 300 under a surface at 450 gives 450, while a surface below
    // the terrain has no effect.
    return std::max(nBase, WalkableSurfaces::GetHeightAt(p, nullptr, (m_nFlags & gofOnWater) != 0));
}

// An attached object is derived from its parent's position at the same t, recursively up to the
// top; its own move fields are not used. Otherwise the running move is interpolated, and a resting
// object gets its stored position with the height filled in.
Point GameObject::GetVisualPos(int32_t t, bool bNoClamp)
{
    const GameObjectEx& ex = *m_pEx;
    if (GameObject* pParent = ex.m_pParent) {
        Point p;
        if (m_nFlags & kGofBoneAttached) {
            p = pParent->GetVisualPos(t, bNoClamp);
        } else {
            const Entity* pEntity = pParent->GetEntity();
            const Point spot = pEntity ? pEntity->GetSpotPos(ex.m_idxAttachSpot) : Point(0, 0, 0);
            const Point origin = pParent->GetVisualPos(t, bNoClamp);
            // The spot is mirrored in the parent's own space before scaling and rotation.
            // Mirroring after the rotation would put it on the wrong side of a turned parent.
            p = TransformLocalPoint(pParent->m_nScale, pParent->MirrorPoint(spot), origin,
                                    pParent->GetVisualAngle(t) / 60, pParent->GetVisualAxis(t));
            if (!p.HasZ())
                p.z = origin.z;
        }
        if (m_nFlags & gofOnGround) {
            const int32_t nGround = GetGroundHeight(p);
            // For an attached object on the ground, the own stored height serves as an offset: 50
            // over ground at 300 gives 350. Without a stored height it lies on the ground itself.
            p.z = (m_Pos.HasZ() && nGround != kNoZ) ? nGround + m_Pos.z : nGround;
        }
        return p;
    }
    const int32_t d = ex.m_timePosDelta;
    if (ex.HasInterpolation() && d > 0) {
        const Point& s = ex.m_ptPrevPos;
        // With bNoClamp the move is carried on past its ends: start 1000, duration 500 and t =
        // 1750 give u = 750, one and a half times the way. Clamped, u would be 500.
        const int64_t u = bNoClamp ? int64_t{t} - ex.m_timePos : Clamp(int64_t{t} - ex.m_timePos, d);
        Point p(Lerp(s.x, m_Pos.x, u, d), Lerp(s.y, m_Pos.y, u, d), kNoZ);
        // When both ends lie on the ground, the height is looked up under the point on the way, so
        // the object follows hills and dips. If either end has a height, both end heights are
        // settled first and the path between them is straight.
        if (!m_Pos.HasZ() && !s.HasZ()) {
            p.z = GetGroundHeight(p);
        } else {
            const int32_t g = m_Pos.HasZ() ? m_Pos.z : GetGroundHeight(m_Pos);
            const int32_t c = s.HasZ() ? s.z : GetGroundHeight(s);
            p.z = (g == kNoZ || c == kNoZ) ? kNoZ : Lerp(c, g, u, d);
        }
        return p;
    }
    Point p = m_Pos;
    // g_InvalidPos marks an object that is not placed, so it is returned unchanged and no ground
    // lookup is made for it.
    if (!p.HasZ() && p != g_InvalidPos) {
        // The ground height of a resting object is cached until SetPos resets it to kNoZ. A lookup
        // that itself gives kNoZ is repeated on the next call.
        if (m_nGroundZ == kNoZ)
            m_nGroundZ = GetGroundHeight(m_Pos);
        p.z = m_nGroundZ;
    }
    return p;
}

// Works in hundredths of world units without rounding to whole units on the way. Only an
// unattached object with a running or finished timed move takes this path; the others convert the
// integer result of GetVisualPos.
ZUB::Vec3F GameObject::GetVisualPosPrecise(int32_t t)
{
    const GameObjectEx& ex = *m_pEx;
    const int32_t d = ex.m_timePosDelta;
    if (!ex.m_pParent && ex.HasInterpolation() && d > 0) {
        const Point& s = ex.m_ptPrevPos;
        // The factor 0.01 is folded into both weights, so e and f add up to 0.01 rather than 1.
        // Halfway from 1000 to 2000 both are 0.005, which gives 15.0.
        const float e = Clamp(int64_t{t} - ex.m_timePos, d) * 0.01f / d;
        const float f = 0.01f - e;
        ZUB::Vec3F v;
        v.x = s.x * f + m_Pos.x * e;
        v.y = s.y * f + m_Pos.y * e;
        if (!m_Pos.HasZ() && !s.HasZ()) {
            v.z = GetGroundHeight(Point(GroundCoordinate(v.x), GroundCoordinate(v.y))) * 0.01f;
        } else {
            const float g = static_cast<float>(m_Pos.HasZ() ? m_Pos.z : GetGroundHeight(m_Pos));
            const float c = static_cast<float>(s.HasZ() ? s.z : GetGroundHeight(s));
            v.z = c * f + g * e;
        }
        return v;
    }
    const Point p = GetVisualPos(t);
    ZUB::Vec3F v;
    v.x = p.x * 0.01f;
    v.y = p.y * 0.01f;
    v.z = p.z * 0.01f;
    return v;
}

// Turns the shorter way round. From 21000 to 600 the difference -20400 becomes 1200, so halfway
// the sum is 21600, which wraps to 0.
int32_t GameObject::GetInterpolatedAngle(int32_t t) const
{
    const GameObjectEx& ex = *m_pEx;
    const int32_t d = ex.m_timeAngleDelta;
    if (!ex.HasInterpolation() || d <= 0)
        return m_Orientation.angle;
    const int64_t u = Clamp(int64_t{t} - ex.m_timeAngle, d);
    const int32_t nStart = ex.m_PrevOrientation.angle;
    int64_t e = (int64_t{m_Orientation.angle} - nStart) % ZUB::kArcMinutesPerTurn;
    if (e < -10800)
        e += ZUB::kArcMinutesPerTurn;
    else if (e > 10800)
        e -= ZUB::kArcMinutesPerTurn;
    // The remainder keeps its sign, so the result may be negative: turning from 600 to 21000 ends
    // at -600, the same direction as 21000.
    return static_cast<int32_t>((u * e / d + nStart) % ZUB::kArcMinutesPerTurn);
}

Point GameObject::GetInterpolatedAxis(int32_t t) const
{
    const GameObjectEx& ex = *m_pEx;
    const int32_t d = ex.m_timeAxisDelta;
    if (!ex.HasInterpolation() || d <= 0)
        return MotionAxisOf(m_Orientation);
    const int64_t u = Clamp(int64_t{t} - ex.m_timeAxis, d);
    // The end axis is passed first and the start axis second, with a weight that grows from 0 at
    // the start to 4096 at the end.
    return ZUB::SlerpAxis(MotionAxisOf(m_Orientation), MotionAxisOf(ex.m_PrevOrientation), static_cast<int32_t>(u * 4096 / d));
}

int32_t GameObject::GetVisualAngle(int32_t t)
{
    // An attached object takes its angle from the cached attach orientation, which must be brought
    // up to t before it is read. With gofLockedOrientation set, the object's own angle is used
    // instead.
    if (GetParent() && !(m_nFlags & gofLockedOrientation)) {
        UpdateAttachOrientation(t, false);
        return m_pEx->m_cachedAttachOrient.angle;
    }
    return GetInterpolatedAngle(t);
}

Point GameObject::GetVisualAxis(int32_t t)
{
    if (GetParent() && !(m_nFlags & gofLockedOrientation)) {
        UpdateAttachOrientation(t, false);
        return MotionAxisOf(m_pEx->m_cachedAttachOrient);
    }
    return GetInterpolatedAxis(t);
}

ZUB::Orientation GameObject::CurrentOrientation() const
{
    // The cached orientation is returned as it was last computed. GetVisualAngle and GetVisualAxis
    // are the ones that refresh it for a given time.
    return GetParent() ? m_pEx->m_cachedAttachOrient : m_Orientation;
}

Point GameObject::GetAxis() const { return MotionAxisOf(CurrentOrientation()); }

int32_t GameObject::GetAngle() const { return CurrentOrientation().angle; }

namespace {

// Gives the milliseconds left, never below zero: start 1000, duration 500 and a current time of
// 1200 give 300. The sum is formed in 64 bits so that a late start can't overflow.
int32_t TimeToEnd(const GameObject* pTop, int32_t nStart, int32_t nDelta)
{
    if (!pTop->GetEx().HasInterpolation() || nDelta <= 0)
        return 0;
    const int64_t nEnd = int64_t{nStart} + nDelta, nNow = pTop->GetTime();
    return nNow >= nEnd ? 0 : static_cast<int32_t>(nEnd - nNow);
}

} // namespace

int32_t GameObject::TimeToPosInterpolationEnd() const
{
    // An attached object is carried by the object at the top of its chain, so that one's move
    // decides the answer, not the fields of this object.
    const GameObject* pTop = const_cast<GameObject*>(this)->GetTopmostAncestor();
    return TimeToEnd(pTop, pTop->m_pEx->m_timePos, pTop->m_pEx->m_timePosDelta);
}

int32_t GameObject::TimeToAngleInterpolationEnd() const
{
    const GameObject* pTop = const_cast<GameObject*>(this)->GetTopmostAncestor();
    return TimeToEnd(pTop, pTop->m_pEx->m_timeAngle, pTop->m_pEx->m_timeAngleDelta);
}

int32_t GameObject::TimeToAxisInterpolationEnd() const
{
    const GameObject* pTop = const_cast<GameObject*>(this)->GetTopmostAncestor();
    return TimeToEnd(pTop, pTop->m_pEx->m_timeAxis, pTop->m_pEx->m_timeAxisDelta);
}

// Unlike the three methods above, this returns the game time at which the last motion ends, not
// the time left. With ends at 1500 and 1800 and a current time of 1600 it gives 1800; with nothing
// pending it gives 0.
int32_t GameObject::TimeToInterpolationEnd() const
{
    const GameObject* pTop = const_cast<GameObject*>(this)->GetTopmostAncestor();
    const GameObjectEx& ex = *pTop->m_pEx;
    if (!ex.HasInterpolation())
        return 0;
    const int64_t nNow = pTop->GetTime();
    int64_t nLatest = 0;
    const int32_t starts[] = {ex.m_timePos, ex.m_timeAngle, ex.m_timeAxis};
    const int32_t deltas[] = {ex.m_timePosDelta, ex.m_timeAngleDelta, ex.m_timeAxisDelta};
    for (int i = 0; i < 3; ++i) {
        const int64_t nEnd = int64_t{starts[i]} + deltas[i];
        if (deltas[i] > 0 && nEnd > nNow && nEnd > nLatest)
            nLatest = nEnd;
    }
    return static_cast<int32_t>(nLatest);
}

Point GameObject::GetVelocityVector() const
{
    const GameObjectEx& ex = *m_pEx;
    const int32_t d = ex.m_timePosDelta;
    if (!ex.HasInterpolation() || d == 0)
        return Point(0, 0, 0);
    const Point& s = ex.m_ptPrevPos;
    int32_t nDz = kNoZ;
    if (m_Pos.HasZ() || s.HasZ()) {
        const int32_t g = GetGroundHeight(m_Pos), c = GetGroundHeight(s);
        if (g != kNoZ && c != kNoZ)
            nDz = g - c;
    }
    // The duration is in milliseconds and the result in units per second: 300 units over 1500 ms
    // give 200. This is the average over the whole move, whatever the current time.
    return Point(static_cast<int32_t>((int64_t{m_Pos.x} - s.x) * 1000 / d),
                 static_cast<int32_t>((int64_t{m_Pos.y} - s.y) * 1000 / d),
                 nDz == kNoZ ? kNoZ : static_cast<int32_t>(int64_t{nDz} * 1000 / d));
}

bool GameObject::IsPosChanged() const
{
    if (m_nFlags & kGofPosChanged)
        return true;
    // A child sits at an offset from its parent, so the parent's turning moves it just as the
    // parent's moving does.
    if (const GameObject* pParent = GetParent())
        return pParent->IsPosChanged() || pParent->IsRotationChanged();
    // A timed move counts as a change for as long as its duration is stored, also after its end
    // time; a later SetPos without duration ends this.
    return m_pEx->HasInterpolation() && m_pEx->m_timePosDelta > 0;
}

bool GameObject::IsRotationChanged() const
{
    const GameObject* p = this;
    for (; p; p = p->GetParent()) {
        if (p->m_nFlags & kGofRotationChanged)
            return true;
        // Stops while p is still the topmost object, so that p is not null when its extension is
        // read after the loop. A flag on any object of the chain is enough; timed turns are looked
        // at only on the topmost one.
        if (!p->GetParent())
            break;
    }
    const GameObjectEx& ex = *p->m_pEx;
    return ex.HasInterpolation() && (ex.m_timeAngleDelta > 0 || ex.m_timeAxisDelta > 0);
}

bool GameObject::IsMirrorTransformChanged() const
{
    const GameObject* p = this;
    for (; p; p = p->GetParent()) {
        if (p->m_nFlags & kGofMirrorChanged)
            return true;
        if (!p->GetParent())
            break;
    }
    const GameObjectEx& ex = *p->m_pEx;
    return ex.HasInterpolation() && (ex.m_timeAngleDelta > 0 || ex.m_timeAxisDelta > 0);
}

namespace {

// The own opacity at t. The fade's progress is never taken before its
// start, so a fade that begins later shows the start value until then.
int OwnOpacity(const GameObjectEx& ex, uint32_t nModifier, int32_t t)
{
    const int32_t d = ex.m_timeOpacityDelta;
    const int o = Byte(nModifier, 3);
    // From the end time on the stored value holds and the start byte is no longer read. A duration
    // of zero or less lands here too, which keeps the division in Lerp from seeing it.
    if (d <= 0 || int64_t{t} >= int64_t{ex.m_timeOpacity} + d)
        return o;
    const int s = Byte(ex.m_StartColor, 3);
    return Lerp(s, o, Clamp(int64_t{t} - ex.m_timeOpacity, d), d);
}

} // namespace

int GameObject::GetVisualOpacity(int32_t t) const
{
    int64_t nResult = OwnOpacity(*m_pEx, m_nColorModifier, t);
    // Opacities are percentages and multiply along the chain: 50 under a parent at 50 shows as 25.
    // Each ancestor adds its own fade at the same t.
    for (const GameObject* p = GetParent(); p; p = p->GetParent())
        nResult = nResult * OwnOpacity(*p->m_pEx, p->m_nColorModifier, t) / 100;
    return static_cast<int>(nResult);
}

// The colour sits in the low three bytes. While a fade runs the top byte of the result is 0xFF,
// otherwise it is 0; callers that store the value must mask it, as SetColorModifier does.
uint32_t GameObject::GetVisualColorModifier(int32_t t) const
{
    const GameObjectEx& ex = *m_pEx;
    const int32_t d = ex.m_timeColorModifierDelta;
    if (d <= 0 || int64_t{t} >= int64_t{ex.m_timeColorModifier} + d)
        return m_nColorModifier & 0xFFFFFF;
    const int64_t u = Clamp(int64_t{t} - ex.m_timeColorModifier, d);
    uint32_t n = 0xFF000000u;
    for (int i = 0; i < 3; ++i)
        n = WithByte(n, i, static_cast<uint32_t>(Lerp(Byte(ex.m_StartColor, i), Byte(m_nColorModifier, i), u, d)));
    return n;
}

// A user radius comes from m_nUserData and goes before the others. Next is the class's radius, and
// when that is below 1 the bounding sphere of the entity's current state. Each is scaled in
// percent: 150 at scale 200 gives 300.
int32_t GameObject::GetRadius() const
{
    if (m_nFlags & gofUserRadius)
        return static_cast<int32_t>(static_cast<uint32_t>(m_nScale) * static_cast<uint32_t>(m_nUserData) / 100);
    int64_t nValue = m_pClass ? m_pClass->m_nRadius : 0;
    if (nValue < 1) {
        nValue = 0;
        if (const Entity* pEntity = GetEntity()) {
            Point center;
            int nRadius = 0;
            pEntity->GetStateBSphere(m_nState, center, nRadius);
            nValue = nRadius;
        }
    }
    return nValue < 0 ? 0 : static_cast<int32_t>(nValue * m_nScale / 100);
}

int32_t GameObject::GetHeight() const
{
    const Entity* pEntity = GetEntity();
    Point center;
    int nRadius = 0;
    if (!pEntity || !pEntity->GetStateBSphere(m_nState, center, nRadius))
        return 0;
    // The height is the top of the state's bounding sphere above the object's origin: a centre at
    // 80 with radius 100 reaches 180, and at scale 50 that gives 90.
    return static_cast<int32_t>((int64_t{center.z} + nRadius) * m_nScale / 100);
}

void GameObject::GetBSphere(Point& center, int32_t& nRadius)
{
    const Point pos = GetVisualPos(GetTime());
    const Entity* pEntity = GetEntity();
    // Without an entity there is no shape to measure, so the result is a sphere of radius 0 at the
    // object's position.
    if (!pEntity) {
        center = pos;
        nRadius = 0;
        return;
    }
    Point local;
    int nLocalRadius = 0;
    pEntity->GetStateBSphere(m_nState, local, nLocalRadius);
    center = TransformLocalPoint(m_nScale, local, pos, m_Orientation.angle / 60, MotionAxisOf(m_Orientation));
    nRadius = static_cast<int32_t>(int64_t{nLocalRadius} * m_nScale / 100);
}

void GameObject::GetBBox(Point& min, Point& max)
{
    const Point pos = GetVisualPos(GetTime());
    const Entity* pEntity = GetEntity();
    if (!pEntity) {
        min = max = pos;
        return;
    }
    pEntity->GetStateBoundingBox(m_nState, min, max);
    // The state's box is only shifted to the object's position; neither scale nor rotation is
    // applied to it here.
    for (Point* p : {&min, &max}) {
        p->x += pos.x;
        p->y += pos.y;
        // A height is added only when both sides have one, since kNoZ is a marker and must not
        // take part in arithmetic.
        if (p->HasZ() && pos.HasZ())
            p->z += pos.z;
    }
}

// Mirrors, scales, rotates and then moves, in that order, using the orientation and position shown
// at the current time. The scale is the world scale, not just the object's own.
Point GameObject::LocalToWorld(const Point& p)
{
    const int32_t nNow = GetTime();
    Point axis;
    int32_t nAngle;
    if (GetParent() && !(m_nFlags & gofLockedOrientation)) {
        UpdateAttachOrientation(nNow, false);
        axis = MotionAxisOf(m_pEx->m_cachedAttachOrient);
        nAngle = m_pEx->m_cachedAttachOrient.angle;
    } else {
        axis = GetInterpolatedAxis(nNow);
        nAngle = GetVisualAngle(nNow);
    }
    const Point m = MirrorPoint(p);
    const int64_t s = GetWorldScale();
    const Point scaled(static_cast<int32_t>(m.x * s / 100), static_cast<int32_t>(m.y * s / 100),
                       m.HasZ() ? static_cast<int32_t>(m.z * s / 100) : 0);
    return ZUB::RotateAroundAxisDeg(scaled, axis, nAngle / 60) + GetVisualPos(nNow);
}

ZUB::Box GameObject::LocalBoxToWorld(const ZUB::Box& box)
{
    Point first;
    int32_t nMinX = INT32_MAX, nMinY = INT32_MAX, nMaxX = INT32_MIN, nMaxY = INT32_MIN;
    for (int i = 0; i < 8; ++i) {
        // The three bits of i select the corner: i = 5 takes the maximum x, minimum y and maximum
        // z. All eight are needed because after a rotation a different corner may be the
        // outermost.
        const Point corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                           (i & 4) ? box.max.z : box.min.z);
        const Point w = LocalToWorld(corner);
        if (i == 0)
            first = w;
        nMinX = std::min(nMinX, w.x);
        nMinY = std::min(nMinY, w.y);
        nMaxX = std::max(nMaxX, w.x);
        nMaxY = std::max(nMaxY, w.y);
    }
    return ZUB::Box(Point(nMinX, nMinY, first.z), Point(nMaxX, nMaxY, first.z));
}

// ---------------------------------------------------------------------------
// Setters

void GameObject::SetPos(const Point& p, int32_t t, int32_t d)
{
    // A negative duration counts as an instant move, so the readers never meet one set from here.
    d = std::max(d, 0);
    Point target = p;
    // A terrain decal follows the ground, so a height given by the caller is dropped.
    if (StaysOnGround())
        target.z = kNoZ;
    // The surfaces must come off while the object still has its old placement; ApplySurfaces puts
    // them back at the end, once every field is updated.
    RemoveSurfaces();
    bool bReset = false;
    if (d > 0) {
        if (!m_pEx->HasInterpolation()) {
            MakeExtension();
            // Move and turn share one interpolation record. When this move starts it, the
            // orientation start is set to the current orientation so that the object doesn't
            // appear to turn.
            m_pEx->m_PrevOrientation = m_Orientation;
        }
        const bool bOnGround = !m_Pos.HasZ();
        // Starting from the position shown at t lets a new move take over from a running one
        // without a jump.
        Point start = GetVisualPos(t);
        // GetVisualPos has filled in a ground height. Putting kNoZ back keeps the start on the
        // ground, so that the readers follow the terrain along the way.
        if (bOnGround)
            start.z = kNoZ;
        m_pEx->m_ptPrevPos = start;
    } else if (m_pEx->HasInterpolation()) {
        // An instant move ends the whole interpolation only if the orientation has nothing left to
        // interpolate. Otherwise the record stays for the turn, and its start position is set to
        // the target so that it shows no movement.
        if (SameAxisAngle(m_pEx->m_PrevOrientation, m_Orientation))
            bReset = true;
        else
            m_pEx->m_ptPrevPos = target;
    }
    // The map is given the target while m_Pos still holds the old position; the field changes only
    // afterwards.
    if (CMap* pMap = GetMap())
        pMap->AddObject(this, target);
    m_Pos = target;
    SetFlags(kGofPosChanged);
    // The cached ground height belongs to the old position; kNoZ makes GetVisualPos look it up
    // again.
    m_nGroundZ = kNoZ;
    if (bReset)
        m_pEx->ResetInterpolation();
    if (m_pEx->HasInterpolation()) {
        m_pEx->m_timePos = t;
        m_pEx->m_timePosDelta = d;
    }
    if (!m_pEx->m_attaches.empty())
        UpdateAttaches(t, target, GetAngle(), MotionAxisOf(m_Orientation));
    ApplySurfaces();
}

void GameObject::SetAngle(int32_t nAngle, int32_t t, int32_t d)
{
    d = std::max(d, 0);
    RemoveSurfaces();
    // The remainder keeps its sign and lies within one turn, which fits 16 bits: 22000 becomes 400
    // and -5400 stays as it is.
    const int16_t a = static_cast<int16_t>(nAngle % ZUB::kArcMinutesPerTurn);
    bool bReset = false;
    if (d > 0) {
        if (!m_pEx->HasInterpolation()) {
            MakeExtension();
            // Position and axis starts are set to their current values, so that a record created
            // for the angle interpolates nothing else.
            m_pEx->m_ptPrevPos = m_Pos;
            m_pEx->m_PrevOrientation.x = m_Orientation.x;
            m_pEx->m_PrevOrientation.y = m_Orientation.y;
            m_pEx->m_PrevOrientation.z = m_Orientation.z;
        }
        // For an attached object GetVisualAngle would give the angle combined with the parent's.
        // The start must be the object's own angle, as the end value a is.
        m_pEx->m_PrevOrientation.angle =
            static_cast<int16_t>(GetParent() ? GetInterpolatedAngle(t) : GetVisualAngle(t));
    } else if (m_pEx->HasInterpolation()) {
        const ZUB::Orientation& s = m_pEx->m_PrevOrientation;
        // The record may go only when position and axis are already at their ends; otherwise it is
        // still in use, and just the angle's start is set level with its end.
        if (m_pEx->m_ptPrevPos == m_Pos && s.x == m_Orientation.x && s.y == m_Orientation.y && s.z == m_Orientation.z)
            bReset = true;
        else
            m_pEx->m_PrevOrientation.angle = a;
    }
    m_Orientation.angle = a;
    SetFlags(kGofRotationChanged | kGofMirrorChanged);
    if (CMap* pMap = GetMap())
        if (pMap->GetObjectMask(this) & efHasBillboard)
            pMap->MarkDirtyPoint(m_Pos);
    if (bReset)
        m_pEx->ResetInterpolation();
    if (m_pEx->HasInterpolation()) {
        m_pEx->m_timeAngle = t;
        m_pEx->m_timeAngleDelta = d;
    }
    // GetAngle and GetAxis read the cached attach orientation of an attached object, so it is
    // recomputed before the children are updated from it.
    if (GetParent())
        UpdateAttachOrientation(GetTime(), true);
    if (!m_pEx->m_attaches.empty())
        UpdateAttaches(t, m_Pos, GetAngle(), GetAxis());
    ApplySurfaces();
}

void GameObject::SetAxis(int32_t x, int32_t y, int32_t z, int32_t t, int32_t d)
{
    d = std::max(d, 0);
    // A terrain decal keeps its axis, so the call has no effect at all on it, not even on its
    // surfaces.
    if (StaysOnGround())
        return;
    RemoveSurfaces();
    Point axis(0, 0, 4096);
    // A zero vector has no direction and would break the inverse square root; it is taken as
    // straight up, as is (0, 0, 4096), which needs no scaling.
    if (!(x == 0 && y == 0 && (z == 0 || z == 4096))) {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
        const float k = ZUB::FastInvSqrt(fx * fx + fy * fy + fz * fz);
        // The stored axis has length 4096 in fixed point: (0, 300, 400) has length 500 and becomes
        // about (0, 2457, 3276). Each component then fits the 16-bit fields.
        axis = Point(static_cast<int32_t>(fx * k * 4096), static_cast<int32_t>(fy * k * 4096),
                     static_cast<int32_t>(fz * k * 4096));
    }
    bool bReset = false;
    if (d > 0) {
        if (!m_pEx->HasInterpolation()) {
            MakeExtension();
            m_pEx->m_ptPrevPos = m_Pos;
            m_pEx->m_PrevOrientation.angle = m_Orientation.angle;
        }
        const Point start = GetVisualAxis(t);
        m_pEx->m_PrevOrientation.x = static_cast<int16_t>(start.x);
        m_pEx->m_PrevOrientation.y = static_cast<int16_t>(start.y);
        m_pEx->m_PrevOrientation.z = static_cast<int16_t>(start.z);
    } else if (m_pEx->HasInterpolation()) {
        // As in the other setters, the record goes only if nothing else uses it, here the position
        // and the angle.
        if (m_pEx->m_ptPrevPos == m_Pos && m_pEx->m_PrevOrientation.angle == m_Orientation.angle) {
            bReset = true;
        } else {
            m_pEx->m_PrevOrientation.x = static_cast<int16_t>(axis.x);
            m_pEx->m_PrevOrientation.y = static_cast<int16_t>(axis.y);
            m_pEx->m_PrevOrientation.z = static_cast<int16_t>(axis.z);
        }
    }
    m_Orientation.x = static_cast<int16_t>(axis.x);
    m_Orientation.y = static_cast<int16_t>(axis.y);
    m_Orientation.z = static_cast<int16_t>(axis.z);
    SetFlags(kGofRotationChanged | kGofMirrorChanged);
    if (bReset)
        m_pEx->ResetInterpolation();
    if (m_pEx->HasInterpolation()) {
        m_pEx->m_timeAxis = t;
        m_pEx->m_timeAxisDelta = d;
    }
    if (!m_pEx->m_attaches.empty())
        UpdateAttaches(t, m_Pos, GetAngle(), GetAxis());
    ApplySurfaces();
}

void GameObject::Rotate(int32_t nDegrees, const Point& axis, int32_t t, int32_t d)
{
    // The orientation is copied before either setter runs, since both change what it is read from.
    const ZUB::Orientation o = CurrentOrientation();
    Point newAxis;
    int32_t nAngle;
    // The angle goes in as whole degrees and is cut to whole degrees again below, so minutes are
    // lost on each call: 5430 enters as 5400.
    ZUB::ComposeRotations(MotionAxisOf(o), o.angle / 60 * 60, axis, nDegrees * 60, newAxis, nAngle);
    SetAxis(newAxis.x, newAxis.y, newAxis.z, t, d);
    SetAngle(static_cast<int32_t>(static_cast<float>(nAngle) * (1.0f / 60.0f)) * 60, t, d);
}

void GameObject::SetScale(int32_t nPercent)
{
    // The scale is kept in 16 bits: -5 becomes 0 and 70000 becomes 65535. Comparing after the
    // clamp lets a repeated out-of-range value return early.
    const uint16_t nScale = static_cast<uint16_t>(std::clamp(nPercent, 0, 0xFFFF));
    if (nScale == m_nScale)
        return;
    RemoveSurfaces();
    SetFlags(kGofScaleChanged);
    m_nScale = nScale;
    if (CMap* pMap = GetMap())
        if (pMap->GetObjectMask(this) & efHasBillboard)
            pMap->MarkDirtyPoint(m_Pos);
    ApplySurfaces();
    UpdateVisibilityDistance();
    // The direct children's visibility distances are recomputed too, after the new scale of this
    // object is in place.
    for (GameObject* pChild : m_pEx->m_attaches)
        pChild->UpdateVisibilityDistance();
}

void GameObject::SetMirrored(bool bMirrored)
{
    if (bMirrored == IsMirrored())
        return;
    // Surfaces are removed before the flag changes, so that they come off in the shape in which
    // they were applied.
    RemoveSurfaces();
    if (bMirrored)
        SetFlags(kGofMirrored);
    else
        ClearFlags(kGofMirrored);
    SetFlags(kGofRotationChanged | kGofMirrorChanged);
    ApplySurfaces();
    if (!m_pEx->m_attaches.empty())
        UpdateAttaches(GetTime(), m_Pos, GetAngle(), GetAxis());
}

// The colour and the opacity fades share one start word; each writes only
// its own bytes of it, so starting one never moves the other's start.
void GameObject::SetColorModifier(uint32_t nRGB, int32_t t, int32_t d)
{
    if (d != 0) {
        MakeExtension();
        // The colour shown at t becomes the start of the new fade. It must be read before the
        // times and the end colour are overwritten, or a running fade would jump.
        const uint32_t nNow = GetVisualColorModifier(t);
        m_pEx->m_StartColor = (nNow & 0xFFFFFF) | (m_pEx->m_StartColor & 0xFF000000u);
        m_pEx->m_timeColorModifier = t;
        m_pEx->m_timeColorModifierDelta = d;
    }
    m_nColorModifier = (m_nColorModifier & 0xFF000000u) | (nRGB & 0xFFFFFF);
}

void GameObject::SetOpacity(int nPercent, int32_t t, int32_t d)
{
    if (d != 0) {
        MakeExtension();
        // Takes the object's own opacity, not GetVisualOpacity: the latter includes the
        // ancestors', which would then be applied a second time when the fade is shown.
        const int nNow = OwnOpacity(*m_pEx, m_nColorModifier, t);
        m_pEx->m_StartColor = WithByte(m_pEx->m_StartColor, 3, static_cast<uint32_t>(nNow));
        m_pEx->m_timeOpacity = t;
        m_pEx->m_timeOpacityDelta = d;
    }
    m_nColorModifier = WithByte(m_nColorModifier, 3, static_cast<uint32_t>(nPercent));
}

// Surfaces and map entry are removed while m_Pos is still the real position. The children leave
// the map too, but the attachment links stay.
void GameObject::DetachFromMap()
{
    RemoveSurfaces();
    if (CMap* pMap = GetMap())
        pMap->RemoveObject(this);
    for (GameObject* pChild : m_pEx->m_attaches)
        pChild->DetachFromMap();
    m_Pos = g_InvalidPos;
    if (HasExtension())
        m_pEx->ResetInterpolation();
}

// The counterpart of DetachFromMap for objects that have no place on the map: surfaces are left
// alone, and the children are handled the same way.
void GameObject::DropUnplaced()
{
    if (CMap* pMap = GetMap())
        pMap->DropUnplaced(this);
    for (GameObject* pChild : m_pEx->m_attaches)
        pChild->DropUnplaced();
    m_Pos = g_InvalidPos;
    if (HasExtension())
        m_pEx->ResetInterpolation();
}

// The renderer needs a position, so p is lent to the object for the call. Afterwards it is at
// g_InvalidPos whatever it was before, so this is only for objects not yet placed.
void GameObject::PrecacheRender(const Point& p)
{
    m_Pos = p;
    if (g_pObjectRenderer)
        g_pObjectRenderer->PrecacheObject(this, !(m_nFlags & gofKeepRenderAnimated), true);
    m_Pos = g_InvalidPos;
}

// ---------------------------------------------------------------------------
// Ray tests

namespace {

constexpr float kFar = 3.4e38f;

float Axis(const ZUB::Vec3F& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

ZUB::Vec3F Along(const ZUB::Vec3F& o, const ZUB::Vec3F& dir, float t)
{
    ZUB::Vec3F r;
    r.x = o.x + dir.x * t;
    r.y = o.y + dir.y * t;
    r.z = o.z + dir.z * t;
    return r;
}

} // namespace

// Narrows the range of t in which the ray lies between both planes of each axis. Returns 0 and the
// point in out on a hit, and -1 on a miss, when out is untouched.
int IntersectRayBox(const ZUB::Vec3F& origin, const ZUB::Vec3F& dir, ZUB::Vec3F& out, const ZUB::Vec3F& min,
                    const ZUB::Vec3F& max)
{
    float tMin = -kFar, tMax = kFar;
    for (int i = 2; i >= 0; --i) {
        const float o = Axis(origin, i), v = Axis(dir, i), lo = Axis(min, i), hi = Axis(max, i);
        // A ray nearly parallel to the two planes can't be divided by v. It stays between them or
        // outside them for its whole length, so checking the origin is enough.
        if (std::fabs(v) < 0.001f) {
            if (o < lo || o > hi)
                return -1;
            continue;
        }
        float t1 = (lo - o) / v, t2 = (hi - o) / v;
        if (t1 > t2)
            std::swap(t1, t2);
        tMin = std::max(tMin, t1);
        tMax = std::min(tMax, t2);
        if (i == 2) {
            tMin = std::clamp(tMin, -kFar, kFar);
            tMax = std::clamp(tMax, -kFar, kFar);
        }
        // An empty range means that the ray passes beside the box; a negative tMax means that the
        // whole box lies behind the origin.
        if (tMin > tMax || tMax < 0)
            return -1;
    }
    // From outside, the entry point is given; from inside, where tMin is not positive, the exit
    // point. A ray along x from 0 with direction 1 meets a box from 2 to 5 at 2, and starting at 3
    // it leaves at 5.
    out = Along(origin, dir, tMin > 0 ? tMin : tMax);
    return 0;
}

// Solves the quadratic for the distance along dir, which need not have unit length but must not be
// zero. Returns 0 for a hit from outside, 1 when the origin is inside or on the sphere, 2 when the
// ray just touches it, and -1 for a miss.
int IntersectRaySphere(const ZUB::Vec3F& origin, const ZUB::Vec3F& dir, ZUB::Vec3F& out, const ZUB::Vec3F& center,
                       float fRadius)
{
    const ZUB::Vec3F w{origin.x - center.x, origin.y - center.y, origin.z - center.z};
    const float a = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
    const float b = 2 * (dir.x * w.x + dir.y * w.y + dir.z * w.z);
    const float c = w.x * w.x + w.y * w.y + w.z * w.z - fRadius * fRadius;
    const float disc = b * b - 4 * a * c;
    if (disc > 0.001f) {
        const float r = std::sqrt(disc);
        const float t1 = (r - b) / (2 * a), t2 = (-b - r) / (2 * a);
        // Picks the nearest crossing not behind the origin. With the centre 5 ahead and radius 2,
        // a = 1, b = -10 and c = 21 give the distances 7 and 3, and 3 is used. The small tolerance
        // keeps an origin lying on the surface.
        float t = kFar;
        if (t1 > -0.001f)
            t = t1;
        if (t2 > -0.001f && t2 < t)
            t = t2;
        if (t == kFar)
            return -1;
        out = Along(origin, dir, t);
        return c < 0.001f ? 1 : 0;
    }
    // A discriminant close to zero counts as a single touching point; the test on b leaves out a
    // point behind the origin.
    if (disc > -0.001f && -b >= -0.001f) {
        out = Along(origin, dir, -b / (2 * a));
        return 2;
    }
    return -1;
}

} // namespace ZOK
