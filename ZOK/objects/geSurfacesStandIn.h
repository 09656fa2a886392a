// STAND-IN for the object surfaces and the walkable surfaces, until the
// surface code exists: delete this file and geSurfacesStandIn.cpp when
// GameObject::ApplySurfaces, GameObject::RemoveSurfaces,
// ForgetObjectSurfaces and the walkable-surface heights are built.
//
// Stamping and lifting stamp nothing here: they count their calls per
// surface kind, so tests see which kinds an operation stamps and lifts, and
// when. No object has walkable surfaces unless a test supplies a walkable
// height function.
#pragma once

#include <cstdint>
#include <functional>

#include "ZUB/core/crPoint.h"

namespace ZOK {

class GameObject;

constexpr int kSurfaceKinds = 23;

struct SurfaceCallCounts {
    int m_Applied[kSurfaceKinds] = {};
    int m_Removed[kSurfaceKinds] = {};
    int m_nForgotten = 0;
};

// The counts since the last reset.
SurfaceCallCounts& GetSurfaceCallCounts();
void ResetSurfaceCallCounts();

// Drops the object's entry from the world-surface cache.
void ForgetObjectSurfaces(GameObject* pObject);

// The highest walkable surface at a point, or INT32_MIN for none. Null
// restores "none anywhere".
using WalkableHeightFunction = std::function<int32_t(const ZUB::Point&)>;
void SetWalkableHeightFunction(WalkableHeightFunction fn);
int32_t GetWalkableHeightAt(const ZUB::Point& p);

} // namespace ZOK
