// The realm functions of the scripts' table "game": the current world and
// realm names, the realm's folder and extent, the switch that batches
// passability edits, nearby free or passable points, path distances over
// the realm's grid A*, and a trace of a path made of game objects.
//
// A bad argument or a missing realm ("pRealm != 0") is reported on the
// console without a script error; the function then returns its error
// result (CanDestlock false, GetPathDistance -1, the folder functions
// "--invalid_folder", the others nothing). Pathfinding classes from the
// scripts index the seven class settings, so only 0..6 are taken.
//
// Lengths are integer world units: the 64-bit square of a step is shifted
// right by 2 until it fits in 32 bits, its integer square root shifted back
// left by the same count.
#include "ZOK/world/luaRealmFuncs.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "ZOK/app/appGameState.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/lua/luaPoint.h"
#include "ZOK/objects/geObject.h"
#include "ZOK/objects/geObjectClass.h"
#include "ZOK/objects/luaGameObject.h"
#include "ZOK/pathfinding/pfAStar.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/pathfinding/pfDestlock.h"
#include "ZOK/pathfinding/pfPath.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geRealms.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geTerrain.h"
#include "ZOK/world/luaTerrainInternal.h"
#include "ZUB/core/crAngle.h"

namespace ZOK {

namespace {

ZUB::DebugCategory g_dcRealmLua(5, "RealmScripts");

constexpr const char* kInvalidFolder = "--invalid_folder";
// The step length of the distance queries' paths.
constexpr int kDistanceStep = 120;

using TerrainLua::Failed;
using TerrainLua::RealmOrReport;

// A class from a script, which indexes the seven class settings.
bool CheckClass(lua_State* L, int nClass)
{
    if (IsValidPFClass(nClass))
        return true;
    LuaReportError(L, "pathfinding class outside 0..6");
    return false;
}

PathQuery DistanceQuery(int nClass, int nStepLength = kDistanceStep)
{
    PathQuery query;
    query.m_nStepLength = nStepLength;
    query.m_nPFClass = nClass;
    return query;
}

int PassModeOf(const Realm& realm, int nClass)
{
    const PathfindConfig* pConfig = realm.GetPathfindConfig();
    return pConfig ? pConfig->GetPassMode(nClass) : 0;
}

int32_t ClassOf(const GameObject* pObject)
{
    const ObjectClass* pClass = pObject->GetClass();
    return pClass ? pClass->m_nPfClass : 0;
}

int PushCell(lua_State* L, const PFCell& cell)
{
    return PushPoint(L, PFCellToPoint(cell));
}

int GetWorld(lua_State* L)
{
    return PushString(L, g_pGameState ? g_pGameState->GetWorldFolder().c_str() : "");
}

int GetRealm(lua_State* L)
{
    const RealmInfo* pInfo = g_pGameState ? g_pGameState->GetCurrentRealm() : nullptr;
    return PushString(L, pInfo ? pInfo->m_Name.c_str() : "");
}

int GetRealmDescription(lua_State* L)
{
    const RealmInfo* pInfo = g_pGameState ? g_pGameState->GetCurrentRealm() : nullptr;
    return PushString(L, pInfo ? pInfo->m_Description.c_str() : "");
}

int GetDefaultRealm(lua_State* L)
{
    const char* szPath = nullptr;
    if (Failed(L, GetArgs(L, szPath)) || CheckScriptPath(L, 1))
        return 0;
    RealmInfo info;
    if (!RealmsBrowser::ReadDefaultRealm(szPath, info))
        return 0;
    PushString(L, info.m_Name.c_str());
    PushString(L, info.m_Folder.c_str());
    PushString(L, info.m_Description.c_str());
    return 3;
}

int GetRealmFolder(lua_State* L)
{
    Realm* pRealm = RealmOrReport(L);
    return PushString(L, pRealm ? pRealm->GetFolder().c_str() : kInvalidFolder);
}

int SetRealmFolder(lua_State* L)
{
    const char* szPath = nullptr;
    // The realm's files are written below this folder.
    if (Failed(L, GetArgs(L, szPath)) || CheckOptionalScriptPath(L, 1))
        return 0;
    Realm* pRealm = RealmOrReport(L);
    if (!pRealm)
        return PushString(L, kInvalidFolder);
    pRealm->SetFolder(szPath);
    return 0;
}

int GetRealmBox(lua_State* L)
{
    Realm* pRealm = RealmOrReport(L);
    if (!pRealm)
        return 0;
    const ZUB::Box bounds = pRealm->GetTerrainBounds();
    PushBoxCoords(L, 0, 0, INT_MAX, bounds.max.x, bounds.max.y, INT_MAX);
    return 1;
}

int SuspendPassEdits(lua_State* L)
{
    if (Realm* pRealm = RealmOrReport(L))
        pRealm->SuspendPassEdits();
    return 0;
}

int ResumePassEdits(lua_State* L)
{
    ZUB::Box* pBox = nullptr;
    if (Failed(L, GetArgsWithOptional(L, std::tie(), std::tie(pBox))))
        return 0;
    // The empty box stands for the pending box.
    if (Realm* pRealm = RealmOrReport(L))
        pRealm->ResumePassEdits(pBox ? *pBox : ZUB::Box());
    return 0;
}

int IsPassEditSuspended(lua_State* L)
{
    Realm* pRealm = RealmOrReport(L);
    return pRealm ? PushBool(L, pRealm->IsPassEditsSuspended()) : 0;
}

// (point, radius) or (object, point): a number second selects the first.
int CanDestlock(lua_State* L)
{
    ZUB::Point* p = nullptr;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        int nRadius = 0;
        if (Failed(L, GetArgs(L, p, nRadius)))
            return PushBool(L, false);
        Realm* pRealm = RealmOrReport(L);
        return PushBool(L, pRealm && IsDestinationFree(*p, 0, nRadius, pRealm->GetMap()));
    }
    GameObject* pObject = nullptr;
    if (Failed(L, GetArgs(L, pObject, p)))
        return PushBool(L, false);
    return PushBool(L, ZOK::CanDestlock(*p, pObject));
}

int GetPassablePointNearby(lua_State* L)
{
    ZUB::Point* p = nullptr;
    int nClass = 0;
    if (Failed(L, GetArgsWithOptional(L, std::tie(p), std::tie(nClass))) || !CheckClass(L, nClass))
        return 0;
    Realm* pRealm = RealmOrReport(L);
    if (!pRealm || !pRealm->GetTerrain())
        return 0;
    return PushCell(L, PFFindPassableCellNearby(PointToPFCell(*p), -1, *pRealm->GetTerrain(),
                                                PassModeOf(*pRealm, nClass)));
}

// (point, radius, passable) or (object, point, passable).
int GetDestlockablePointNearby(lua_State* L)
{
    ZUB::Point* p = nullptr;
    bool bPassable = false;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        int nRadius = 0;
        if (Failed(L, GetArgs(L, p, nRadius, bPassable)))
            return 0;
        Realm* pRealm = RealmOrReport(L);
        return pRealm ? PushCell(L, FindFreeCellNearby(bPassable, pRealm, PointToPFCell(*p), nRadius)) : 0;
    }
    GameObject* pObject = nullptr;
    if (Failed(L, GetArgs(L, pObject, p, bPassable)))
        return 0;
    return PushCell(L, FindDestlockableCellNearby(bPassable, pObject, PointToPFCell(*p), ClassOf(pObject)));
}

