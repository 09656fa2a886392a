/*
 * Gathers the world-space surface triangles of an object and its attachments, and finds where a
 * segment first meets a single object. For gathering, GetWorldSurfaces checks the realm and the
 * position, then CollectObject walks the attachment tree and appends to per-type lists, sharing
 * one scratch vector. For the segment test, IsPointOverObject chooses a box, carries the segment
 * into the object's own space through ObjectFrame and tries the box before any finer shape. The
 * shape tests offer their hits to Nearest, and the winner is carried back to world space.
 */
#include "ZOK/world/geObjectSurfaces.h"

#include <algorithm>
#include <cmath>

#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZOK/world/geWalkable.h"
#include "ZUB/core/crGeometry.h"

namespace ZOK {

namespace {

using ZUB::Point;
using ZUB::Vec3F;

// The height limits of the block-pass filter in CollectObject; a negative maximum turns the filter
// off.
LuaInt s_IgnoreHeightHackMax("const.IgnoreHeightHackMax", 10);
LuaInt s_IgnoreHeightHackMin("const.IgnoreHeightHackMin", 10);

// The walk of GetWorldSurfaces is not reentrant: one scratch vector serves
// every object it visits.
WorldSurfaces s_Scratch;

// Appends to out and clears nothing. The counter runs through the whole tree, parent before
// children: starting at 0, the root has 0, its first child 1, that child's own child 2 and the
// root's second child 3.
void CollectObject(GameObject* pObject, ObjectWorldSurfaces& out, uint32_t nMask, int& nAttachCounter,
                   const Terrain* pTerrain)
{
    const Entity* pEntity = pObject->GetEntity();
    // An object without an entity or with efNoSurfaces adds nothing itself, but its attachments
    // are still visited.
    if (pEntity && !(pObject->GetEnumFlags() & efNoSurfaces)) {
        ZUB::Box local;
        pEntity->GetStateSurfacesBox(pObject->GetState(), local);
        // The box grows whatever nMask asks for and whichever triangles are dropped below, so it
        // may reach beyond the collected points.
        if (!local.IsEmpty()) {
            // LocalBoxToWorld mirrors each corner, which is the y range
            // negated.
            out.m_Box.Add(pObject->LocalBoxToWorld(local));
            // Without a terrain both sizes are 0, so the bounds test below drops every triangle.
            const int32_t nWidth = pTerrain ? pTerrain->GetWorldWidth() : 0;
            const int32_t nHeight = pTerrain ? pTerrain->GetWorldHeight() : 0;
            for (int nType = 0; nType < kSurfaceTypeCount; ++nType) {
                if (!(nMask & (1u << nType)))
                    continue;
                // The recursion into attachments starts only after this loop has finished with the
                // scratch vector, so a child cannot clear triangles still being read.
                s_Scratch.clear();
                if (GetWorldSurfacesUseCache())
                    GetObjectSurfacesCached(s_Scratch, nType, pObject);
                else
                    ComputeObjectSurfaces(pObject, nType, s_Scratch);
                for (const WorldSurface& surface : s_Scratch) {
                    const Point* p = surface.m_Points;
                    // Summed in 64 bits, since three 32-bit coordinates can overflow 32.
                    const Point centroid(static_cast<int32_t>((int64_t{p[0].x} + p[1].x + p[2].x) / 3),
                                         static_cast<int32_t>((int64_t{p[0].y} + p[1].y + p[2].y) / 3));
                    bool bOnTerrain = true;
                    // One corner outside drops the whole triangle. The upper bound is exclusive:
                    // on a width of 1000, x = 999 passes and x = 1000 does not.
                    for (int k = 0; k < 3; ++k)
                        bOnTerrain = bOnTerrain && p[k].x >= 0 && p[k].x < nWidth && p[k].y >= 0 && p[k].y < nHeight;
                    if (!bOnTerrain)
                        continue;
                    if (nType == kSurfBlockPass && s_IgnoreHeightHackMax.m_nValue >= 0) {
                        const int64_t h = WalkableSurfaces::GetHeightAt(centroid);
                        const int64_t nLow = std::min({int64_t{p[0].z}, int64_t{p[1].z}, int64_t{p[2].z}});
                        const int64_t nHigh = std::max({int64_t{p[0].z}, int64_t{p[1].z}, int64_t{p[2].z}});
                        // Drops triangles that start well above the walkable height or barely rise
                        // over it. With both limits at 10 and h = 1000, z 1010..1200 is dropped
                        // (1010 >= 1010) and so is 950..1010, while 1000..1200 stays.
                        if (nLow >= h + s_IgnoreHeightHackMax.m_nValue || h + s_IgnoreHeightHackMin.m_nValue >= nHigh)
                            continue;
                    }
                    // Three points go in for each value and count, so triangle i has its corners
                    // at 3i to 3i + 2 and its value at i.
                    out.m_Points[nType].insert(out.m_Points[nType].end(), p, p + 3);
                    uint32_t nValue = surface.m_nValue;
                    // Terrain values are remapped, while the types from kSurfBlockPass to 21 are
                    // shifted by the object's number in the walk: a value of 3 on the object
                    // numbered 2 is stored as 5.
                    if (nType == kSurfTerrain)
                        nValue = RemapSurfaceTerrainType(static_cast<uint8_t>(nValue));
                    else if (nType >= kSurfBlockPass && nType <= 21)
                        nValue += static_cast<uint32_t>(nAttachCounter);
                    out.m_Values[nType].push_back(static_cast<uint8_t>(nValue));
                    ++out.m_nCounts[nType];
                }
            }
        }
    }
    for (int i = 0; i < pObject->GetNumAttaches(); ++i) {
        if (GameObject* pChild = pObject->GetAttach(i)) {
            // Raised before the recursion, so the child's surfaces carry its own number; an empty
            // slot uses up none.
            ++nAttachCounter;
            CollectObject(pChild, out, nMask, nAttachCounter, pTerrain);
        }
    }
}

// Rotation about a unit axis (Rodrigues), in floats.
Vec3F Rotate(const Vec3F& v, const Vec3F& k, float s, float c)
{
    // k must have length 1, and s and c are the sine and cosine of the angle. For v = (1, 0, 0), k
    // = (0, 0, 1), s = 1 and c = 0 the cross product is (0, 1, 0), which is also the result.
    const Vec3F kxv = ZUB::CrossF(k, v);
    const float kv = ZUB::DotF(k, v);
    return Vec3F{v.x * c + kxv.x * s + k.x * kv * (1 - c), v.y * c + kxv.y * s + k.y * kv * (1 - c),
                 v.z * c + kxv.z * s + k.z * kv * (1 - c)};
}

// The object's transform: rotation about its axis by whole degrees, scale,
// then the visual position.
struct ObjectFrame {
    Vec3F axis{0, 0, 1};
    float s = 0, c = 1, fScale = 1;
    Vec3F pos;

