// Object surfaces in world space and the cache that keeps them.
//
// Entity states carry typed surfaces: triangles in the entity's own space
// (geEntity.h). ComputeObjectSurfaces turns one object's surfaces of one
// type into world space at the object's current clock: mirrored y, scale
// percent, whole-degree rotation about the axis, then the visual position.
// A point without height is taken at 0 before rotating; the results have no
// height when the object's position has none. Mirroring swaps the second and
// third points so the winding stays the same.
//
// The cache maps an object to a creation frame and, per surface type, the
// world surfaces computed for it. The frame counter starts at 0 and advances
// once per game update pass (PruneSurfaceCache, on the game thread under the
// game lock); nothing is stored while it is 0 or while const.ObjSurfaceCache
// is 0. Entries are never refreshed by use: a prune keeps about the 800
// youngest entries once the cache holds 1000 or more, and clears the whole
// cache when more than 800 share the youngest age bucket. An object's entry
// is forgotten whenever its surfaces are lifted, its map mask changes or it
// is destroyed, and the whole cache is emptied when a map is cleared.
//
// The session turns the world-surface switch off while the mission's
// start-up script runs (objects are placed and moved wholesale then), so
// stamping computes surfaces directly during that time.
//
// Threads: everything here runs on the game thread under the game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ZUB/core/crPoint.h"

namespace ZOK {

class GameObject;

// One world-space surface triangle: the surface's value (a terrain-type
// index for terrain surfaces, the name's number for blockpass) and its three
// points (z none when the object has no height).
struct WorldSurface {
    uint32_t m_nValue = 0;
    ZUB::Point m_Points[3];
};
using WorldSurfaces = std::vector<WorldSurface>;

// Whether stamping may take world surfaces from (and put them into) the
// cache.
void SetWorldSurfacesUseCache(bool bOn);
bool GetWorldSurfacesUseCache();

// Appends the object's world surfaces of one type (0..22): nothing without
// an entity, a state or surfaces of that type.
void ComputeObjectSurfaces(GameObject* pObject, int nType, WorldSurfaces& out);
// Replaces out with the object's surfaces of the type: from the cache on a
// hit, else computed (and stored, when the cache may store).
void GetObjectSurfacesCached(WorldSurfaces& out, int nType, GameObject* pObject);
// Replaces out with the cached surfaces; false when the object or the type
// is not cached.
bool LookupObjectSurfaces(GameObject* pObject, int nType, WorldSurfaces& out);
// Creates the object's entry (with the current frame) when it has none and
// stores a copy under the type unless the type is there already; nothing
// while the frame counter is 0.
void StoreObjectSurfaces(GameObject* pObject, int nType, const WorldSurfaces& surfaces);
// Erases the object's entry, if any.
void ForgetObjectSurfaces(GameObject* pObject);
// Empties the cache and returns its table to the initial size.
void ClearSurfaceCache();
// One pass of the game update thread: prunes the cache (see above) and
// advances the frame counter.
void PruneSurfaceCache();

// For statistics and tests: the number of entries, the frame counter, an
// entry's creation frame (false when the object has none).
size_t GetSurfaceCacheSize();
uint32_t GetSurfaceCacheFrame();
void SetSurfaceCacheFrame(uint32_t nFrame);
bool GetSurfaceCacheEntryFrame(GameObject* pObject, uint32_t& nFrame);

} // namespace ZOK
