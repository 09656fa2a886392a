// Installs the navigation mesh's script functions into the scripts' state
// of this host (as globals), with the table "navtest" that the navmesh
// script uses to work on the sample game's realm:
//   navtest.UseSampleRealm()  loads data/missions/sample/meadow and makes it
//                             the current realm of a new game session;
//   navtest.DropRealm()       ends that session and empties the mesh.
// The program itself installs neither.
#include <filesystem>
#include <string>

#include "../ZOK/pathfinding/navTestUtil.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/pathfinding/navLua.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"

namespace {

ZOK::GameSession* s_pOldSession = nullptr;
ZOK::GameSession* s_pSession = nullptr;

int DropRealm(lua_State*)
{
    if (s_pSession) {
        s_pSession->Done();
        delete s_pSession;
        s_pSession = nullptr;
        g_pGameSession = s_pOldSession;
    }
    ZOKTest::ClearNavModule();
    return 0;
}

int UseSampleRealm(lua_State* L)
{
    DropRealm(L);
    const std::string folder = std::string(VELLORA_DATA_DIR) + "/missions/sample/meadow/";
    if (!std::filesystem::exists(folder + "meadow.terrain"))
        return luaL_error(L, "the build writes the sample realm: %s is missing", folder.c_str());
    auto* pRealm = new ZOK::Realm(folder.c_str(), ZOK::Realm::kLoad);
    if (!pRealm->GetTerrain()) {
        const std::string error = pRealm->GetLoadError();
        delete pRealm;
        return luaL_error(L, "the sample realm did not load: %s", error.c_str());
    }
    s_pOldSession = g_pGameSession;
    s_pSession = new ZOK::GameSession();
    s_pSession->Init(pRealm);
    g_pGameSession = s_pSession;
    return 0;
}

const luaL_Reg s_aHelpers[] = {
    {"UseSampleRealm", UseSampleRealm},
    {"DropRealm", DropRealm},
    {nullptr, nullptr},
};

int InstallNavMeshTables(lua_State* L)
{
    ZOK::RegisterLuaFunctions(L, nullptr, ZOK::g_NavMeshLuaFunctions);
    ZOK::RegisterLuaFunctions(L, "navtest", s_aHelpers);
    return 0;
}

const bool s_bInstalled = ZOK::AddRegistrationStep("pf and its state constants", InstallNavMeshTables);

} // namespace
