// STAND-IN for surface stamping; see geSurfacesStandIn.h.
// Delete with it.
#include "ZOK/objects/geSurfacesStandIn.h"

#include "ZOK/objects/geObject.h"

namespace ZOK {

namespace {

SurfaceCallCounts s_Counts;

void Count(int (&counts)[kSurfaceKinds], uint32_t nKinds)
{
    for (int i = 0; i < kSurfaceKinds; ++i)
        if (nKinds & (1u << i))
            ++counts[i];
}

} // namespace

SurfaceCallCounts& GetSurfaceCallCounts() { return s_Counts; }

void ResetSurfaceCallCounts() { s_Counts = SurfaceCallCounts(); }

void GameObject::ApplySurfaces(uint32_t nKinds, int) { Count(s_Counts.m_Applied, nKinds); }

void GameObject::RemoveSurfaces(uint32_t nKinds) { Count(s_Counts.m_Removed, nKinds); }

} // namespace ZOK
