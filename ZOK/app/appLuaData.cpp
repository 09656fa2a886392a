// Data utilities for scripts: small integer geometry (clipping a segment to
// a box, composing rotations, comparing distances), file size and age,
// removing duplicated permanent objects, the surfaces of the objects in a
// box, and queries of the loaded entities and terrain textures.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ZOK/app/appEntityFiles.h"
#include "ZOK/app/appLuaInternal.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geEntity.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/world/geMap.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geSurfaceCache.h"
#include "ZOK/world/geTerrainTextures.h"
#include "ZUB/core/crAngle.h"
#include "ZUB/core/crBox.h"
#include "ZUB/core/crBucketSort.h"
#include "ZUB/core/crDateTime.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

namespace {

constexpr int64_t kTicksPerDay = 864000000000LL; // 100-nanosecond units
constexpr int64_t kFixedOne = 1024;

bool Inside(const ZUB::Box& box, const ZUB::Point& p)
{
    return box.min.x <= p.x && p.x < box.max.x && box.min.y <= p.y && p.y < box.max.y && box.min.z <= p.z &&
           p.z < box.max.z;
}

// A calendar time as 100-nanosecond units from a fixed day.
int64_t ToTicks(const ZUB::DateTime& date)
{
    // Days from 1 March of year 0 (the civil-calendar day count).
    const int64_t y = int64_t(date.m_nYear) - (date.m_nMonth <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t m = date.m_nMonth;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.m_nDay - 1;
    const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return days * kTicksPerDay + ((int64_t(date.m_nHour) * 60 + date.m_nMinute) * 60 + date.m_nSecond) * 10000000LL +
           int64_t(date.m_nMilliseconds) * 10000;
}

void SortUnique(std::vector<std::string>& names)
{
    names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

int PushStrings(lua_State* L, const std::vector<std::string>& names)
{
    std::vector<const char*> texts;
    for (const std::string& name : names)
        texts.push_back(name.c_str());
    return PushCStringVector(L, texts);
}

// An object's place among the candidates for removal: its position, with
// the sign bits flipped so that unsigned order is signed order, and its
// place in the map's order. Duplicates share a position, so sorting these
// small keys brings every set of duplicates together; only objects that
// share a position are compared by their whole DuplicateKey.
struct PlaceKey {
    uint64_t nXY;
    uint32_t nZ;
    uint32_t nIndex;

    bool operator<(const PlaceKey& o) const
    {
        if (nXY != o.nXY)
            return nXY < o.nXY;
        if (nZ != o.nZ)
            return nZ < o.nZ;
        return nIndex < o.nIndex;
    }
    bool SamePlace(const PlaceKey& o) const { return nXY == o.nXY && nZ == o.nZ; }
};

uint32_t Ordered(int32_t n) { return static_cast<uint32_t>(n) ^ 0x80000000u; }

// The working arrays of CleanDuplicates, one set per thread, kept from call
// to call with their memory: a map of many objects needs megabytes of them,
// and memory taken afresh each time costs more in first touches than the
// search itself. They are done with before the first object is deleted, so
// a call made from what a deletion runs finds them free.
struct DuplicateSearch {
    std::vector<GameObject*> objects;
    std::vector<PlaceKey> keys;
    std::vector<PlaceKey> sorted;
    std::vector<uint32_t> counts;
    std::vector<GameObject*> shared;
    std::vector<size_t> runEnds;
    std::vector<DuplicateKey> candidates;
};

// How far ahead of the object being read its successors are fetched.
constexpr size_t kFetchAhead = 16;

// Starts reading the object into the cache (its first and last bytes).
void FetchObject(const GameObject* pObject)
{
    const char* p = reinterpret_cast<const char*>(pObject);
    __builtin_prefetch(p);
    __builtin_prefetch(p + sizeof(GameObject) - 1);
}

} // namespace

void BoundSegmentInBox(const ZUB::Point& a, const ZUB::Point& b, const ZUB::Box& box, ZUB::Point& first,
                       ZUB::Point& second)
{
    const bool bInA = Inside(box, a), bInB = Inside(box, b);
    if (bInA == bInB) {
        first = a;
        second = b;
        return;
    }
    const ZUB::Point& o = bInA ? a : b;
    const ZUB::Point& p = bInA ? b : a;
    int64_t t = kFixedOne;
    auto lower = [&](int32_t nFace, int32_t nO, int32_t nP) {
        t = std::min(t, (int64_t(nFace) - nO) * kFixedOne / (int64_t(nP) - nO));
    };
    if (p.x < box.min.x)
        lower(box.min.x, o.x, p.x);
    if (p.y < box.min.y)
        lower(box.min.y, o.y, p.y);
    if (p.z < box.min.z)
        lower(box.min.z, o.z, p.z);
    if (p.x >= box.max.x)
        lower(box.max.x, o.x, p.x);
    if (p.y >= box.max.y)
        lower(box.max.y, o.y, p.y);
    if (p.z >= box.max.z)
        lower(box.max.z, o.z, p.z);
    first = o;
    second.x = int32_t(o.x + (int64_t(p.x) - o.x) * t / kFixedOne);
    second.y = int32_t(o.y + (int64_t(p.y) - o.y) * t / kFixedOne);
    const int64_t dz = int64_t(p.z) - o.z;
    if (o.z == ZUB::kNoZ || p.z == ZUB::kNoZ || dz == ZUB::kNoZ || dz * t == ZUB::kNoZ)
        second.z = ZUB::kNoZ;
    else
        second.z = int32_t(o.z + dz * t / kFixedOne);
}

int l_xor(lua_State* L)
{
    int a = 0, b = 0;
    LuaArgs args = GetArgs(L, a, b);
    if (args.error) {
        LuaReportArgs(args);
        return PushNumber(L, 0);
    }
    return PushNumber(L, a ^ b);
}

int l_BoundSegmentInBox(lua_State* L)
{
    ZUB::Point* pA;
    ZUB::Point* pB;
    ZUB::Box* pBox;
    LuaArgs args = GetArgs(L, pA, pB, pBox);
    if (args.error)
        return LuaReportArgs(args);
    ZUB::Point first, second;
    BoundSegmentInBox(*pA, *pB, *pBox, first, second);
    PushPoint(L, first);
    PushPoint(L, second);
    return 2;
}

int l_ComposeRotation(lua_State* L)
{
    ZUB::Point* pAxis1;
    ZUB::Point* pAxis2;
    int nDeg1 = 0, nDeg2 = 0;
    LuaArgs args = GetArgs(L, pAxis1, nDeg1, pAxis2, nDeg2);
    if (args.error)
        return LuaReportArgs(args);
    ZUB::Point axis;
    int32_t nAngle = 0;
    ZUB::ComposeRotations(*pAxis1, nDeg1 * 60, *pAxis2, nDeg2 * 60, axis, nAngle);
    PushPoint(L, axis);
    lua_pushinteger(L, nAngle / 60);
    return 2;
}

// A fixed order of objects: by handle, the same on every run.
int l_CompTables(lua_State* L)
{
    GameObject* pA;
    GameObject* pB;
    LuaArgs args = GetArgs(L, pA, pB);
    if (args.error) {
        LuaReportArgs(args);
        return PushNumber(L, 0);
    }
    if (pA == pB)
        return PushNumber(L, 0);
    return PushNumber(L, int32_t(pA->GetHandle()) < int32_t(pB->GetHandle()) ? -1 : 1);
}

// Squared distances in x and y only, in 64 bits; the test is strict.
int l_CompDistances(lua_State* L)
{
    ZUB::Point* pA;
    ZUB::Point* pB;
    ZUB::Point* pC;
    int nK;
    LuaArgs args = GetArgs(L, pA, pB, pC, nK);
    if (args.error) {
        LuaReportArgs(args);
        return PushBool(L, false);
    }
    auto dist2 = [](const ZUB::Point& u, const ZUB::Point& v) {
        const int64_t dx = int64_t(u.x) - v.x, dy = int64_t(u.y) - v.y;
        return dx * dx + dy * dy;
    };
    return PushBool(L, dist2(*pA, *pB) < int64_t(nK) * dist2(*pB, *pC));
}

// A missing file is looked for again with ".dds" for its extension (an
// image converted for this platform); a name without an extension has no
// such twin.
int l_FileSize(lua_State* L)
{
    const char* szPath;
    if (GetArgs(L, szPath).error || CheckScriptPath(L, 1))
        return PushNumber(L, 0);
    if (ZUB::FS::Exists(szPath))
        return PushNumber(L, int(ZUB::FS::GetSize(szPath)));
    std::string path = szPath;
    const size_t nDot = path.rfind('.');
    const size_t nSlash = path.find_last_of("/\\");
    if (nDot == std::string::npos || (nSlash != std::string::npos && nDot < nSlash))
        return PushNumber(L, 0);
    path.replace(nDot, std::string::npos, ".dds");
    return PushNumber(L, int(ZUB::FS::GetSize(path.c_str())));
}

int l_FileAgeOlderThanDays(lua_State* L)
{
    const char* szPath = nullptr;
    int nDays;
    LuaArgs args = GetArgs(L, szPath, nDays);
    if (args.error)
        return LuaReportArgs(args);
    // A file outside the game's folders is answered as one without a date.
    if (CheckScriptPath(L, 1))
        return PushBool(L, true);
    ZUB::RCPtr<ZUB::IBlock> pValue;
    uint8_t bytes[ZUB::kDateTimeBytes];
    if (ZUB::FS::GetMetadata(szPath, ZUB::FS::KeyCreationTime(), pValue) || !pValue ||
        pValue->GetSize() < ZUB::kDateTimeBytes || pValue->Read(0, bytes, ZUB::kDateTimeBytes))
        return PushBool(L, true);
    ZUB::DateTime created{}, now{};
    ZUB::GetDateTime(bytes, created);
    ZUB::GetLocalDateTime(now);
    const int64_t nCreated = ToTicks(created), nNow = ToTicks(now);
    return PushBool(L, nNow >= nCreated && nNow - nCreated >= int64_t(nDays) * kTicksPerDay);
}

int l_GetAllEntities(lua_State* L)
{
    const int nCount = GetEntityCount();
    lua_createtable(L, 0, nCount);
    for (int i = 0; i < nCount; ++i) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, GetEntityNameAt(i).c_str());
    }
    return 1;
}

