// STAND-IN for the object and walkable surfaces; see geSurfacesStandIn.h.
// Delete with it.
#include "ZOK/objects/geSurfacesStandIn.h"

#include <climits>

#include "ZOK/objects/geObject.h"

namespace ZOK {

namespace {

SurfaceCallCounts s_Counts;
WalkableHeightFunction s_Walkable;

void Count(int (&counts)[kSurfaceKinds], uint32_t nKinds)
{
    for (int i = 0; i < kSurfaceKinds; ++i)
        if (nKinds & (1u << i))
            ++counts[i];
}

} // namespace

SurfaceCallCounts& GetSurfaceCallCounts() { return s_Counts; }

void ResetSurfaceCallCounts() { s_Counts = SurfaceCallCounts(); }

void ForgetObjectSurfaces(GameObject*) { ++s_Counts.m_nForgotten; }

void SetWalkableHeightFunction(WalkableHeightFunction fn) { s_Walkable = std::move(fn); }

int32_t GetWalkableHeightAt(const ZUB::Point& p) { return s_Walkable ? s_Walkable(p) : INT32_MIN; }

void GameObject::ApplySurfaces(uint32_t nKinds, int) { Count(s_Counts.m_Applied, nKinds); }

void GameObject::RemoveSurfaces(uint32_t nKinds) { Count(s_Counts.m_Removed, nKinds); }

} // namespace ZOK
