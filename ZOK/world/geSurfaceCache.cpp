/*
 * Works out the world-space surface triangles of an object for one surface type and remembers them
 * per object and type. GetObjectSurfacesCached is the usual way in: it tries the lookup, and on a
 * miss computes the list and stores it. A stored list is not checked against the object's later
 * state, position or scale, so ForgetObjectSurfaces has to be called when those change.
 * PruneSurfaceCache advances the frame counter that dates the entries and, once the map is large,
 * drops the oldest ones.
 */
#include "ZOK/world/geSurfaceCache.h"

#include <atomic>
#include <map>
#include <unordered_map>
#include <utility>

#include "ZOK/lua/luaVars.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZUB/core/crAngle.h"

namespace ZOK {

namespace {

// With 0, GetObjectSurfacesCached neither looks up nor stores. Entries already held stay and are
// served again once the variable is back on.
LuaInt s_ObjSurfaceCache("const.ObjSurfaceCache", 1);

// Separate from const.ObjSurfaceCache: GetObjectSurfacesCached does not consult this flag.
std::atomic<bool> s_bWorldSurfacesUseCache{true};

struct CacheEntry {
    // Frame in which the object's first list was stored. Neither lookups nor lists added later for
    // other types renew it, so age means time since creation, not since last use.
    uint32_t m_nFrame = 0;
    std::map<int, WorldSurfaces> m_Types;
};
using SurfaceCache = std::unordered_map<GameObject*, CacheEntry>;

// Keyed by address, and the pointer is never followed here. An object must be forgotten before it
// is deleted, or a new one at the same address would be given its surfaces.
SurfaceCache g_SurfaceCache;
uint32_t g_SurfaceCacheFrame = 0;

// A prune starts once the cache holds this many entries and keeps the
// youngest age buckets whose running count stays at most kPruneKeep.
constexpr size_t kPruneThreshold = 1000;
constexpr int kPruneKeep = 800;
constexpr int kAgeBuckets = 61;

// Ages below 200 frames in buckets of 10, below 2200 in buckets of 100,
// below 22200 in buckets of 1000, older ones in the last bucket.
int AgeBucket(uint32_t nAge)
{
    // Age 350 gives 20 + 150 / 100 = 21, and BucketLowerAge(21) gives 2100 - 1800 = 300. The two
    // functions must change together.
    if (nAge < 200)
        return static_cast<int>(nAge / 10);
    if (nAge < 2200)
        return static_cast<int>(20 + (nAge - 200) / 100);
    if (nAge < 22200)
        return static_cast<int>(40 + (nAge - 2200) / 1000);
    return 60;
}

// The youngest age of a bucket.
uint32_t BucketLowerAge(int k)
{
    if (k < 20)
        return static_cast<uint32_t>(k * 10);
    if (k < 40)
        return static_cast<uint32_t>(k * 100 - 1800);
    if (k < 60)
        return static_cast<uint32_t>(k * 1000 - 37800);
    return 22200;
}

} // namespace

void SetWorldSurfacesUseCache(bool bOn) { s_bWorldSurfacesUseCache.store(bOn, std::memory_order_relaxed); }

bool GetWorldSurfacesUseCache() { return s_bWorldSurfacesUseCache.load(std::memory_order_relaxed); }

// Appends to the list without clearing it; an object with no entity or no surfaces adds nothing.
void ComputeObjectSurfaces(GameObject* pObject, int nType, WorldSurfaces& out)
{
    const Entity* pEntity = pObject->GetEntity();
    if (!pEntity)
        return;
    const int nState = pObject->GetState();
    const int nCount = pEntity->GetSurfaceCount(nState, nType);
    const Entity::Surface* pSurfaces = pEntity->GetSurfaces(nState, nType);
    if (nCount <= 0 || !pSurfaces)
        return;
    // One time for angle, axis and position, so that all three describe the same moment.
    const int32_t t = pObject->GetTime();
    // The angle comes in sixtieths of a degree: 5400 gives 90. Fractions of a degree are cut off.
    const int32_t nDegrees = pObject->GetVisualAngle(t) / 60;
    const ZUB::Point axis = pObject->GetVisualAxis(t);
    const ZUB::Point pos = pObject->GetVisualPos(t);
    const bool bMirrored = pObject->IsMirrored();
    const int64_t nScale = pObject->GetScale();
    out.reserve(out.size() + static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i) {
        WorldSurface surface;
        surface.m_nValue = pSurfaces[i].m_nValue;
        for (int k = 0; k < 3; ++k) {
            const ZUB::Point& local = pSurfaces[i].m_Points[k];
            const int64_t y = bMirrored ? -int64_t{local.y} : int64_t{local.y};
            // Scale is a percentage: 250 at scale 150 gives 375. The product is taken in 64 bits
            // so it cannot overflow before the division.
            const ZUB::Point scaled(static_cast<int32_t>(local.x * nScale / 100), static_cast<int32_t>(y * nScale / 100),
                                    local.HasZ() ? static_cast<int32_t>(local.z * nScale / 100) : 0);
            ZUB::Point world = ZUB::RotateAroundAxisDeg(scaled, axis, nDegrees);
            world.x += pos.x;
            world.y += pos.y;
            world.z = pos.HasZ() ? world.z + pos.z : ZUB::kNoZ;
            surface.m_Points[k] = world;
        }
        // Negating y reverses the triangle's winding; swapping two corners restores it.
        if (bMirrored)
            std::swap(surface.m_Points[1], surface.m_Points[2]);
        out.push_back(surface);
    }
}

bool LookupObjectSurfaces(GameObject* pObject, int nType, WorldSurfaces& out)
{
    const auto it = g_SurfaceCache.find(pObject);
    if (it == g_SurfaceCache.end())
        return false;
    const auto itType = it->second.m_Types.find(nType);
    if (itType == it->second.m_Types.end())
        return false;
    // An empty list is a hit too, so objects without surfaces are not computed again.
    out = itType->second;
    return true;
}

void StoreObjectSurfaces(GameObject* pObject, int nType, const WorldSurfaces& surfaces)
{
    // Nothing is stored while the counter is 0, which lasts until the first PruneSurfaceCache.
    if (g_SurfaceCacheFrame == 0)
        return;
    auto [it, bNew] = g_SurfaceCache.try_emplace(pObject);
    if (bNew)
        it->second.m_nFrame = g_SurfaceCacheFrame;
    it->second.m_Types.try_emplace(nType, surfaces);
}

void GetObjectSurfacesCached(WorldSurfaces& out, int nType, GameObject* pObject)
{
    const bool bCache = s_ObjSurfaceCache.m_nValue != 0;
    if (bCache && LookupObjectSurfaces(pObject, nType, out))
        return;
    out.clear();
    ComputeObjectSurfaces(pObject, nType, out);
    if (bCache)
        StoreObjectSurfaces(pObject, nType, out);
}

void ForgetObjectSurfaces(GameObject* pObject)
{
    if (!g_SurfaceCache.empty())
        g_SurfaceCache.erase(pObject);
}

// Swapping with a temporary also releases the table's memory.
void ClearSurfaceCache() { SurfaceCache().swap(g_SurfaceCache); }

void PruneSurfaceCache()
{
    if (g_SurfaceCache.size() >= kPruneThreshold) {
        int aHistogram[kAgeBuckets] = {};
        // Unsigned subtraction keeps ages right when the counter wraps around.
        for (const auto& [pObject, entry] : g_SurfaceCache)
            ++aHistogram[AgeBucket(g_SurfaceCacheFrame - entry.m_nFrame)];
        int k = 0, nSum = 0;
        // With 500 entries of age 5 and 600 of age 15, the sum passes 800 at bucket 1, so the
        // limit is 10 and the 500 stay. If the sum never passes it, k ends at 60 and only ages
        // from 22200 go.
        for (; k < kAgeBuckets - 1; ++k) {
            nSum += aHistogram[k];
            if (nSum > kPruneKeep)
                break;
        }
        const uint32_t nLimit = BucketLowerAge(k);
        // When bucket 0 alone exceeds kPruneKeep the limit is 0, no entry is younger, and the
        // whole cache is dropped.
        bool bAnyYounger = false;
        for (const auto& [pObject, entry] : g_SurfaceCache)
            if (g_SurfaceCacheFrame - entry.m_nFrame < nLimit) {
                bAnyYounger = true;
                break;
            }
        if (bAnyYounger)
            std::erase_if(g_SurfaceCache,
                          [nLimit](const auto& item) { return g_SurfaceCacheFrame - item.second.m_nFrame >= nLimit; });
        else
            ClearSurfaceCache();
    }
    ++g_SurfaceCacheFrame;
}

size_t GetSurfaceCacheSize() { return g_SurfaceCache.size(); }

uint32_t GetSurfaceCacheFrame() { return g_SurfaceCacheFrame; }

// Setting the counter back makes the ages of later-dated entries wrap to huge values, which count
// as oldest.
void SetSurfaceCacheFrame(uint32_t nFrame) { g_SurfaceCacheFrame = nFrame; }

bool GetSurfaceCacheEntryFrame(GameObject* pObject, uint32_t& nFrame)
{
    const auto it = g_SurfaceCache.find(pObject);
    if (it == g_SurfaceCache.end())
        return false;
    nFrame = it->second.m_nFrame;
    return true;
}

} // namespace ZOK