int l_DoEntityExist(lua_State* L)
{
    const char* szName;
    LuaArgs args = GetArgs(L, szName);
    if (args.error) {
        LuaReportArgs(args);
        return PushBool(L, false);
    }
    return PushBool(L, FindEntity(szName) != nullptr);
}

namespace {
MaterialTextureLister g_pfnMaterialTextures = nullptr;
}

void SetMaterialTextureLister(MaterialTextureLister pfnLister) { g_pfnMaterialTextures = pfnLister; }
MaterialTextureLister GetMaterialTextureLister() { return g_pfnMaterialTextures; }

// Textures, meshes and animations of every state. The textures are those of
// the main mesh's materials, named by the renderer's lister (none without
// a renderer).
int l_GetEntityFiles(lua_State* L)
{
    const char* szName;
    LuaArgs args = GetArgs(L, szName);
    if (args.error)
        return LuaReportArgs(args);
    const Entity* pEntity = FindEntity(szName);
    if (!pEntity)
        return 0;
    std::vector<const Entity::State*> states = {pEntity->GetDefaultState()};
    std::vector<int> indices;
    pEntity->GetValidStates(indices);
    for (int nState : indices)
        states.push_back(pEntity->GetState(nState, true));
    std::vector<std::string> textures, meshes, anims;
    for (const Entity::State* pState : states) {
        if (!pState)
            continue;
        if (!pState->m_Components.empty()) {
            const Entity::Component& main = pState->m_Components.front();
            meshes.push_back(main.m_MeshFile);
            if (g_pfnMaterialTextures)
                for (const Entity::Material& m : main.m_Materials)
                    g_pfnMaterialTextures(m.m_File.c_str(), textures);
        }
        anims.push_back(pState->m_AnimFile);
    }
    SortUnique(textures);
    SortUnique(meshes);
    SortUnique(anims);
    PushStrings(L, textures);
    PushStrings(L, meshes);
    PushStrings(L, anims);
    return 3;
}

