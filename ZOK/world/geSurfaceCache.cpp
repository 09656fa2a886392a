#include "ZOK/world/geSurfaceCache.h"

#include <atomic>

namespace ZOK {

namespace {

std::atomic<bool> s_bWorldSurfacesUseCache{true};

} // namespace

void SetWorldSurfacesUseCache(bool bOn) { s_bWorldSurfacesUseCache.store(bOn, std::memory_order_relaxed); }

bool GetWorldSurfacesUseCache() { return s_bWorldSurfacesUseCache.load(std::memory_order_relaxed); }

void ClearObjectSurfaceCache() {}

} // namespace ZOK
