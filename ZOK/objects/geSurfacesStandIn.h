// STAND-IN for surface stamping, until the passability grids it stamps
// into exist: delete this file and geSurfacesStandIn.cpp when
// GameObject::ApplySurfaces and GameObject::RemoveSurfaces are built.
//
// Stamping and lifting stamp nothing here: they count their calls per
// surface kind, so tests see which kinds an operation stamps and lifts, and
// when, and remember which objects would now be stamped.
#pragma once

#include <cstdint>

namespace ZOK {

class GameObject;

constexpr int kSurfaceKinds = 23;

struct SurfaceCallCounts {
    int m_Applied[kSurfaceKinds] = {};
    int m_Removed[kSurfaceKinds] = {};
    // Stamping calls that would stamp something: the object's entity
    // defines its state and its map mask lets surfaces be stamped (neither
    // efNoSurfaces nor efNoGeometricSurf); and the state the last stamped.
    int m_nStamped = 0;
    int m_nLastStampedState = -1;
};

// True while the object's surfaces are stamped: a stamping call that would
// stamp something came after the last lifting call.
bool AreSurfacesStamped(const GameObject* pObject);

// The counts since the last reset.
SurfaceCallCounts& GetSurfaceCallCounts();
void ResetSurfaceCallCounts();

} // namespace ZOK