int l_GetEntityMaxSurfacesBox(lua_State* L) { return PushBox(L, EntityManager::GetSurfacesBoxUnion()); }

int l_GetEntityMaxSurfacesRadius(lua_State* L) { return PushNumber(L, EntityManager::GetMaxSurfaceReach()); }

int l_GetTerrainTextureFiles(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TNUMBER)
        return 0;
    const int nIndex = int(lua_tointeger(L, 1));
    if (nIndex < 0 || nIndex >= GetTerrainTypeCount())
        return 0;
    const TerrainTexture& texture = GetTerrainTexture(nIndex);
    std::vector<const char*> files;
    for (const std::string* pName : {&texture.m_Diffuse, &texture.m_Normal, &texture.m_Specular})
        if (!pName->empty())
            files.push_back(pName->c_str());
    return PushCStringVector(L, files);
}

DuplicateKey MakeDuplicateKey(GameObject* pObject)
{
    const ZUB::Point& pos = pObject->GetPos();
    // Attached objects answer with their cached world orientation.
    const ZUB::Point axis = pObject->GetAxis();
    const ObjectClass* pClass = pObject->GetClass();
    return DuplicateKey{pos.x,
                        pos.y,
                        pos.z,
                        pObject->GetScale(),
                        axis.x,
                        axis.y,
                        axis.z,
                        pObject->GetAngleDeg(),
                        // Class names are interned: one address per name.
                        pClass ? pClass->m_Name.c_str() : nullptr,
                        pObject};
}

