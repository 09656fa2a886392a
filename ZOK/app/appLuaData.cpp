// Data utilities for scripts: small integer geometry (clipping a segment to
// a box, composing rotations, comparing distances), file size and age,
// removing duplicated permanent objects, the surfaces of the objects in a
// box, and queries of the loaded entities and terrain textures.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ZOK/app/appLuaInternal.h"
#include "ZOK/lua/luaBase.h"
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
#include "ZUB/core/crDateTime.h"
#include "ZUB/core/crSystem.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

namespace {

constexpr int64_t kTicksPerDay = 864000000000LL; // 100-nanosecond units
constexpr int64_t kFixedOne = 1024;

int Report(const LuaArgs& args)
{
    LuaReportError(args.L, args.error);
    return 0;
}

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

// Counts the map's objects, so the keys are collected into memory taken
// once.
class CountEnum : public IMapEnum {
public:
    int OnObject(GameObject*) override
    {
        ++m_nCount;
        return 0;
    }
    size_t m_nCount = 0;
};

// Collects the duplicate key of every permanent object.
class CleanupDataCollectEnum : public IMapEnum {
public:
    int OnObject(GameObject* pObject) override
    {
        if (pObject->GetFlags() & gofPermanent)
            m_Keys.push_back(MakeDuplicateKey(pObject));
        return 0;
    }

    std::vector<DuplicateKey> m_Keys;
};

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
    int a, b;
    LuaArgs args = GetArgs(L, a, b);
    if (args.error) {
        Report(args);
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
        return Report(args);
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
    int nDeg1, nDeg2;
    LuaArgs args = GetArgs(L, pAxis1, nDeg1, pAxis2, nDeg2);
    if (args.error)
        return Report(args);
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
        Report(args);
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
        Report(args);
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
    if (GetArgs(L, szPath).error)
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
    const char* szPath;
    int nDays;
    LuaArgs args = GetArgs(L, szPath, nDays);
    if (args.error)
        return Report(args);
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
        Report(args);
        return PushBool(L, false);
    }
    return PushBool(L, FindEntity(szName) != nullptr);
}

// Textures, meshes and animations of every state. No material textures are
// known before the renderer's material cache exists: the first list is
// empty until then.
int l_GetEntityFiles(lua_State* L)
{
    const char* szName;
    LuaArgs args = GetArgs(L, szName);
    if (args.error)
        return Report(args);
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
        if (!pState->m_Components.empty())
            meshes.push_back(pState->m_Components.front().m_MeshFile);
        anims.push_back(pState->m_AnimFile);
    }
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
    CountEnum count;
    map.EnumAll(&count);
    CleanupDataCollectEnum collect;
    collect.m_Keys.reserve(count.m_nCount);
    map.EnumAll(&collect);
    // A stable (merge) sort: of equal keys the first in enumeration order
    // stays.
    std::vector<DuplicateKey>& keys = collect.m_Keys;
    std::stable_sort(keys.begin(), keys.end());
    // Kept as handles: deleting an object deletes its attached children,
    // which may be on the list too and must not be deleted twice.
    std::vector<Handle> doomed;
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i].SameAs(keys[i - 1]))
            doomed.push_back(keys[i].m_pObject->GetHandle());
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
        return Report(args);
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