    Vec3F ToWorld(const Vec3F& p) const
    {
        // Scale, rotation, then translation; ToLocal must undo them in the opposite order.
        const Vec3F r = Rotate(Vec3F{p.x * fScale, p.y * fScale, p.z * fScale}, axis, s, c);
        return Vec3F{r.x + pos.x, r.y + pos.y, r.z + pos.z};
    }
    Vec3F ToLocal(const Vec3F& p) const
    {
        // Negating only the sine gives the opposite rotation. A zero scale skips the division.
        const Vec3F r = Rotate(Vec3F{p.x - pos.x, p.y - pos.y, p.z - pos.z}, axis, -s, c);
        return fScale != 0 ? Vec3F{r.x / fScale, r.y / fScale, r.z / fScale} : r;
    }
};

ObjectFrame FrameOf(GameObject* pObject)
{
    // One time serves axis, angle and position, so the frame describes a single moment.
    const int32_t t = pObject->GetTime();
    ObjectFrame f;
    const Point axis = pObject->GetVisualAxis(t);
    const float fLen = std::sqrt(float(axis.x) * axis.x + float(axis.y) * axis.y + float(axis.z) * axis.z);
    // A zero-length axis leaves the default (0, 0, 1) and avoids dividing by zero.
    if (fLen > 0)
        f.axis = Vec3F{axis.x / fLen, axis.y / fLen, axis.z / fLen};
    // The integer division drops part degrees: 5430 / 60 gives 90.
    const float fAngle = float(pObject->GetVisualAngle(t) / 60) * 3.14159265358979f / 180.0f;
    f.s = std::sin(fAngle);
    f.c = std::cos(fAngle);
    f.fScale = float(pObject->GetScale()) / 100.0f;
    const Point pos = pObject->GetVisualPos(t);
    f.pos = Vec3F{float(pos.x), float(pos.y), float(pos.HasZ() ? pos.z : 0)};
    return f;
}

// A point without a height gets z = 0, which keeps the no-height marker out of the float
// arithmetic.
Vec3F ToVec3(const Point& p) { return Vec3F{float(p.x), float(p.y), float(p.HasZ() ? p.z : 0)}; }

float DistSq(const Vec3F& a, const Vec3F& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Keeps the hit nearer the start.
struct Nearest {
    // Must be set before the first Offer, in the same space as the offered points. Hits about a
    // million units away or more are ignored, as fBest starts at 1e12 squared; of equally near
    // hits the first stays.
    Vec3F start;
    float fBest = 1e12f;
    Vec3F hit;
    bool bFound = false;
    void Offer(const Vec3F& p)
    {
        const float d = DistSq(p, start);
        if (d < fBest) {
            fBest = d;
            hit = p;
            bFound = true;
        }
    }
};

// A ray hit that lies on the segment (parameter 0 .. 1 along dir).
bool OnSegment(const Vec3F& s, const Vec3F& dir, const Vec3F& p)
{
    // A zero-length segment has no direction to project on and would divide by zero.
    const float fLenSq = ZUB::DotF(dir, dir);
    if (fLenSq <= 0)
        return false;
    // Projects p onto the segment, with a little slack for rounding. For s at the origin and dir =
    // (10, 0, 0), x = 10.005 gives t = 1.0005 and passes, while x = 10.5 gives 1.05 and fails.
    const float t = ZUB::DotF(Vec3F{p.x - s.x, p.y - s.y, p.z - s.z}, dir) / fLenSq;
    return t >= -0.001f && t <= 1.001f;
}

void IntersectSurfaceTriangles(const Entity* pEntity, int nState, int nType, bool bMirrored, const Vec3F& s,
                               const Vec3F& e, Nearest& nearest)
{
    const int nCount = pEntity->GetSurfaceCount(nState, nType);
    const Entity::Surface* pSurfaces = pEntity->GetSurfaces(nState, nType);
    for (int i = 0; i < nCount && pSurfaces; ++i) {
        Vec3F v[3];
        for (int k = 0; k < 3; ++k) {
            const Point& p = pSurfaces[i].m_Points[k];
            // The entity's points are stored unmirrored, so y is negated here to match the
            // mirrored object.
            v[k] = Vec3F{float(p.x), float(bMirrored ? -p.y : p.y), float(p.HasZ() ? p.z : 0)};
        }
        Vec3F hit;
        if (ZUB::IntersectSegmentTriangle3D(v[0], v[1], v[2], s, e, hit))
            nearest.Offer(hit);
    }
}

void IntersectCollisionSpheres(const std::vector<Entity::CollisionSphere>& spheres, const Vec3F& s, const Vec3F& dir,
                               Nearest& nearest)
{
    for (const Entity::CollisionSphere& sphere : spheres) {
        Vec3F hit;
        // The call fills hit before OnSegment reads it, and OnSegment then rejects hits beyond
        // either end of the segment.
        if (IntersectRaySphere(s, dir, hit, Vec3F{float(sphere.m_nX), float(sphere.m_nY), float(sphere.m_nZ)},
                               float(sphere.m_nRadius)) >= 0 &&
            OnSegment(s, dir, hit))
            nearest.Offer(hit);
    }
}

// Each box maps the unit box -0.5 .. 0.5 by its three edge vectors around
// its centre; the segment is hit in the box's own space.
void IntersectCollisionBoxes(const std::vector<Entity::CollisionBox>& boxes, const Vec3F& s, const Vec3F& dir,
                             Nearest& nearest)
{
    for (const Entity::CollisionBox& box : boxes) {
        const Vec3F c = ToVec3(box.m_Points[0]);
        const Vec3F a = ToVec3(box.m_Points[1]), b = ToVec3(box.m_Points[2]), d = ToVec3(box.m_Points[3]);
        const Vec3F bxd = ZUB::CrossF(b, d), dxa = ZUB::CrossF(d, a), axb = ZUB::CrossF(a, b);
        // The determinant is the volume the three edges span; near zero the box is flat and has no
        // inverse.
        const float fDet = ZUB::DotF(a, bxd);
        if (std::fabs(fDet) < 1e-6f)
            continue;
        // Rows of the inverse are the cross products over the determinant.
        auto toBox = [&](const Vec3F& v) {
            // With edges (20, 0, 0), (0, 10, 0) and (0, 0, 40) the determinant is 8000 and b x d
            // is (400, 0, 0), so v = (10, 0, 0) maps to x = 4000 / 8000 = 0.5, on the box's face.
            return Vec3F{ZUB::DotF(bxd, v) / fDet, ZUB::DotF(dxa, v) / fDet, ZUB::DotF(axb, v) / fDet};
        };
        // Only the start is taken relative to the centre; a direction has no position. The mapping
        // is linear, so the parameter OnSegment checks is the same in both spaces.
        const Vec3F ls = toBox(Vec3F{s.x - c.x, s.y - c.y, s.z - c.z});
        const Vec3F ld = toBox(dir);
        Vec3F hit;
        if (IntersectRayBox(ls, ld, hit, Vec3F{-0.5f, -0.5f, -0.5f}, Vec3F{0.5f, 0.5f, 0.5f}) != 0 ||
            !OnSegment(ls, ld, hit))
            continue;
        // Mapped back to the object's space first, because distances inside differently shaped
        // unit boxes cannot be compared.
        nearest.Offer(Vec3F{c.x + a.x * hit.x + b.x * hit.y + d.x * hit.z, c.y + a.y * hit.x + b.y * hit.y + d.y * hit.z,
                            c.z + a.z * hit.x + b.z * hit.y + d.z * hit.z});
    }
}

} // namespace

void ObjectWorldSurfaces::Clear()
{
    // CollectObject only appends, so a reused result must be cleared between separate walks.
    for (int i = 0; i < kSurfaceTypeCount; ++i) {
        m_Points[i].clear();
        m_Values[i].clear();
        m_nCounts[i] = 0;
    }
    m_Box = ZUB::Box();
}

void GameObject::GetWorldSurfaces(ObjectWorldSurfaces& out, uint32_t nMask, int& nAttachCounter)
{
    Realm* pRealm = GetRealm();
    if (!pRealm || GetPos() == g_InvalidPos)
        return;
    // Pass surfaces alone are not wanted while the realm collects pass
    // edits in its pending box.
    if (!(nMask & ~kAllPassSurfaces) && pRealm->IsPassEditsSuspended())
        return;
    // A mask with even one other type gets here and collects its pass types too, suspended or not.
    // The counter comes back at the last number used, so a caller can continue the numbering.
    CollectObject(this, out, nMask, nAttachCounter, pRealm->GetTerrain());
}

// The vector is the whole segment, not just a direction. On false, out is left untouched.
bool IsPointOverObject(GameObject* pObject, const Vec3F& start, const Vec3F& vector, Point& out, bool bWalk)
{
    if (!pObject)
        return false;
    const Entity* pEntity = pObject->GetEntity();
    const int nState = pObject->GetState();
    const bool bMirrored = pObject->IsMirrored();
    // The box the object is drawn in when its render object knows one (a
    // particle system's reaches where its particles fly), else the entity
    // state's, widened by its surfaces.
    Vec3F lo, hi;
    Point drawnMin, drawnMax;
    IRenderObj* pRender = pObject->GetRenderObj();
    const bool bDrawnBox = pRender && pRender->GetBoundingBox(drawnMin, drawnMax);
    if (bDrawnBox) {
        lo = Vec3F{float(drawnMin.x), float(drawnMin.y), float(drawnMin.z)};
        hi = Vec3F{float(drawnMax.x), float(drawnMax.y), float(drawnMax.z)};
    } else {
        // The entity may be missing only when the render object gave a box; the code below relies
        // on this when it uses pEntity without a check.
        if (!pEntity)
            return false;
        Point boxMin, boxMax;
        pEntity->GetStateBoundingBox(nState, boxMin, boxMax);
        ZUB::Box surfaces;
        pEntity->GetStateSurfacesBox(nState, surfaces);
        lo = Vec3F{float(boxMin.x), float(boxMin.y), float(boxMin.HasZ() ? boxMin.z : 0)};
        hi = Vec3F{float(boxMax.x), float(boxMax.y), float(boxMax.HasZ() ? boxMax.z : 0)};
        if (!surfaces.IsEmpty()) {
            // Surfaces without a height widen the box in x and y only.
            lo = Vec3F{std::min(lo.x, float(surfaces.min.x)), std::min(lo.y, float(surfaces.min.y)),
                       surfaces.min.HasZ() ? std::min(lo.z, float(surfaces.min.z)) : lo.z};
            hi = Vec3F{std::max(hi.x, float(surfaces.max.x)), std::max(hi.y, float(surfaces.max.y)),
                       surfaces.max.HasZ() ? std::max(hi.z, float(surfaces.max.z)) : hi.z};
        }
        // Negating y swaps the two ends: -10..30 becomes -30..10.
        if (bMirrored) {
            const float fLow = -hi.y;
            hi.y = -lo.y;
            lo.y = fLow;
        }
    }
    const ObjectFrame frame = FrameOf(pObject);
    const Vec3F end{start.x + vector.x, start.y + vector.y, start.z + vector.z};
    Nearest nearest;

    // A terrain decal is hit where the ray meets the terrain, if that point falls inside the box
    // in object space; bWalk plays no part.
    if (pEntity && pEntity->IsStateTerrainDecal(nState)) {
        Realm* pRealm = GameObject::GetRealm();
        const Terrain* pTerrain = pRealm ? pRealm->GetTerrain() : nullptr;
        Point hit;
        if (!pTerrain || !pTerrain->IntersectRay(0, start, vector, hit))
            return false;
        const Vec3F local = frame.ToLocal(ToVec3(hit));
        if (local.x < lo.x || local.x > hi.x || local.y < lo.y || local.y > hi.y || local.z < lo.z || local.z > hi.z)
            return false;
        out = hit;
        return true;
    }

    // Both ends are transformed and then subtracted, so the object's position cancels out of the
    // direction.
    const Vec3F ls = frame.ToLocal(start), le = frame.ToLocal(end);
    const Vec3F ld{le.x - ls.x, le.y - ls.y, le.z - ls.z};
    Vec3F boxHit;
    // Missing the box ends the test before any shape is tried.
    if (IntersectRayBox(ls, ld, boxHit, lo, hi) != 0)
        return false;
    nearest.start = ls;
    if (bDrawnBox) {
        nearest.Offer(boxHit);
    } else if (bWalk) {
        // Only walk triangles count here; hitting just the box is not enough.
        IntersectSurfaceTriangles(pEntity, nState, kSurfWalk, bMirrored, ls, le, nearest);
        if (!nearest.bFound)
            return false;
    } else {
        const auto* pSpheres = pEntity->GetStateCollisionSpheres(nState);
        const auto* pBoxes = pEntity->GetStateCollision(nState);
        // Block-pass triangles stand in when the state has no collision triangles.
        const int nTriangleType =
            pEntity->GetSurfaceCount(nState, kSurfCollision) > 0 ? kSurfCollision : kSurfBlockPass;
        const bool bVolumes = (pSpheres && !pSpheres->empty()) || (pBoxes && !pBoxes->empty()) ||
                              pEntity->GetSurfaceCount(nState, nTriangleType) > 0;
        // A state with any shape must have one of them hit; the box hit counts only for a state
        // with none.
        if (bVolumes) {
            if (pSpheres)
                IntersectCollisionSpheres(*pSpheres, ls, ld, nearest);
            if (pBoxes)
                IntersectCollisionBoxes(*pBoxes, ls, ld, nearest);
            IntersectSurfaceTriangles(pEntity, nState, nTriangleType, bMirrored, ls, le, nearest);
            if (!nearest.bFound)
                return false;
        } else {
            nearest.Offer(boxHit);
        }
    }
    // The hit is in object space; lround rounds halves away from zero, so 2.5 becomes 3 and -2.5
    // becomes -3.
    const Vec3F w = frame.ToWorld(nearest.hit);
    out = Point(static_cast<int32_t>(std::lround(w.x)), static_cast<int32_t>(std::lround(w.y)),
                static_cast<int32_t>(std::lround(w.z)));
    return true;
}

} // namespace ZOK