// GetPathDistance(from, to, [class], [join]): the length of the path,
// false when there is none (or only a partial one without join), -1 on a
// bad call.
int GetPathDistance(lua_State* L)
{
    ZUB::Point *pFrom = nullptr, *pTo = nullptr;
    if (Failed(L, ReadArgs(L, pFrom, pTo)))
        return PushNumber(L, -1);
    int nClass = 0, nNext = 3;
    if (lua_type(L, nNext) == LUA_TNUMBER)
        nClass = static_cast<int>(lua_tointeger(L, nNext++));
    const bool bJoin = lua_type(L, nNext) == LUA_TBOOLEAN && lua_toboolean(L, nNext);
    if (!CheckClass(L, nClass))
        return PushNumber(L, -1);
    Realm* pRealm = RealmOrReport(L);
    if (!pRealm)
        return PushNumber(L, -1);
    IPathfinder* pAStar = pRealm->GetAStarPF();
    if (!pAStar) {
        LuaReportError(L, "pAStar != 0");
        return PushNumber(L, -1);
    }
    const ZUB::Point from = *pFrom, to = *pTo;
    const PathQuery query = DistanceQuery(nClass);
    std::vector<std::unique_ptr<IPath>> paths;
    ZUB::Point start = from;
    for (;;) {
        std::unique_ptr<IPath> pPath(pAStar->FindPathToPoint(start, to, query));
        if (!pPath || pPath->GetPointCount() <= 0)
            return PushBool(L, false);
        const ZUB::Point last = pPath->GetPoint(pPath->GetPointCount() - 1);
        const bool bPartial = pPath->IsPartial();
        paths.push_back(std::move(pPath));
        if (!bPartial)
            break;
        // A partial path is continued from its end only while the ends move:
        // a partial path that ends where it started gets no closer.
        if (!bJoin || (last.x == start.x && last.y == start.y))
            return PushBool(L, false);
        start = last;
    }
    int64_t nTotal = 0;
    ZUB::Point previous = from;
    for (const std::unique_ptr<IPath>& pPath : paths)
        for (int i = 1; i < pPath->GetPointCount(); ++i) {
            const ZUB::Point p = pPath->GetPoint(i);
            nTotal += RealmLength64(previous.Dist2DSq(p));
            previous = p;
        }
    return PushNumber(L, static_cast<int>(std::min<int64_t>(nTotal, INT_MAX)));
}

