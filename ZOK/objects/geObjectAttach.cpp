// Attachment to parent spots and spot queries.
//
// A child keeps the parent (m_pParent), the spot index in the parent's
// entity and, for spots on a bone, kGofBoneAttached; the parent keeps its
// children in attach order. A parent pushes the spot's world position to
// each child whenever it moves, turns or is mirrored (UpdateAttaches); the
// child's world orientation is cached for a time and refreshed on demand.
#include <algorithm>
#include <climits>

#include "ZOK/lua/luaNumbers.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geRenderObj.h"
#include "ZOK/world/geMap.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crRandom.h"

namespace ZOK {

namespace {

using ZUB::kNoZ;
using ZUB::Orientation;
using ZUB::Point;

ZUB::DebugCategory g_dcAttach(0, "Attach");

// Each part is narrowed to 16 bits. Angles here are sixtieths of a degree, so a full turn, 360 *
// 60 = 21600, fits, but a value above 32767 would not.
Orientation MakeOrientation(const Point& axis, int32_t nAngle)
{
    return Orientation{static_cast<int16_t>(axis.x), static_cast<int16_t>(axis.y), static_cast<int16_t>(axis.z),
                       static_cast<int16_t>(nAngle)};
}

Point AxisOf(const Orientation& o) { return Point(o.x, o.y, o.z); }

} // namespace

// Climbs until an object has no parent, so an unattached object answers itself. The loop ends only
// because Attach refuses cycles.
GameObject* GameObject::GetTopmostAncestor()
{
    GameObject* p = this;
    while (GameObject* pParent = p->GetParent())
        p = pParent;
    return p;
}

// An index outside the list gives null. Indices do not last: DetachAt moves the last child into
// the gap it makes.
GameObject* GameObject::GetAttach(int i) const
{
    const std::vector<GameObject*>& attaches = m_pEx->m_attaches;
    return i >= 0 && i < static_cast<int>(attaches.size()) ? attaches[static_cast<size_t>(i)] : nullptr;
}

// Walks up from pObject rather than down through the children, so the cost is the depth of
// pObject. Null gives false.
bool GameObject::IsSelfOrDescendant(const GameObject* pObject) const
{
    for (const GameObject* p = pObject; p; p = p->GetParent())
        if (p == this)
            return true;
    return false;
}

// Order matters here: the checks come first, so a refused child keeps its old parent, then the old
// link is undone, the new one written, and flags, position and surfaces brought in line with the
// new parent.
void GameObject::Attach(GameObject* pChild, int nSpot)
{
    const Entity* pEntity = GetEntity();
    if (!pEntity || !pChild)
        return;
    // A parent under its own child would make every walk up the parents
    // endless.
    if (pChild->IsSelfOrDescendant(this)) {
        ZUB_LOG_ERROR(g_dcAttach, "an object cannot be attached to itself or to one of its descendants");
        return;
    }
    MakeExtension();
    pChild->MakeExtension();
    // This also covers a child already attached to this object: it leaves the list here and is
    // added again below, so it is never listed twice.
    if (GameObject* pOld = pChild->GetParent())
        pOld->Detach(pChild);
    pChild->RemoveSurfaces();
    pChild->m_pEx->m_pParent = this;
    pChild->m_pEx->m_idxAttachSpot = static_cast<int16_t>(nSpot);
    pChild->SetBoneAttached(pEntity->GetSpotBone(nSpot) != ZUB::InternedStr());
    // The child takes this flag from the parent in both directions, set or cleared, whatever it
    // had before.
    if (GetEnumFlags() & efVisibleAfterFCR)
        pChild->SetEnumFlags(efVisibleAfterFCR);
    else
        pChild->ClearEnumFlags(efVisibleAfterFCR);
    // The flag spreads both ways. A parent that has it passes it to the child, which also joins
    // the map's object list; a child that brings it to a parent without it has it set from the
    // topmost ancestor.
    if (m_nFlags & gofAlwaysRenderable) {
        pChild->SetFlags(gofAlwaysRenderable);
        if (CMap* pMap = GetMap())
            pMap->AppendObjectList(pChild);
    } else if (pChild->m_nFlags & gofAlwaysRenderable) {
        GetTopmostAncestor()->SetHierarchyFlags(gofAlwaysRenderable);
    }
    // While the parent has no valid position the child is not moved; UpdateAttaches also does
    // nothing until there is one. The spot is mirrored in local space before it is scaled and
    // turned, the same order as in UpdateAttaches.
    if (m_Pos != g_InvalidPos) {
        Point p = TransformLocalPoint(m_nScale, MirrorPoint(pEntity->GetSpotPos(nSpot)), m_Pos, GetAngle() / 60,
                                      GetAxis());
        if (pChild->m_nFlags & gofOnGround)
            p.z = kNoZ;
        pChild->SetPosNow(p);
        const int32_t nTime = GetTime();
        // The child's own rotation is reset to none about the vertical axis, because from now on
        // it counts relative to the parent and not to the world.
        pChild->SetAxis(0, 0, 4096, nTime, 0);
        pChild->SetAngle(0, nTime, 0);
    }
    m_pEx->m_attaches.push_back(pChild);
    // This comes after the child is in the list and its parent is set, so the climb to the topmost
    // ancestor goes through the new parent.
    const Entity* pChildEntity = pChild->GetEntity();
    if (pChildEntity && pChildEntity->HasSurfaces() && !(pChild->m_nFlags & kGofEntityBit))
        pChild->GetTopmostAncestor()->ApplySurfaces();
}

GameObject* GameObject::DetachAt(int i)
{
    std::vector<GameObject*>& attaches = m_pEx->m_attaches;
    if (i < 0 || i >= static_cast<int>(attaches.size()))
        return nullptr;
    GameObject* pChild = attaches[static_cast<size_t>(i)];
    // The last child fills the gap, so nothing else shifts: removing index 1 from A, B, C, D
    // leaves A, D, C. A loop that detaches while counting up must look at the same index again.
    attaches[static_cast<size_t>(i)] = attaches.back();
    attaches.pop_back();
    const int32_t nNow = GetTime();
    // Must run before the parent is cleared, since UpdateAttachOrientation returns at once without
    // one. It is forced so that a cached value from earlier in the same tick is not used.
    pChild->UpdateAttachOrientation(nNow, true);
    const Orientation kept = pChild->m_pEx->m_cachedAttachOrient;
    pChild->m_pEx->m_pParent = nullptr;
    pChild->m_pEx->m_idxAttachSpot = -1;
    pChild->ClearFlags(kGofBoneAttached);
    // A height on an object that stands on the ground is taken as relative to it, so the ground
    // height is added: 150 over ground at 7000 becomes 7150. A position without z, or a place
    // without ground height, is left as it is.
    if ((pChild->m_nFlags & gofOnGround) && pChild->m_Pos != g_InvalidPos) {
        Point p = pChild->m_Pos;
        if (p.HasZ()) {
            const int32_t nGround = pChild->GetGroundHeight(p);
            if (nGround != kNoZ)
                p.z += nGround;
        }
        pChild->SetPosNow(p);
    }
    // The world orientation saved above becomes the object's own, so it does not turn when the
    // parent's share is gone.
    pChild->SetAxis(kept.x, kept.y, kept.z, nNow, 0);
    pChild->SetAngle(kept.angle, nNow, 0);
    return pChild;
}

// An object that is not a child of this one is ignored.
void GameObject::Detach(GameObject* pChild)
{
    const std::vector<GameObject*>& attaches = m_pEx->m_attaches;
    auto it = std::find(attaches.begin(), attaches.end(), pChild);
    if (it != attaches.end())
        DetachAt(static_cast<int>(it - attaches.begin()));
}

void GameObject::DetachFromParent()
{
    if (GameObject* pParent = GetParent())
        pParent->Detach(this);
}

void GameObject::UpdateAttaches(int32_t t, const Point& pos, int32_t nAngle, const Point& axis)
{
    if (pos == g_InvalidPos)
        return;
    // Zero stays zero; any other value has t taken off, so 1500 at t = 1200 gives 300. Every child
    // moved below gets the same d.
    int32_t d = TimeToInterpolationEnd();
    if (d != 0)
        d -= t;
    const Entity* pEntity = GetEntity();
    const Orientation parent = MakeOrientation(axis, nAngle);
    const size_t nCount = m_pEx->m_attaches.size();
    // The count is taken once, so children added during the loop are not visited, and the second
    // test stops the loop if the list shrinks meanwhile.
    for (size_t i = 0; i < nCount && i < m_pEx->m_attaches.size(); ++i) {
        GameObject* pChild = m_pEx->m_attaches[i];
        if (pChild->m_nFlags & gofWaitingGC)
            continue;
        const bool bLocked = (pChild->m_nFlags & gofLockedOrientation) != 0;
        // A child on a bone is put at the parent's own position, without the spot's offset, and
        // the spot's rotation is left out of its orientation too. Its cache time is not changed.
        if (pChild->m_nFlags & kGofBoneAttached) {
            pChild->SetPos(pos, t, d);
            if (!bLocked)
                pChild->m_pEx->m_cachedAttachOrient = ZUB::ComposeOrientations(
                    parent, MakeOrientation(pChild->GetInterpolatedAxis(t), pChild->GetInterpolatedAngle(t)));
            continue;
        }
        const int nSpot = pChild->m_pEx->m_idxAttachSpot;
        const Point spot = pEntity ? pEntity->GetSpotPos(nSpot) : Point(0, 0, 0);
        Point s = TransformLocalPoint(m_nScale, MirrorPoint(spot), pos, nAngle / 60, axis);
        // A child on the ground follows only in x and y and keeps its own height, or has none if
        // it was never placed.
        if (pChild->m_nFlags & gofOnGround)
            s.z = pChild->m_Pos == g_InvalidPos ? kNoZ : pChild->m_Pos.z;
        if (!bLocked) {
            // The entity gives spot angles in whole degrees, so 90 becomes 5400. The rotations are
            // then composed from the outside in: parent, spot, child.
            const int32_t nSpotAngle = (pEntity ? pEntity->GetSpotAngle(nSpot) : 0) * 60;
            const Point spotAxis = pEntity ? pEntity->GetSpotAxis(nSpot) : Point(0, 0, 4096);
            const Orientation o = ZUB::ComposeOrientations(parent, MakeOrientation(spotAxis, nSpotAngle));
            const int32_t nNow = GetTime();
            pChild->m_pEx->m_cachedAttachOrient = ZUB::ComposeOrientations(
                o, MakeOrientation(pChild->GetInterpolatedAxis(nNow), pChild->GetInterpolatedAngle(nNow)));
        }
        pChild->SetPos(s, t, d);
        pChild->MakeExtension();
        // One less than t marks the cache as just out of date, so a request for time t computes it
        // again while one for an earlier time takes the value above.
        pChild->m_pEx->m_cacheOrientationTime = t - 1;
    }
}

// Refreshes the cached world orientation on demand. With a cache time of 1000, a call for 1000 or
// earlier returns at once and one for 1001 recomputes; bForce skips that test.
void GameObject::UpdateAttachOrientation(int32_t t, bool bForce)
{
    GameObject* pParent = GetParent();
    if (!pParent || (m_pEx->m_cacheOrientationTime >= t && !bForce))
        return;
    const Orientation parent = MakeOrientation(pParent->GetVisualAxis(t), pParent->GetVisualAngle(t));
    const Orientation own = MakeOrientation(GetInterpolatedAxis(t), GetInterpolatedAngle(t));
    if (m_nFlags & kGofBoneAttached) {
        if (!(m_nFlags & gofLockedOrientation))
            m_pEx->m_cachedAttachOrient = ZUB::ComposeOrientations(parent, own);
    } else {
        const Entity* pEntity = pParent->GetEntity();
        const int32_t nSpotAngle = (pEntity ? pEntity->GetSpotAngle(m_pEx->m_idxAttachSpot) : 0) * 60;
        m_pEx->m_cachedAttachOrient = ZUB::ComposeOrientations(
            ZUB::ComposeOrientations(parent, MakeOrientation(Point(0, 0, 4096), nSpotAngle)), own);
    }
    m_pEx->m_cacheOrientationTime = t;
}

// Moves the children to spots of the same name when the entity or state changes, since a spot
// index means nothing in another entity. Children sharing a name are spread evenly: three children
// on a name that has spots 4 and 5 get 4, 5 and 4.
void GameObject::ReassignAttachSpots(int nState, const Entity* pNew, const Entity* pOld)
{
    std::vector<GameObject*>& attaches = m_pEx->m_attaches;
    if (attaches.empty() || !pNew)
        return;
    int nBegin = 0, nEnd = 0;
    pNew->GetAllSpotsRange(nState, nBegin, nEnd);
    // Kept between calls to save allocations, so two calls must not overlap. Entry i counts the
    // children given to spot nBegin + i.
    static std::vector<int> s_Uses;
    s_Uses.assign(static_cast<size_t>(std::max(nEnd - nBegin, 0)), 0);
    // The stored indices belong to the old entity, so the names must be looked up there when it is
    // known.
    const Entity* pNames = pOld ? pOld : pNew;
    for (GameObject* pChild : attaches) {
        const ZUB::InternedStr name = pNames->GetSpotName(pChild->m_pEx->m_idxAttachSpot);
        int nBest = -1;
        for (int i = nBegin; i < nEnd; ++i)
            if (pNew->GetSpotName(i) == name && (nBest < 0 || s_Uses[i - nBegin] < s_Uses[nBest - nBegin]))
                nBest = i;
        // Without a spot of that name the child keeps its old index and bone flag.
        if (nBest < 0)
            continue;
        pChild->MakeExtension();
        pChild->m_pEx->m_idxAttachSpot = static_cast<int16_t>(nBest);
        pChild->SetBoneAttached(pNew->GetSpotBone(nBest) != ZUB::InternedStr());
        ++s_Uses[nBest - nBegin];
    }
}

void GameObject::SetBoneAttached(bool b)
{
    if (b)
        SetFlags(kGofBoneAttached);
    else
        ClearFlags(kGofBoneAttached);
}

// Scales are percentages multiplied up the chain of parents. An own scale of 50 on a 200 spot of a
// parent at 150 gives 200 * 150 / 100 = 300, then 50 * 300 / 100 = 150. Each division drops the
// remainder.
int32_t GameObject::GetWorldScale() const
{
    const GameObject* pParent = GetParent();
    if (!pParent)
        return m_nScale;
    const Entity* pEntity = pParent->GetEntity();
    const int64_t nSpotScale = pEntity ? pEntity->GetSpotScale(m_pEx->m_idxAttachSpot) : 100;
    return static_cast<int32_t>(m_nScale * (nSpotScale * pParent->GetWorldScale() / 100) / 100);
}

int32_t GameObject::GetSpotScale(int nSpot) const
{
    const Entity* pEntity = GetEntity();
    if (!pEntity || nSpot == -1)
        return GetWorldScale();
    return static_cast<int32_t>(int64_t{pEntity->GetSpotScale(nSpot)} * GetWorldScale() / 100);
}

// The result is in sixtieths of a degree, whereas GetSpotRotation answers in degrees. Without a
// spot the angle is cut to a whole degree: 5459 gives 5400.
int32_t GameObject::GetSpotAngle(int nSpot) const
{
    const Entity* pEntity = GetEntity();
    if (!pEntity || nSpot == -1)
        return GetAngle() / 60 * 60;
    const Orientation current = MakeOrientation(GetAxis(), GetAngleDeg() * 60);
    return ZUB::ComposeOrientations(current, MakeOrientation(pEntity->GetSpotAxis(nSpot), pEntity->GetSpotRotation(nSpot)))
        .angle;
}

void GameObject::GetSpotRotation(int nSpot, int32_t& nDegrees, Point& axis) const
{
    const Entity* pEntity = GetEntity();
    if (!pEntity || nSpot == -1) {
        nDegrees = GetAngle() / 60;
        axis = GetAxis();
        return;
    }
    const Orientation current = MakeOrientation(GetAxis(), GetAngleDeg() * 60);
    const Orientation r = ZUB::ComposeOrientations(
        current, MakeOrientation(pEntity->GetSpotAxis(nSpot), pEntity->GetSpotAngle(nSpot) * 60));
    nDegrees = static_cast<int32_t>(static_cast<float>(r.angle) * (1.0f / 60.0f));
    axis = AxisOf(r);
}

Point GameObject::GetSpotPos(int nSpot)
{
    const Entity* pEntity = GetEntity();
    if (!pEntity || nSpot == -1)
        return GetVisualPos(GetTime());
    return LocalToWorld(pEntity->GetSpotPos(nSpot));
}

void GameObject::GetSpotVisualPos(int nSpot, Point& out)
{
    out = Point(0, 0, kNoZ);
    if (m_pRenderObj)
        m_pRenderObj->GetSpotTransform(nSpot, out, GetTime());
    else
        out = GetSpotPos(nSpot);
}

void GameObject::GetSpotVisualRotation(int nSpot, int32_t& nDegrees, Point& axis)
{
    if (m_pRenderObj)
        m_pRenderObj->GetSpotAxisAngle(nSpot, axis, nDegrees, -1);
    else
        GetSpotRotation(nSpot, nDegrees, axis);
}

// The range is half open and empty when nBegin >= nEnd. A type without spots falls back to the
// origin type, so callers that must know whether the type itself exists use HasSpot, which has no
// fallback.
void GameObject::SpotRange(int nState, int nType, int& nBegin, int& nEnd) const
{
    nBegin = nEnd = -1;
    const Entity* pEntity = GetEntity();
    if (!pEntity)
        return;
    pEntity->GetSpotRange(nState, nType, nBegin, nEnd);
    const int nOrigin = GetOriginSpotType();
    if (nBegin >= nEnd && nType != nOrigin)
        pEntity->GetSpotRange(nState, nOrigin, nBegin, nEnd);
}

int GameObject::GetNearestSpot(int nState, int nType, const Point& p) const
{
    int nBegin, nEnd;
    SpotRange(nState, nType, nBegin, nEnd);
    if (nBegin >= nEnd)
        return -1;
    const Entity* pEntity = GetEntity();
    // The point is brought into the entity's space once, instead of taking every spot to the
    // world: moved, turned back, then divided by the scale, so 300 away at scale 200 becomes 150.
    Point q = ZUB::RotateZ(Point(p.x - m_Pos.x, p.y - m_Pos.y, p.z), -(GetAngle() / 60));
    // At scale 0 all spots lie on the object itself, and dividing would fail.
    if (m_nScale == 0)
        q = Point(0, 0, q.z);
    else
        q = Point(static_cast<int32_t>(int64_t{q.x} * 100 / m_nScale), static_cast<int32_t>(int64_t{q.y} * 100 / m_nScale),
                  q.HasZ() ? static_cast<int32_t>(int64_t{q.z} * 100 / m_nScale) : kNoZ);
    int nBest = -1;
    uint64_t nBestDist = 0;
    for (int i = nBegin; i < nEnd; ++i) {
        // Mirroring is applied to the spots, since q was not mirrored back. Only x and y count,
        // and a tie keeps the lower index. The 64-bit type is needed because 50000 squared already
        // exceeds 32 bits signed.
        const Point s = MirrorPoint(pEntity->GetSpotPos(i));
        const int64_t dx = int64_t{s.x} - q.x, dy = int64_t{s.y} - q.y;
        const uint64_t nDist = static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
        if (nBest < 0 || nDist < nBestDist) {
            nBest = i;
            nBestDist = nDist;
        }
    }
    return nBest;
}

int GameObject::GetRandomSpot(int nState, int nType) const
{
    int nBegin, nEnd;
    SpotRange(nState, nType, nBegin, nEnd);
    if (nBegin >= nEnd || !ZUB::g_pRandom)
        return -1;
    return nBegin + ZUB::g_pRandom->Range(0, nEnd - nBegin);
}

// An empty range returns before a number is drawn, so such a call does not advance the generator.
int GameObject::GetRandomSpotSync(int nState, int nType) const
{
    int nBegin, nEnd;
    SpotRange(nState, nType, nBegin, nEnd);
    ZUB::IRandomGenerator* pRandom = GetSyncRandomGenerator();
    if (nBegin >= nEnd || !pRandom)
        return -1;
    return nBegin + pRandom->Range(0, nEnd - nBegin);
}

bool GameObject::HasSpot(int nState, int nType, int& nBegin, int& nEnd) const
{
    nBegin = nEnd = -1;
    const Entity* pEntity = GetEntity();
    if (!pEntity)
        return false;
    pEntity->GetSpotRange(nState, nType, nBegin, nEnd);
    // An empty range such as 7, 7 is reported as -1, -1, so callers see one form of "none".
    if (nBegin >= nEnd) {
        nBegin = nEnd = -1;
        return false;
    }
    return true;
}

void GameObject::GetAllSpotsRange(int nState, int& nBegin, int& nEnd) const
{
    nBegin = nEnd = -1;
    const Entity* pEntity = GetEntity();
    if (!pEntity)
        return;
    pEntity->GetAllSpotsRange(nState, nBegin, nEnd);
    if (nBegin >= nEnd)
        nBegin = nEnd = -1;
}

// The object's own angle is not added: nDegrees is the whole turn. A missing z is passed on as
// kNoZ, because scaling the marker would turn it into an ordinary height.
Point GameObject::GetStepVector(int nState, int32_t nDegrees) const
{
    const Entity* pEntity = GetEntity();
    if (!pEntity)
        return Point(0, 0, 0);
    const Point v = pEntity->GetStepVector(nState);
    const Point scaled(static_cast<int32_t>(int64_t{v.x} * m_nScale / 100),
                       static_cast<int32_t>(int64_t{v.y} * m_nScale / 100),
                       v.HasZ() ? static_cast<int32_t>(int64_t{v.z} * m_nScale / 100) : kNoZ);
    return ZUB::RotateZ(scaled, nDegrees);
}

} // namespace ZOK