int CleanDuplicates(CMap& map)
{
    thread_local DuplicateSearch t_Search;
    DuplicateSearch& search = t_Search;
    std::vector<GameObject*>& objects = search.objects;
    std::vector<PlaceKey>& keys = search.keys;
    objects.clear();
    keys.clear();
    map.CollectAll(objects, 0, 0xFFFFFFFFu);
    keys.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i + kFetchAhead < objects.size())
            FetchObject(objects[i + kFetchAhead]);
        const GameObject* pObject = objects[i];
        if (!(pObject->GetFlags() & gofPermanent))
            continue;
        const ZUB::Point& pos = pObject->GetPos();
        const uint64_t nXY = uint64_t{Ordered(pos.x)} << 32 | Ordered(pos.y);
        keys.push_back(PlaceKey{nXY, Ordered(pos.z), static_cast<uint32_t>(i)});
    }
    std::vector<PlaceKey>& sorted = search.sorted;
    sorted.resize(keys.size());
    ZUB::BucketSort(
        keys.data(), sorted.data(), keys.size(), [](const PlaceKey& key) { return key.nXY; },
        [](const PlaceKey& a, const PlaceKey& b) { return a < b; }, search.counts);

    // The objects that share their place with another, one run per place.
    std::vector<GameObject*>& shared = search.shared;
    std::vector<size_t>& runEnds = search.runEnds;
    shared.clear();
    runEnds.clear();
    for (size_t nStart = 0, nEnd = 0; nStart < sorted.size(); nStart = nEnd) {
        nEnd = nStart + 1;
        while (nEnd < sorted.size() && sorted[nEnd].SamePlace(sorted[nStart]))
            ++nEnd;
        if (nEnd - nStart < 2)
            continue;
        for (size_t i = nStart; i < nEnd; ++i)
            shared.push_back(objects[sorted[i].nIndex]);
        runEnds.push_back(shared.size());
    }
    // Their whole keys, read with the next objects and their extensions
    // (which an attached object's orientation comes from) fetched ahead.
    std::vector<DuplicateKey>& candidates = search.candidates;
    candidates.resize(shared.size());
    for (size_t i = 0; i < shared.size(); ++i) {
        if (i + kFetchAhead < shared.size())
            FetchObject(shared[i + kFetchAhead]);
        if (i + kFetchAhead / 2 < shared.size())
            __builtin_prefetch(reinterpret_cast<const char*>(&shared[i + kFetchAhead / 2]->GetEx()) + 64);
        candidates[i] = MakeDuplicateKey(shared[i]);
    }
    // Each place's objects in the order of their whole keys; of equal keys
    // the first in the map's order stays (a run starts in map order and the
    // sort is stable). Kept as handles: deleting an object deletes its
    // attached children, which may be on the list too and must not be
    // deleted twice.
    std::vector<Handle> doomed;
    size_t nStart = 0;
    for (const size_t nEnd : runEnds) {
        std::stable_sort(candidates.begin() + nStart, candidates.begin() + nEnd);
        for (size_t i = nStart + 1; i < nEnd; ++i)
            if (candidates[i].SameAs(candidates[i - 1]))
                doomed.push_back(candidates[i].m_pObject->GetHandle());
        nStart = nEnd;
    }
    // No pointer to an object about to go is kept.
    objects.clear();
    shared.clear();
    candidates.clear();
    int nDeleted = 0;
    for (Handle& handle : doomed)
        if (GameObject* pObject = ResolveHandle(handle)) {
            delete pObject;
            ++nDeleted;
        }
    return nDeleted;
}