// GetMultiPathDistances(from, targets, [class]): the path length to each
// target in the table's traversal order, -1 where there is no path.
int GetMultiPathDistances(lua_State* L)
{
    ZUB::Point* pFrom = nullptr;
    if (const char* szError = GetArg(L, 1, pFrom)) {
        LuaReportError(L, szError);
        return 0;
    }
    if (!lua_istable(L, 2)) {
        LuaReportError(L, "GetMultiPathDistances: bad parameter #2, table expected");
        return 0;
    }
    int nClass = 0;
    if (lua_gettop(L) == 3 && Failed(L, LuaArgs{GetArg(L, 3, nClass), L}))
        return 0;
    if (!CheckClass(L, nClass))
        return 0;
    const ZUB::Point from = *pFrom;
    std::vector<ZUB::Point> targets;
    lua_pushnil(L);
    while (lua_next(L, 2)) {
        ZUB::Point* pTarget = nullptr;
        if (const char* szError = GetArg(L, -1, pTarget))
            LuaReportError(L, szError);
        else
            targets.push_back(*pTarget);
        lua_pop(L, 1);
    }
    Realm* pRealm = RealmOrReport(L);
    IPathfinder* pAStar = pRealm ? pRealm->GetAStarPF() : nullptr;
    if (!pRealm)
        return 0;
    const PathQuery query = DistanceQuery(nClass);
    lua_createtable(L, static_cast<int>(targets.size()), 0);
    for (size_t i = 0; i < targets.size(); ++i) {
        int64_t nDistance = -1;
        std::unique_ptr<IPath> pPath(pAStar ? pAStar->FindPathToPoint(from, targets[i], query) : nullptr);
        if (pPath) {
            int64_t nSum = 0;
            ZUB::Point position = from, next;
            int32_t nTime = 0;
            int nStatus;
            while ((nStatus = pPath->GetNextPoint(next, nTime)) == kPFInProgress) {
                nSum += RealmLength64(position.DistSq(next));
                position = next;
            }
            nDistance = nStatus == kPFFailed ? -1 : nSum;
        }
        lua_pushinteger(L, static_cast<int>(std::min<int64_t>(nDistance, INT_MAX)));
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// AddPathTrace(from, to, step length, [class or class name] x 2): an
// object of the class at every step of the path.
int AddPathTrace(lua_State* L)
{
    ZUB::Point *pFrom = nullptr, *pTo = nullptr;
    int nStep = 0;
    if (Failed(L, ReadArgs(L, pFrom, pTo, nStep)))
        return 0;
    // A step of 0 would never advance, a negative one never end.
    if (nStep <= 0) {
        LuaReportError(L, "AddPathTrace: the step length must be positive");
        return 0;
    }
    int nClass = 0;
    ZUB::InternedStr className("PathNode");
    for (int i = 4; i <= 5; ++i) {
        if (lua_type(L, i) == LUA_TNUMBER)
            nClass = static_cast<int>(lua_tointeger(L, i));
        else if (lua_type(L, i) == LUA_TSTRING)
            className = ZUB::InternedStr(lua_tostring(L, i));
    }
    if (!CheckClass(L, nClass))
        return 0;
    Realm* pRealm = RealmOrReport(L);
    if (!pRealm)
        return 0;
    IPathfinder* pAStar = pRealm->GetAStarPF();
    const ZUB::Point to = *pTo;
    std::unique_ptr<IPath> pPath(pAStar ? pAStar->FindPathToPoint(*pFrom, to, DistanceQuery(nClass, nStep)) : nullptr);
    if (!pPath) {
        LuaReportError(L, "pPath != 0");
        return 0;
    }
    std::vector<GameObject*> objects;
    ZUB::Point next;
    int32_t nTime = 0;
    int nStatus;
    while ((nStatus = pPath->GetNextPoint(next, nTime)) == kPFInProgress) {
        GameObject* pObject = GameObject::Create(className, next);
        // No record for the class, or the pool is exhausted: nothing more
        // can be made.
        if (!pObject)
            break;
        objects.push_back(pObject);
    }
    if (nStatus == kPFFailed)
        ZUB_LOG_INFO(g_dcRealmLua, "Pathfinding failed: there is no path to (%d,%d,%d)", to.x, to.y, to.z);
    pPath.reset();
    return ReturnObjList(L, objects);
}

const luaL_Reg s_aRealmFunctions[] = {
    {"GetWorld", GetWorld},
    {"GetRealm", GetRealm},
    {"GetDefaultRealm", GetDefaultRealm},
    {"GetRealmFolder", GetRealmFolder},
    {"SetRealmFolder", SetRealmFolder},
    {"SuspendPassEdits", SuspendPassEdits},
    {"ResumePassEdits", ResumePassEdits},
    {"IsPassEditSuspended", IsPassEditSuspended},
    {"AddPathTrace", AddPathTrace},
    {"GetPathDistance", GetPathDistance},
    {"GetMultiPathDistances", GetMultiPathDistances},
    {"CanDestlock", CanDestlock},
    {"GetPassablePointNearby", GetPassablePointNearby},
    {"GetDestlockablePointNearby", GetDestlockablePointNearby},
    {"GetRealmBox", GetRealmBox},
    {"GetRealmDescription", GetRealmDescription},
    {nullptr, nullptr},
};

} // namespace

int64_t RealmLength64(int64_t nSquared)
{
    uint64_t q = static_cast<uint64_t>(nSquared < 0 ? 0 : nSquared);
    int k = 0;
    while (q > 0xFFFFFFFFull) {
        q >>= 2;
        ++k;
    }
    return static_cast<int64_t>(ZUB::ISqrt(static_cast<uint32_t>(q))) << k;
}

void RegisterRealmLua(lua_State* L)
{
    RegisterLuaFunctions(L, "game", s_aRealmFunctions);
}

} // namespace ZOK
