// The object-surface cache: the world-space entity surfaces of objects,
// kept so that queries in one frame do not transform them again.
//
// The session turns the cache off while the mission's start-up script runs
// (objects are placed and moved wholesale then), and the object map empties
// it before it deletes its objects, so no stale object stays in it. Until
// the surface code fills the cache nothing is cached: the switch and the
// emptying exist so that their callers call them where they belong.
#pragma once

namespace ZOK {

// Whether world surfaces may be taken from (and put into) the cache.
void SetWorldSurfacesUseCache(bool bOn);
bool GetWorldSurfacesUseCache();
// Forgets every cached surface.
void ClearObjectSurfaceCache();

} // namespace ZOK
