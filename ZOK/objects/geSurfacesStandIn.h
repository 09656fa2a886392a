// STAND-IN for surface stamping, until the passability grids it stamps
// into exist: delete this file and geSurfacesStandIn.cpp when
// GameObject::ApplySurfaces and GameObject::RemoveSurfaces are built.
//
// Stamping and lifting stamp nothing here: they count their calls per
// surface kind, so tests see which kinds an operation stamps and lifts, and
// when.
#pragma once

#include <cstdint>

namespace ZOK {

class GameObject;

constexpr int kSurfaceKinds = 23;

struct SurfaceCallCounts {
    int m_Applied[kSurfaceKinds] = {};
    int m_Removed[kSurfaceKinds] = {};
};

// The counts since the last reset.
SurfaceCallCounts& GetSurfaceCallCounts();
void ResetSurfaceCallCounts();

} // namespace ZOK
