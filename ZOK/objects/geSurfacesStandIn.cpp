// STAND-IN for surface stamping; see geSurfacesStandIn.h.
// Delete with it.
#include "ZOK/objects/geSurfacesStandIn.h"

#include <set>

#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"

namespace ZOK {

namespace {

SurfaceCallCounts s_Counts;
// Holds addresses only for lookup; it neither owns nor dereferences the objects.
std::set<const GameObject*> s_Stamped;

// Bit i of the mask raises counts[i]: nKinds 5 raises counts[0] and counts[2]. Bits from
// kSurfaceKinds up are ignored.
void Count(int (&counts)[kSurfaceKinds], uint32_t nKinds)
{
    for (int i = 0; i < kSurfaceKinds; ++i)
        if (nKinds & (1u << i))
            ++counts[i];
}

} // namespace

SurfaceCallCounts& GetSurfaceCallCounts() { return s_Counts; }

void ResetSurfaceCallCounts()
{
    s_Counts = SurfaceCallCounts();
    s_Stamped.clear();
}

void GameObject::ApplySurfaces(uint32_t nKinds, int)
{
    // Counted before the checks below, so refused calls show up here too; a refusal leaves an
    // earlier stamp in place.
    Count(s_Counts.m_Applied, nKinds);
    const Entity* pEntity = GetEntity();
    if (pEntity && pEntity->IsValidState(GetState()) && !(GetEnumFlags() & (efNoSurfaces | efNoGeometricSurf))) {
        ++s_Counts.m_nStamped;
        s_Stamped.insert(this);
        s_Counts.m_nLastStampedState = GetState();
    }
}

void GameObject::RemoveSurfaces(uint32_t nKinds)
{
    Count(s_Counts.m_Removed, nKinds);
    // Whatever the mask, even 0, the whole stamp goes; erasing an absent object does nothing.
    s_Stamped.erase(this);
}

bool AreSurfacesStamped(const GameObject* pObject) { return s_Stamped.count(pObject) != 0; }

} // namespace ZOK