int l_CleanDuplicates(lua_State*)
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (CMap* pMap = pRealm ? pRealm->GetMap() : nullptr)
        CleanDuplicates(*pMap);
    return 0;
}

// Appends the surfaces of one type of each object the map gives whose
// current state's surfaces reach the box, one triangle {p1, p2, p3} per
// surface, to the table on top of the stack.
class EnumAddSurfacesToTable : public IMapEnum {
public:
    EnumAddSurfacesToTable(lua_State* L, int nType, const ZUB::Box& box) : m_L(L), m_nType(nType), m_Box(box) {}

    int OnObject(GameObject* pObject) override
    {
        const Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
        if (!pRealm || (pRealm->GetMap()->GetObjectMask(pObject) & efTemplate))
            return 0;
        const Entity* pEntity = pObject->GetEntity();
        if (!pEntity)
            return 0;
        ZUB::Box local;
        pEntity->GetStateSurfacesBox(pObject->GetState(), local);
        if (ZUB::Box::Classify(pObject->LocalBoxToWorld(local), m_Box) == 0)
            return 0;
        m_Surfaces.clear();
        ComputeObjectSurfaces(pObject, m_nType, m_Surfaces);
        for (const WorldSurface& surface : m_Surfaces) {
            lua_createtable(m_L, 3, 0);
            for (int k = 0; k < 3; ++k) {
                PushPoint(m_L, surface.m_Points[k]);
                lua_rawseti(m_L, -2, k + 1);
            }
            lua_rawseti(m_L, -2, m_nNext++);
        }
        return 0;
    }

private:
    lua_State* m_L;
    int m_nType;
    ZUB::Box m_Box;
    int m_nNext = 1;
    WorldSurfaces m_Surfaces;
};

// GetSurfaces(box, type): the surfaces of that type of the objects near the
// box as triangles. Objects up to 1000 units outside the box are looked at,
// since their surfaces may reach into it. Without a realm, or for a type
// that does not exist, the table is empty.
int l_GetSurfaces(lua_State* L)
{
    ZUB::Box* pBox;
    int nType;
    LuaArgs args = GetArgs(L, pBox, nType);
    if (args.error)
        return LuaReportArgs(args);
    const ZUB::Box box = *pBox;
    lua_newtable(L);
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    CMap* pMap = pRealm ? pRealm->GetMap() : nullptr;
    if (!pMap || nType < 0 || nType >= kSurfaceTypeCount)
        return 1;
    ZUB::Box query = box;
    query.Inflate(1000, 1000);
    EnumAddSurfacesToTable collect(L, nType, box);
    pMap->EnumBox(query, &collect);
    return 1;
}

} // namespace ZOK
