#include "ZOK/pathfinding/navLua.h"

#include "ZOK/lua/luaBase.h"
#include "ZOK/pathfinding/navMesh.h"
#include "ZOK/pathfinding/pfConfig.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"
#include "ZUB/core/crPoint.h"

namespace ZOK {

namespace {

// The session's current realm when it has a terrain; the mesh functions do
// nothing without one.
Realm* CurrentRealmWithTerrain()
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return pRealm && pRealm->GetTerrain() ? pRealm : nullptr;
}

int GenerateRealmMeshes(lua_State*)
{
    if (Realm* pRealm = CurrentRealmWithTerrain()) {
        const PathfindConfig* pConfig = pRealm->GetPathfindConfig();
        GetNavMesh(0).GenerateMeshes(*pRealm, pConfig && pConfig->subtractTerrainSlope);
    }
    return 0;
}

// A mesh operation without arguments or results.
template <void (NavMesh::*pfnOperation)()>
int OnMesh(lua_State*)
{
    (GetNavMesh(0).*pfnOperation)();
    return 0;
}

// The id the last neighbourhood rebuild gave the polygon holding the point
// (nearest in height); nothing when no polygon holds it.
int GetContainingPolygon(lua_State* L)
{
    const auto* p = static_cast<const ZUB::Point*>(ToUserdataOfType(L, 1, kLuaPointMetatableKey));
    if (!p)
        return luaL_argerror(L, 1, "'point' expected");
    const Realm* pRealm = CurrentRealmWithTerrain();
    if (!pRealm)
        return 0;
    const NavVec3 at{float(p->x), float(p->y), p->HasZ() ? float(p->z) : 2147483647.0f};
    NavMesh& mesh = GetNavMesh(0);
    NavLocation location;
    if (!mesh.Locate(*pRealm, at, location))
        return 0;
    lua_pushnumber(L, lua_Number(mesh.GetPolygon(location).m_nId));
    return 1;
}

int IsPFGeometric(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int GetNumPFClasses(lua_State* L)
{
    lua_pushnumber(L, 1);
    return 1;
}

// The class argument is read (a bad one is reported) but every class is the
// mesh's one unit class.
int PushForAnyClass(lua_State* L, int nValue)
{
    int nClass = 0;
    if (const LuaArgs args = GetArgs(L, nClass); args.error)
        LuaReportError(L, args.error);
    lua_pushnumber(L, nValue);
    return 1;
}

int GetPFClassRadius(lua_State* L) { return PushForAnyClass(L, int(kNavUnitRadius)); }
int GetPFClassHeight(lua_State* L) { return PushForAnyClass(L, kNavUnitHeight); }

} // namespace

const luaL_Reg g_NavMeshLuaFunctions[] = {
    {"GenerateRealmMeshes", GenerateRealmMeshes},
    {"RestoreRealmBaseMeshes", OnMesh<&NavMesh::RestoreBaseMeshes>},
    {"ApplyAllObjects", OnMesh<&NavMesh::ApplyAllObjects>},
    {"TryWings", OnMesh<&NavMesh::TryWings>},
    {"RebuildGlobalNeighbourhoodInformation", OnMesh<&NavMesh::RebuildNeighbourhood>},
    {"GetContainingPolygon", GetContainingPolygon},
    {"IsPFGeometric", IsPFGeometric},
    {"GetNumPFClasses", GetNumPFClasses},
    {"GetPFClassRadius", GetPFClassRadius},
    {"GetPFClassHeight", GetPFClassHeight},
    {nullptr, nullptr},
};

} // namespace ZOK
