/*
 * Gathers what blocks a moving circle on the ground plan and tests moves against it. Collision
 * faces cut to a height band over the terrain, steep or flooded ground and objects of a chosen
 * class become triangles and circles in tenths of a world unit. The sweep functions then pull a
 * move's end point t back in place and report the last contact found, with a direction along the
 * obstacle. A separate collector works in world units and sums the directions away from touched
 * spheres and faces into one horizontal normal. An ObstacleSet has to be filled before it is
 * swept.
 */
#include "ZOK/world/geCollision.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMapArea.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crGeometry.h"

namespace ZOK {

namespace {

using ZUB::Point;
using ZUB::Vec3F;

// Distance from a face's plane, in world units, beyond which AddFurtherKind lets the face block
// the way.
LuaInt s_BridgeHeightTreshold("const.BridgeHeightTreshold", 100);

// Limits the halving in Slice, so one source triangle yields at most 2^6 = 64 pieces before
// clipping.
constexpr int kMaxSliceDepth = 6;
constexpr float kMaxSliceEdge = 150.0f;

Vec2 Sub(const Vec2& a, const Vec2& b) { return Vec2{a.x - b.x, a.y - b.y}; }
Vec2 Add(const Vec2& a, const Vec2& b) { return Vec2{a.x + b.x, a.y + b.y}; }
Vec2 Scale(const Vec2& a, float f) { return Vec2{a.x * f, a.y * f}; }
float Dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
float Cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }
float Len(const Vec2& a) { return std::sqrt(Dot(a, a)); }
float Dist(const Vec2& a, const Vec2& b) { return Len(Sub(a, b)); }
// Turns a by a quarter: (1, 0) becomes (0, -1). The length stays the same, which ContactEdge
// relies on when it scales the result to r.
Vec2 Perp(const Vec2& a) { return Vec2{a.y, -a.x}; }

Vec3F Sub3(const Vec3F& a, const Vec3F& b) { return Vec3F{a.x - b.x, a.y - b.y, a.z - b.z}; }
float Len3(const Vec3F& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// A point without z gets height 0 here, not the terrain height; callers that need the ground must
// look it up themselves.
Vec3F ToVec3(const Point& p) { return Vec3F{float(p.x), float(p.y), float(p.HasZ() ? p.z : 0)}; }

// Moves t back toward s in steps of 10 while it stays too near (bTooNear);
// with 10 units or less left it becomes s.
template <typename TooNear>
void StepBack(const Vec2& s, Vec2& t, TooNear bTooNear, bool bStrictRemainder)
{
    while (bTooNear(t)) {
        const float fLeft = Dist(t, s);
        // The strict form still takes a step when exactly 10 are left, which lands on s. A
        // distance of 0 ends here in both forms, before it could become the divisor below.
        if (bStrictRemainder ? fLeft < 10.0f : fLeft <= 10.0f) {
            t = s;
            return;
        }
        t = Add(t, Scale(Sub(s, t), 10.0f / fLeft));
    }
}

// A slice corner: world x, y and the height over the ground.
struct SliceCorner {
    float x, y, h;
};

// Drops the height and converts to tenths of a world unit, the scale of everything in an
// ObstacleSet.
void AddTriangle(const SliceCorner& a, const SliceCorner& b, const SliceCorner& c, GameObject* pOwner,
                 std::vector<ObstacleTriangle>& out)
{
    ObstacleTriangle tri;
    tri.m_Points[0] = Vec2{a.x * 10.0f, a.y * 10.0f};
    tri.m_Points[1] = Vec2{b.x * 10.0f, b.y * 10.0f};
    tri.m_Points[2] = Vec2{c.x * 10.0f, c.y * 10.0f};
    tri.m_pObject = pOwner;
    out.push_back(tri);
}

// Clips a polygon to h >= fLimit (bAbove) or h <= fLimit.
std::vector<SliceCorner> ClipToHeight(const std::vector<SliceCorner>& in, float fLimit, bool bAbove)
{
    std::vector<SliceCorner> out;
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const SliceCorner& p = in[i];
        const SliceCorner& q = in[(i + 1) % n];
        // The limit itself counts as inside, so a corner lying exactly on it is kept.
        const bool bPIn = bAbove ? p.h >= fLimit : p.h <= fLimit;
        const bool bQIn = bAbove ? q.h >= fLimit : q.h <= fLimit;
        if (bPIn)
            out.push_back(p);
        // An edge with one end in and one end out has two different heights, so the division
        // cannot be by zero. With p.h = 0, q.h = 100 and a limit of 30, f is 0.3 and the new
        // corner lies three tenths of the way to q.
        if (bPIn != bQIn) {
            const float f = (fLimit - p.h) / (q.h - p.h);
            out.push_back(SliceCorner{p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f, fLimit});
        }
    }
    return out;
}

// Here z is the absolute height, while SliceCorner holds the height over the ground.
struct WorldCorner {
    float x, y, z;
};

// Measures the corners against the terrain, halves a triangle that is too long for three ground
// samples to describe, and clips the rest to the obstacle band. Each half samples the ground again
// at the new middle point, so the cut follows the terrain.
void Slice(const Terrain* pTerrain, const WorldCorner (&w)[3], GameObject* pOwner, int nDepth,
           std::vector<ObstacleTriangle>& out)
{
    SliceCorner c[3];
    for (int i = 0; i < 3; ++i) {
        const int32_t nGround =
            pTerrain ? pTerrain->GetHeightAt(Point(static_cast<int32_t>(w[i].x), static_cast<int32_t>(w[i].y))) : 0;
        c[i] = SliceCorner{w[i].x, w[i].y, w[i].z - static_cast<float>(nGround)};
    }
    const float fLow = kObstacleBandLow, fHigh = kObstacleBandHigh;
    // Only triangles with all corners on the same outer side are dropped. One corner above and two
    // below still means that the face passes through the band.
    if ((c[0].h > fHigh && c[1].h > fHigh && c[2].h > fHigh) || (c[0].h < fLow && c[1].h < fLow && c[2].h < fLow))
        return;
    int nLongest = 0;
    float fLongest = -1.0f;
    for (int i = 0; i < 3; ++i) {
        const float f = std::hypot(w[(i + 1) % 3].x - w[i].x, w[(i + 1) % 3].y - w[i].y);
        if (f > fLongest) {
            fLongest = f;
            nLongest = i;
        }
    }
    // Edges are measured on the plan, so a tall upright face is not split for its height. An edge
    // of 600 is halved to 300 and then to 150, which is no longer above the limit.
    if (fLongest > kMaxSliceEdge && nDepth < kMaxSliceDepth) {
        const WorldCorner& a = w[nLongest];
        const WorldCorner& b = w[(nLongest + 1) % 3];
        const WorldCorner& o = w[(nLongest + 2) % 3];
        const WorldCorner m{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
        // Both halves keep the corner order of the source triangle and share the edge from m to o,
        // so no gap opens between them.
        const WorldCorner first[3] = {a, m, o};
        const WorldCorner second[3] = {m, b, o};
        Slice(pTerrain, first, pOwner, nDepth + 1, out);
        Slice(pTerrain, second, pOwner, nDepth + 1, out);
        return;
    }
    bool bInside = true;
    for (const SliceCorner& corner : c)
        bInside = bInside && corner.h >= fLow && corner.h <= fHigh;
    if (bInside) {
        AddTriangle(c[0], c[1], c[2], pOwner, out);
        return;
    }
    // Cutting a triangle at two heights leaves a convex polygon of at most five corners, which a
    // fan from its first corner covers. Fewer than three corners produce no triangle.
    std::vector<SliceCorner> poly = ClipToHeight(ClipToHeight({c[0], c[1], c[2]}, fLow, true), fHigh, false);
    for (size_t i = 1; i + 1 < poly.size(); ++i)
        AddTriangle(poly[0], poly[i], poly[i + 1], pOwner, out);
}

} // namespace

void SliceObstacleTriangle(const Terrain* pTerrain, const Point (&tri)[3], GameObject* pOwner,
                           std::vector<ObstacleTriangle>& out)
{
    WorldCorner w[3];
    for (int i = 0; i < 3; ++i) {
        const Point& p = tri[i];
        // A corner without z is put on the ground, so its height over the terrain comes out as 0
        // in Slice.
        const float z = p.HasZ() ? float(p.z)
                                 : float(pTerrain ? pTerrain->GetHeightAt(p) : 0);
        w[i] = WorldCorner{float(p.x), float(p.y), z};
    }
    Slice(pTerrain, w, pOwner, 0, out);
}

// ---------------------------------------------------------------------------
// Obstacle collector

EnumCollectObstacles::EnumCollectObstacles(const Point& start, const IMapArea* pArea, ObstacleSet& out,
                                           ZUB::InternedStr circleClass, CircleFilter filter,
                                           std::vector<int> furtherKinds)
    : m_Start(start), m_pArea(pArea), m_Out(out), m_CircleClass(circleClass), m_Filter(std::move(filter)),
      m_FurtherKinds(std::move(furtherKinds)), m_pTerrain(nullptr)
{
    // Without a realm m_pTerrain stays null, and the height lookups in this collector then use a
    // ground of 0.
    if (Realm* pRealm = GameObject::GetRealm())
        m_pTerrain = pRealm->GetTerrain();
}

uint32_t EnumCollectObstacles::GetRequiredMask() { return efCollision; }

uint32_t EnumCollectObstacles::GetAnyMask() { return efCollision; }

// Adds faces of a further surface kind whole, without cutting them to the band. A face blocks when
// the ground under the start is behind or nearly on its plane and the start itself is far from
// that plane. For a level face at height 300 with an upward normal, a start on ground 0 is 300
// away and is blocked at a threshold of 100; a start at height 250 is only 50 away and is not.
void EnumCollectObstacles::AddFurtherKind(GameObject* pObject, int nType)
{
    WorldSurfaces surfaces;
    GetObjectSurfacesCached(surfaces, nType, pObject);
    const int32_t nGround = m_pTerrain ? m_pTerrain->GetHeightAt(m_Start) : 0;
    const Vec3F ground{float(m_Start.x), float(m_Start.y), float(nGround)};
    // A start without its own height is taken to stand on the terrain.
    const Vec3F query{float(m_Start.x), float(m_Start.y), float(m_Start.HasZ() ? m_Start.z : nGround)};
    for (const WorldSurface& surface : surfaces) {
        const Vec3F a = ToVec3(surface.m_Points[0]), b = ToVec3(surface.m_Points[1]), c = ToVec3(surface.m_Points[2]);
        Vec3F n = ZUB::CrossF(Sub3(b, a), Sub3(c, a));
        const float fLen = Len3(n);
        // A face whose corners lie on one line has no normal and is skipped before the division.
        if (fLen <= 0.0f)
            continue;
        n = Vec3F{n.x / fLen, n.y / fLen, n.z / fLen};
        // The sign depends on the corner order of the face, since that decides which way n points.
        const float fGround = ZUB::DotF(n, Sub3(ground, a));
        const float fQuery = ZUB::DotF(n, Sub3(query, a));
        if (fGround < 1.0f && std::fabs(fQuery) > float(s_BridgeHeightTreshold.m_nValue)) {
            ObstacleTriangle tri;
            for (int k = 0; k < 3; ++k)
                tri.m_Points[k] = Vec2{float(surface.m_Points[k].x) * 10.0f, float(surface.m_Points[k].y) * 10.0f};
            tri.m_pObject = pObject;
            m_Out.m_Triangles.push_back(tri);
        }
    }
}

// Tests an object twice, first for its faces and then as a circle, so one object can add both.
// Each path returns 1, also when the object adds nothing.
int EnumCollectObstacles::OnObject(GameObject* pObject)
{
    if (pObject->GetEnumFlags() & efTemplate)
        return 1;
    const Entity* pEntity = pObject->GetEntity();
    if (!pEntity)
        return 1;
    ZUB::Box box;
    pEntity->GetStateSurfacesBox(pObject->GetState(), box);
    // The box of the whole state is tested first, so the surfaces are fetched only for objects
    // that reach the area. An empty box skips the faces but not the circle test.
    if (!box.IsEmpty() && m_pArea->IntersectsBox(pObject->LocalBoxToWorld(box)) != 0) {
        WorldSurfaces surfaces;
        GetObjectSurfacesCached(surfaces, kSurfCollision, pObject);
        for (const WorldSurface& surface : surfaces)
            SliceObstacleTriangle(m_pTerrain, surface.m_Points, pObject, m_Out.m_Triangles);
        for (int nType : m_FurtherKinds)
            AddFurtherKind(pObject, nType);
    }
    // An empty class name turns circle collecting off.
    if (m_CircleClass.c_str()[0] == '\0' || !StaticIsKindOf(pObject->GetClassName(), m_CircleClass))
        return 1;
    const Point pos = pObject->GetVisualPos(pObject->GetTime());
    // An object standing exactly on the start adds no circle, which keeps a mover that starts
    // there from blocking itself.
    if (pos.x == m_Start.x && pos.y == m_Start.y)
        return 1;
    const int32_t r = pObject->GetRadius();
    const ZUB::Box around(Point(pos.x - r, pos.y - r), Point(pos.x + r, pos.y + r));
    if (m_pArea->IntersectsBox(around) == 0)
        return 1;
    // The caller's filter runs last, only for objects that have passed all the other tests;
    // without a filter they are all taken.
    if (m_Filter && !m_Filter(pObject))
        return 1;
    m_Out.m_Circles.push_back(UnitCircle{Vec2{float(pos.x) * 10.0f, float(pos.y) * 10.0f}, float(r) * 10.0f, pObject});
    return 1;
}

// ---------------------------------------------------------------------------
// Collision-normal collector

EnumCollectCollisionNorm::EnumCollectCollisionNorm(const Point& center, const Point& direction, int32_t nRadiusA,
                                                   int32_t nRadiusB, bool bReverse)
    : m_Center(ToVec3(center)), m_Direction(ToVec3(direction)), m_fA(float(nRadiusA)),
      m_fB(float(std::max(nRadiusA, nRadiusB))), m_fK(nRadiusB > 0 ? float(nRadiusA) / float(nRadiusB) : 1.0f),
      m_bReverse(bReverse)
{
    m_ScaledCenter = Vec3F{m_Center.x, m_Center.y, m_Center.z * m_fK};
}

uint32_t EnumCollectCollisionNorm::GetRequiredMask() { return efCollision; }

uint32_t EnumCollectCollisionNorm::GetAnyMask() { return efCollision; }

// Tells whether a sphere at s reaches the body. The larger radius gives a quick no and the
// horizontal radius a quick yes; the scaled test decides between them, which can happen only when
// B is greater than A.
bool EnumCollectCollisionNorm::SphereTouches(const Vec3F& s, float fRadius) const
{
    const Vec3F d = Sub3(m_Center, s);
    const float fDistSq = d.x * d.x + d.y * d.y + d.z * d.z;
    if (fDistSq >= (fRadius + m_fB) * (fRadius + m_fB))
        return false;
    if (fDistSq < (fRadius + m_fA) * (fRadius + m_fA))
        return true;
    // Goes to the point of the sphere nearest the centre and scales its height. With radius 20, A
    // = 50, B = 100 and a sphere 110 straight below, that point is 90 away, counts as 45 and
    // therefore touches.
    const float f = 1.0f - fRadius / std::sqrt(fDistSq);
    const Vec3F o{d.x * f, d.y * f, d.z * f * m_fK};
    return o.x * o.x + o.y * o.y + o.z * o.z < m_fA * m_fA;
}

int EnumCollectCollisionNorm::OnObject(GameObject* pObject)
{
    if (pObject->GetEnumFlags() & efTemplate)
        return 1;
    Point center;
    int32_t nRadius = 0;
    pObject->GetBSphere(center, nRadius);
    // The bounding sphere rules out distant objects before the spheres and faces are transformed.
    if (!SphereTouches(ToVec3(center), float(nRadius)))
        return 1;
    const int32_t t = pObject->GetTime();
    if (const Entity* pEntity = pObject->GetEntity()) {
        if (const auto* pSpheres = pEntity->GetStateCollisionSpheres(pObject->GetState())) {
            const Point pos = pObject->GetVisualPos(t);
            const int32_t nDegrees = pObject->GetVisualAngle(t) / 60;
            const Point axis = pObject->GetVisualAxis(t);
            for (const Entity::CollisionSphere& sphere : *pSpheres) {
                const Point c = TransformLocalPoint(pObject->GetScale(), Point(sphere.m_nX, sphere.m_nY, sphere.m_nZ),
                                                    pos, nDegrees, axis);
                const Vec3F s = ToVec3(c);
                // The scale is a percentage: a radius of 40 at scale 150 becomes 60. The 64-bit
                // product avoids overflow before the division.
                if (!SphereTouches(s, float(int64_t{sphere.m_nRadius} * pObject->GetScale() / 100)))
                    continue;
                const Vec3F v = Sub3(m_Center, s);
                const float fLen = Len3(v);
                // A sphere centred exactly on the body gives no direction to push in, so it adds
                // nothing.
                if (fLen <= 0.0f)
                    continue;
                // Each touching sphere adds a vector of length 1, so near and far contacts weigh
                // the same.
                m_Sum = Vec3F{m_Sum.x + v.x / fLen, m_Sum.y + v.y / fLen, m_Sum.z + v.z / fLen};
                ++m_nCount;
            }
        }
    }
    // A direction with only a height part counts as standing still, and then the facing test below
    // is left out.
    const bool bMoving = m_Direction.x != 0.0f || m_Direction.y != 0.0f;
    WorldSurfaces surfaces;
    GetObjectSurfacesCached(surfaces, kSurfCollision, pObject);
    for (const WorldSurface& surface : surfaces) {
        const Vec3F a = ToVec3(surface.m_Points[0]), b = ToVec3(surface.m_Points[1]), c = ToVec3(surface.m_Points[2]);
        Vec3F n = ZUB::CrossF(Sub3(b, a), Sub3(c, a));
        // The normal has to be turned before the facing test, because both that test and the sum
        // use its direction.
        if (m_bReverse)
            n = Vec3F{-n.x, -n.y, -n.z};
        const float fLen = Len3(n);
        if (fLen <= 0.0f)
            continue;
        // While moving, a face counts only if the centre is in front of it and the move does not
        // lead away from it. A move parallel to the face gives a product of 0 and still counts.
        if (bMoving && (ZUB::DotF(n, Sub3(m_Center, a)) <= 0.0f || ZUB::DotF(n, m_Direction) > 0.0f))
            continue;
        // The distance is measured with scaled heights, but the normal added below is the one from
        // unscaled space.
        const Vec3F sa{a.x, a.y, a.z * m_fK}, sb{b.x, b.y, b.z * m_fK}, sc{c.x, c.y, c.z * m_fK};
        if (ZUB::DistSqPointTriangle3D(m_ScaledCenter, sa, sb, sc) >= m_fA * m_fA)
            continue;
        m_Sum = Vec3F{m_Sum.x + n.x / fLen, m_Sum.y + n.y / fLen, m_Sum.z + n.z / fLen};
        ++m_nCount;
    }
    return 1;
}

// Gives the horizontal part of the sum as a vector of length 4096. A sum of (3, 4, 7) has plan
// length 5 and becomes (2458, 3277, 0). With no contact, or with contacts that cancel out on the
// plan, out is zero and the result is false.
bool EnumCollectCollisionNorm::GetResult(Point& out) const
{
    out = Point(0, 0, 0);
    if (m_nCount == 0 || (m_Sum.x == 0.0f && m_Sum.y == 0.0f))
        return false;
    const float fLen = std::hypot(m_Sum.x, m_Sum.y);
    out = Point(static_cast<int32_t>(std::lround(m_Sum.x / fLen * 4096.0f)),
                static_cast<int32_t>(std::lround(m_Sum.y / fLen * 4096.0f)), 0);
    return true;
}

// ---------------------------------------------------------------------------
// Plane geometry

bool IntersectLines2D(const Vec2& a0, const Vec2& a1, const Vec2& b0, const Vec2& b1, Vec2& out, float& ta, float& tb)
{
    const Vec2 da = Sub(a1, a0), db = Sub(b1, b0);
    const float fCross = Cross(da, db);
    if (fCross == 0.0f)
        return false;
    const Vec2 d = Sub(b0, a0);
    ta = Cross(d, db) / fCross;
    tb = Cross(d, da) / fCross;
    out = Add(a0, Scale(da, ta));
    return true;
}

// Solves the quadratic for the infinite line through p0 and p1, so the points may lie outside that
// stretch. q0 comes before q1 in the direction from p0 to p1. A line that only touches the circle
// counts as a miss.
bool CircleLineIntersections(const Vec2& center, float fRadius, const Vec2& p0, const Vec2& p1, Vec2& q0, Vec2& q1)
{
    const Vec2 d = Sub(p1, p0), f = Sub(p0, center);
    const float a = Dot(d, d);
    if (a == 0.0f)
        return false;
    const float b = 2.0f * Dot(f, d);
    const float c = Dot(f, f) - fRadius * fRadius;
    const float fDisc = b * b - 4.0f * a * c;
    if (fDisc <= 0.0f)
        return false;
    const float fRoot = std::sqrt(fDisc);
    q0 = Add(p0, Scale(d, (-b - fRoot) / (2.0f * a)));
    q1 = Add(p0, Scale(d, (-b + fRoot) / (2.0f * a)));
    return true;
}

float DistPointSegment(const Vec2& p, const Vec2& a, const Vec2& b)
{
    const Vec2 ab = Sub(b, a);
    const float fLenSq = Dot(ab, ab);
    // The clamp keeps the nearest point on the segment, and a segment of length 0 falls back to
    // its point a.
    float t = fLenSq > 0.0f ? Dot(Sub(p, a), ab) / fLenSq : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return Dist(p, Add(a, Scale(ab, t)));
}

bool PointInTriangle(const ObstacleTriangle& tri, const Vec2& p)
{
    const Vec2& a = tri.m_Points[0];
    const Vec2& b = tri.m_Points[1];
    const Vec2& c = tri.m_Points[2];
    auto same = [](const Vec2& u, const Vec2& v) { return u.x == v.x && u.y == v.y; };
    // With two equal corners, a point anywhere on the line through the remaining two would give
    // three zeros below and count as inside.
    if (same(a, b) || same(b, c) || same(c, a))
        return false;
    const float d0 = Cross(Sub(b, a), Sub(p, a));
    const float d1 = Cross(Sub(c, b), Sub(p, b));
    const float d2 = Cross(Sub(a, c), Sub(p, c));
    const bool bNeg = d0 < 0.0f || d1 < 0.0f || d2 < 0.0f;
    const bool bPos = d0 > 0.0f || d1 > 0.0f || d2 > 0.0f;
    // The point is inside when no two sides disagree, which works for either corner order and
    // includes points on an edge.
    return !(bNeg && bPos);
}

bool IsCircleFree(const Vec2& p, float fRadius, const std::vector<ObstacleTriangle>& triangles)
{
    for (const ObstacleTriangle& tri : triangles) {
        // The edge distances alone would miss a circle lying well inside a large triangle. A
        // circle that exactly touches an edge is still free.
        if (PointInTriangle(tri, p))
            return false;
        for (int i = 0; i < 3; ++i)
            if (DistPointSegment(p, tri.m_Points[i], tri.m_Points[(i + 1) % 3]) < fRadius)
                return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Contact tests

bool ContactCorner(const Vec2& s, float r, Vec2& t, const Vec2& corner, Vec2& dir)
{
    Vec2 q[2];
    if (!CircleLineIntersections(corner, r, s, t, q[0], q[1]))
        return false;
    const float fMinX = std::min(s.x, t.x), fMaxX = std::max(s.x, t.x);
    const float fMinY = std::min(s.y, t.y), fMaxY = std::max(s.y, t.y);
    bool bFound = false;
    Vec2 best;
    for (const Vec2& c : q) {
        // The crossings belong to the infinite line; this keeps those within the box spanned by s
        // and t.
        if (c.x < fMinX || c.x > fMaxX || c.y < fMinY || c.y > fMaxY)
            continue;
        if (!bFound || Dist(c, s) < Dist(best, s)) {
            best = c;
            bFound = true;
        }
    }
    if (!bFound)
        return false;
    t = best;
    StepBack(s, t, [&](const Vec2& p) { return Dist(p, corner) < r + 5.0f; }, true);
    // The direction is at right angles to the line from t to the corner, so it runs past the
    // corner.
    dir = Perp(Sub(corner, t));
    return true;
}

bool ContactEdge(const Vec2& s, float r, Vec2& t, const Vec2& a, const Vec2& b, Vec2& dir)
{
    const Vec2 edge = Sub(b, a);
    const float fLen = Len(edge);
    if (fLen <= 0.0f)
        return false;
    // Half the width of the strip that the circle's centre must not enter: the edge shifted by r
    // to either side.
    const Vec2 n = Scale(Perp(edge), r / fLen);
    bool bHit = false;
    for (float fSide : {1.0f, -1.0f}) {
        const Vec2 a2 = Add(a, Scale(n, fSide)), b2 = Add(b, Scale(n, fSide));
        Vec2 cross;
        float ta = 0.0f, tb = 0.0f;
        // The second side is tested with t already shortened by the first, so t ends at the nearer
        // crossing. For an edge at x = 100, r = 20 and a move from x = 0 to 200, t becomes 120 and
        // then 80. The small tolerance keeps crossings at the very ends from being lost to
        // rounding.
        if (IntersectLines2D(s, t, a2, b2, cross, ta, tb) && ta >= -0.001f && ta <= 1.001f && tb >= -0.001f &&
            tb <= 1.001f) {
            t = cross;
            bHit = true;
        }
    }
    auto tooNear = [&](const Vec2& p) { return DistPointSegment(p, a, b) < r + 1.0f; };
    // Also catches a move that ends close to the edge without crossing either shifted line, for
    // instance beside one of its ends.
    if (tooNear(t)) {
        bHit = true;
        StepBack(s, t, tooNear, false);
    }
    if (bHit)
        dir = edge;
    return bHit;
}

// Decides by the end of the move alone: t must lie within the two radii of the centre. It is then
// moved to the crossing nearer s; if the line gives no crossing, as when s equals t, it stays put
// but still counts as a hit.
bool ContactCircle(const Vec2& s, float r, Vec2& t, const Vec2& center, float r2, Vec2& dir)
{
    const float fReach = r + r2;
    if (Dist(t, center) > fReach)
        return false;
    Vec2 q0, q1;
    if (CircleLineIntersections(center, fReach, s, t, q0, q1))
        t = Dist(q0, s) <= Dist(q1, s) ? q0 : q1;
    dir = Perp(Sub(center, t));
    return true;
}

// Shrinks circles in place so that a circle of fRadius at p no longer overlaps them. With a
// distance of 50, radius 40 and fRadius 20, the radius becomes 29.999; if the centre is nearer
// than fRadius it becomes 0.
void ShrinkOverlappingCircles(std::vector<UnitCircle>& circles, const Vec2& p, float fRadius)
{
    for (UnitCircle& c : circles) {
        const float d = Dist(c.m_Center, p);
        if (d < c.m_fRadius + fRadius)
            c.m_fRadius = std::max(d - fRadius - 0.001f, 0.0f);
    }
}

namespace {

struct MoveBox {
    float fMinX, fMinY, fMaxX, fMaxY;
    bool Meets(float x0, float y0, float x1, float y1) const
    {
        return x0 <= fMaxX && x1 >= fMinX && y0 <= fMaxY && y1 >= fMinY;
    }
};

MoveBox MakeMoveBox(const Vec2& s, const Vec2& t, float r)
{
    // The margin covers the clearance of r + 1 that ContactEdge demands beyond the ends of the
    // move.
    const float g = r + 2.0f;
    return MoveBox{std::min(s.x, t.x) - g, std::min(s.y, t.y) - g, std::max(s.x, t.x) + g, std::max(s.y, t.y) + g};
}

void SweepCircles(const Vec2& s, float r, Vec2& t, const MoveBox& box, const std::vector<UnitCircle>& circles,
                  SweepContact& contact)
{
    for (const UnitCircle& c : circles) {
        if (!box.Meets(c.m_Center.x - c.m_fRadius, c.m_Center.y - c.m_fRadius, c.m_Center.x + c.m_fRadius,
                       c.m_Center.y + c.m_fRadius))
            continue;
        Vec2 dir;
        // t is already shortened by earlier circles, and each hit replaces the contact, including
        // one left by a triangle.
        if (ContactCircle(s, r, t, c.m_Center, c.m_fRadius, dir))
            contact = SweepContact{true, false, c.m_pObject, dir};
    }
    if (contact.m_bHit && !contact.m_bTriangle) {
        // Back off one unit so the circles do not touch.
        const float fLeft = Dist(t, s);
        // With one unit or less left the move collapses to s, which also avoids dividing by 0.
        t = fLeft <= 1.0f ? s : Add(t, Scale(Sub(s, t), 1.0f / fLeft));
    }
}

} // namespace

SweepContact SweepCircle(const Vec2& s, float r, Vec2& t, const ObstacleSet& obstacles)
{
    SweepContact contact;
    // The box is built from the full move and kept while t is pulled back toward s, so it still
    // covers the shortened path.
    const MoveBox box = MakeMoveBox(s, t, r);
    for (const ObstacleTriangle& tri : obstacles.m_Triangles) {
        float x0 = tri.m_Points[0].x, x1 = x0, y0 = tri.m_Points[0].y, y1 = y0;
        for (const Vec2& p : tri.m_Points) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        if (!box.Meets(x0 - 1.0f, y0 - 1.0f, x1 + 1.0f, y1 + 1.0f))
            continue;
        Vec2 dir;
        // Corners go before edges, and both work on the t left by the tests before them. If both
        // hit, the direction along the edge replaces the one from the corner.
        for (const Vec2& corner : tri.m_Points)
            if (ContactCorner(s, r, t, corner, dir))
                contact = SweepContact{true, true, tri.m_pObject, dir};
        for (int i = 0; i < 3; ++i)
            if (ContactEdge(s, r, t, tri.m_Points[i], tri.m_Points[(i + 1) % 3], dir))
                contact = SweepContact{true, true, tri.m_pObject, dir};
    }
    SweepCircles(s, r, t, box, obstacles.m_Circles, contact);
    return contact;
}

SweepContact SweepCircleAgainstCircles(const Vec2& s, float r, Vec2& t, const std::vector<UnitCircle>& circles)
{
    SweepContact contact;
    SweepCircles(s, r, t, MakeMoveBox(s, t, r), circles, contact);
    return contact;
}

// ---------------------------------------------------------------------------
// Terrain obstacles

bool IsSteepTriangle(int32_t hDiagonal0, int32_t hDiagonal1, int32_t hCorner)
{
    return std::abs(int64_t{hDiagonal0} - hCorner) > 200 || std::abs(int64_t{hCorner} - hDiagonal1) > 200 ||
           static_cast<double>(std::abs(int64_t{hDiagonal0} - hDiagonal1)) > 282.8;
}

void AddTerrainObstacles(const Terrain* pTerrain, const Point& start, const Point& end, int32_t nWidth,
                         std::vector<ObstacleTriangle>& out)
{
    if (!pTerrain || pTerrain->GetWidth() < 2 || pTerrain->GetHeight() < 2)
        return;
    const CMapAreaLine area(start, end, nWidth);
    ZUB::Box box;
    area.GetBBox(box);
    const int nSpacing = Terrain::kHeightSpacing;
    // The last usable square starts two samples before the end, since it also needs the sample
    // after it.
    const int c0 = std::clamp(box.min.x / nSpacing, 0, pTerrain->GetWidth() - 2);
    const int c1 = std::clamp(box.max.x / nSpacing, 0, pTerrain->GetWidth() - 2);
    const int r0 = std::clamp(box.min.y / nSpacing, 0, pTerrain->GetHeight() - 2);
    const int r1 = std::clamp(box.max.y / nSpacing, 0, pTerrain->GetHeight() - 2);
    // Without this test, clamping would move an area outside the map onto the border squares and
    // report their obstacles.
    if (box.max.x < 0 || box.max.y < 0 || box.min.x > pTerrain->GetWorldWidth() || box.min.y > pTerrain->GetWorldHeight())
        return;
    // There is one more column of corners than of squares: squares 3 to 5 need corners 3 to 6,
    // which is 4 columns.
    const int nCols = c1 - c0 + 2;
    std::vector<int32_t> ground(static_cast<size_t>(nCols) * static_cast<size_t>(r1 - r0 + 2));
    std::vector<int32_t> water(ground.size());
    const uint16_t* pBase = pTerrain->GetBaseHeights();
    for (int r = r0; r <= r1 + 1; ++r)
        for (int c = c0; c <= c1 + 1; ++c) {
            const Point p(c * nSpacing, r * nSpacing);
            const size_t i = static_cast<size_t>(c - c0) + static_cast<size_t>(r - r0) * static_cast<size_t>(nCols);
            // A walkable surface above the terrain counts as the ground, so a bridge over deep
            // water is not blocked as flooded.
            ground[i] = std::max<int32_t>(pBase[c + r * pTerrain->GetWidth()], WalkableSurfaces::GetHeightAt(p));
            water[i] = pTerrain->GetWaterHeightAt(p);
        }
    auto at = [&](const std::vector<int32_t>& v, int c, int r) {
        return v[static_cast<size_t>(c - c0) + static_cast<size_t>(r - r0) * static_cast<size_t>(nCols)];
    };
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const ZUB::Box square(Point(c * nSpacing, r * nSpacing), Point((c + 1) * nSpacing, (r + 1) * nSpacing));
            // The bounding box of a slanted move holds many squares that the move never comes
            // near.
            if (area.IntersectsBox(square) == 0)
                continue;
            // Split along the diagonal (c, r) - (c + 1, r + 1): the triangle
            // with corner (c, r + 1), then the one with corner (c + 1, r).
            const int corners[2][2] = {{c, r + 1}, {c + 1, r}};
            for (const auto& k : corners) {
                const int tri[3][2] = {{c, r}, {c + 1, r + 1}, {k[0], k[1]}};
                const int32_t h0 = at(ground, c, r), h1 = at(ground, c + 1, r + 1), hk = at(ground, k[0], k[1]);
                bool bBlocks = IsSteepTriangle(h0, h1, hk);
                if (!bBlocks) {
                    const int64_t nWater = int64_t{at(water, c, r)} + at(water, c + 1, r + 1) + at(water, k[0], k[1]);
                    // Compares sums instead of averages: the triangle blocks when the water is on
                    // average more than 60 deep. Water of 100 at each corner over ground of 30, 40
                    // and 40 gives 300 - 110 = 190, which exceeds 180.
                    bBlocks = nWater - (int64_t{h0} + h1 + hk) > 3 * 60;
                }
                if (!bBlocks)
                    continue;
                ObstacleTriangle obstacle;
                for (int i = 0; i < 3; ++i)
                    obstacle.m_Points[i] = Vec2{float(tri[i][0] * nSpacing) * 10.0f, float(tri[i][1] * nSpacing) * 10.0f};
                out.push_back(obstacle);
            }
        }
}

// ---------------------------------------------------------------------------
// Free points

Vec2 FindFreePointOnLine(const Vec2& position, const Vec2& destination, float fRadius,
                         const std::vector<ObstacleTriangle>& triangles, int32_t nWorldWidth, int32_t nWorldHeight)
{
    const Vec2 d = Sub(destination, position);
    const float fLen = Len(d);
    // Too short a move has no usable direction, so the position is returned without being tested.
    if (fLen < 0.001f)
        return position;
    const Vec2 unit = Scale(d, 1.0f / fLen);
    Vec2 candidate = destination;
    for (float f = fLen; f >= 0.0f; f -= 500.0f) {
        candidate = Add(position, Scale(unit, f));
        if (candidate.x >= 0.0f && candidate.x < float(nWorldWidth) && candidate.y >= 0.0f &&
            candidate.y < float(nWorldHeight) && IsCircleFree(candidate, fRadius, triangles))
            return candidate;
    }
    // If nothing was free, this is the last point tried, so the result alone does not prove that
    // the place is free.
    return candidate;
}

} // namespace ZOK
