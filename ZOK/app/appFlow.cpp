// The scripts' game-flow requests: quitting, saving, loading, changing the
// world, and the queries of the matching flags; the game speed; the lists
// of worlds and realms; mounting a save file for inspection. The requests
// only set the flags and names the main loop serves between passes.
#include <string>
#include <vector>

#include "ZOK/app/appGameState.h"
#include "ZOK/app/appGameTime.h"
#include "ZOK/app/appMainLoop.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaPathArg.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geRealms.h"
#include "ZOK/world/geSaveGame.h"
#include "ZOK/world/geSession.h"
#include "ZUB/fs/fsEnginePath.h"
#include "ZUB/fs/fsFileSystem.h"

namespace ZOK {

namespace {

int PushStrings(lua_State* L, const std::vector<std::string>& list)
{
    lua_createtable(L, static_cast<int>(list.size()), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        lua_pushstring(L, list[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int LuaQuit(lua_State*)
{
    RequestQuit();
    return 0;
}

int LuaIsQuitInProcess(lua_State* L) { return PushBool(L, g_bQuit.load()); }

int LuaSaveGame(lua_State* L)
{
    const char* szFolder = nullptr;
    const char* szFile = nullptr;
    LuaArgs args = lua_gettop(L) == 1 ? GetArgs(L, szFolder) : GetArgs(L, szFolder, szFile);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    // The folder and file are the script's: the save goes nowhere outside
    // the game's folders (the path rule logs a refusal).
    std::string target = *szFolder ? szFolder : "AppData/";
    // Each argument whole first (a NUL byte must not cut it short), then
    // the joined path.
    ZUB::ErrorCategory err = CheckOptionalScriptPath(L, 1);
    if (!err && szFile)
        err = CheckScriptPath(L, 2);
    if (!err)
        err = ZUB::CheckEnginePath(target.c_str());
    if (!err && szFile) {
        target += szFile;
        err = ZUB::CheckEnginePath(target.c_str());
    } else if (!err) {
        std::string folder = target;
        err = MakeNextSaveName(target, folder.c_str());
    }
    // A refusal is the request's result too: HasSaveRequest answers false
    // and the reason until the next request.
    if (err) {
        if (!g_bSaveRequested.load())
            g_SaveFailure = err;
        lua_pushnil(L);
        lua_pushstring(L, err);
        return 2;
    }
    // The save keeps its own file, whatever else is waiting.
    if (const std::string refused = PostSaveRequest(target); !refused.empty()) {
        lua_pushnil(L);
        lua_pushstring(L, refused.c_str());
        return 2;
    }
    lua_pushstring(L, target.c_str());
    return 1;
}

// The request's state, and after a save that failed, false and the reason.
int LuaHasSaveRequest(lua_State* L)
{
    const bool bPending = g_bSaveRequested.load();
    if (bPending || g_SaveFailure.empty())
        return PushBool(L, bPending);
    lua_pushboolean(L, false);
    lua_pushstring(L, g_SaveFailure.c_str());
    return 2;
}

int LuaLoadGame(lua_State* L)
{
    const char* szFile = nullptr;
    if (LuaArgs args = GetArgs(L, szFile); args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    if (ZUB::ErrorCategory err = CheckScriptPath(L, 1)) {
        lua_pushnil(L);
        lua_pushstring(L, err);
        return 2;
    }
    // A file that is not there is refused at once: nothing is requested.
    if (!ZUB::FS::Exists(szFile)) {
        ZUB_LOG_ERROR(ZUB::g_dcDebug, "LoadGame: there is no saved game %s", szFile);
        lua_pushnil(L);
        lua_pushfstring(L, "there is no saved game %s", szFile);
        return 2;
    }
    if (const std::string refused = PostLoadRequest(szFile); !refused.empty()) {
        lua_pushnil(L);
        lua_pushstring(L, refused.c_str());
        return 2;
    }
    return PushBool(L, true);
}

// True while a load is pending; after a load that failed, false and the
// reason.
int LuaIsGameLoading(lua_State* L)
{
    const bool bLoading = g_bGameLoading.load();
    if (bLoading || g_LoadFailure.empty())
        return PushBool(L, bLoading);
    lua_pushboolean(L, false);
    lua_pushstring(L, g_LoadFailure.c_str());
    return 2;
}

int LuaChangeWorld(lua_State* L)
{
    const char* szWorld = nullptr;
    const char* szRealm = "";
    LuaArgs args = lua_gettop(L) == 1 ? GetArgs(L, szWorld) : GetArgs(L, szWorld, szRealm);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    std::string world = szWorld;
    if (!world.empty()) {
        if (world.back() != '/')
            world += '/';
        if (CheckScriptPath(L, 1) || ZUB::CheckEnginePath(world.c_str()) ||
            !ZUB::FS::Exists((world + "realms.xml").c_str())) {
            LuaReportError(L, (std::string("ChangeWorld - can't find world named ") + szWorld).c_str());
            return 0;
        }
        RequestWorld(world.c_str(), szRealm);
    } else {
        RequestWorld("", "");
    }
    g_bChangeWorldRequested.store(true);
    g_bChangingWorld.store(true);
    return 0;
}

int LuaIsChangingWorld(lua_State* L) { return PushBool(L, g_bChangingWorld.load()); }

int LuaIsChangingRealm(lua_State* L) { return PushBool(L, g_bChangingRealm.load()); }

int LuaIsSettingNewTerrain(lua_State* L) { return PushBool(L, g_bSettingNewTerrain.load()); }

int LuaOpenAndMountSaveFile(lua_State* L)
{
    const char* szFile = nullptr;
    if (LuaArgs args = GetArgs(L, szFile); args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    return PushBool(L, !CheckScriptPath(L, 1) && OpenAndMountSaveFile(szFile, 0) == nullptr);
}

int LuaUnmountSaveFile(lua_State* L) { return PushBool(L, UnmountSaveFile()); }

int LuaGetRealmFilesName(lua_State* L)
{
    Realm* pRealm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    lua_pushstring(L, pRealm ? pRealm->GetFilesName().c_str() : "realm");
    return 1;
}

int LuaListWorlds(lua_State* L)
{
    ZUB::RCPtr<ZUB::FS::IEnum> pEnum;
    if (ZUB::ErrorCategory err = ZUB::FS::CreateEnum(pEnum, "Missions")) {
        lua_pushnil(L);
        lua_pushstring(L, err);
        return 2;
    }
    std::vector<std::string> worlds;
    for (; pEnum->IsValid(); pEnum->Next())
        if ((pEnum->GetAttributes() & ZUB::FS::faDirectory) &&
            ZUB::FS::Exists((std::string(pEnum->GetPath()) + "/realms.xml").c_str()))
            worlds.push_back(pEnum->GetName());
    return PushStrings(L, worlds);
}

int LuaListRealms(lua_State* L)
{
    const bool bOther = lua_type(L, 1) == LUA_TSTRING;
    // The named world's catalogue is read from its folder.
    if (bOther && CheckScriptPath(L, 1))
        return PushStrings(L, {});
    if (bOther) {
        g_RealmsBrowser.Clear();
        g_RealmsBrowser.Load((std::string("Missions/") + lua_tostring(L, 1) + "/realms.xml").c_str());
    }
    std::vector<std::string> names;
    for (const RealmInfo& info : g_RealmsBrowser.GetRealms())
        names.push_back(info.m_Name.c_str());
    if (bOther) {
        // The current world's catalogue is put back.
        g_RealmsBrowser.Clear();
        if (g_pGameState)
            g_RealmsBrowser.Load((g_pGameState->GetWorldFolder() + "realms.xml").c_str());
    }
    return PushStrings(L, names);
}

// Without an argument check: a non-number sets 0.
int LuaSetOverrideTimeStep(lua_State* L)
{
    if (g_pGameSession)
        g_pGameSession->SetOverrideTimeStep(static_cast<int>(lua_tointeger(L, 1)));
    return 0;
}

int LuaGetTimeFactor(lua_State* L) { return PushNumber(L, g_pGameSession ? g_pGameSession->GetTimeFactor() : 1000); }

int LuaGetAnimTimeFactor(lua_State* L)
{
    return PushNumber(L, g_pGameSession ? g_pGameSession->GetAnimTimeFactor() : 10000);
}

int LuaGameSpeedUp(lua_State*)
{
    if (g_pGameSession)
        g_pGameSession->SpeedUp();
    return 0;
}

int LuaGameSpeedDown(lua_State*)
{
    if (g_pGameSession)
        g_pGameSession->SlowDown();
    return 0;
}

int LuaToggleHighSpeed(lua_State*)
{
    if (g_pGameSession)
        g_pGameSession->ToggleHighSpeed();
    return 0;
}

int LuaToggleSpeed(lua_State*)
{
    if (g_pGameSession)
        g_pGameSession->ToggleSpeed();
    return 0;
}

const luaL_Reg s_aFlowGlobals[] = {
    {"quit", LuaQuit},
    {"IsQuitInProcess", LuaIsQuitInProcess},
    {"SaveGame", LuaSaveGame},
    {"HasSaveRequest", LuaHasSaveRequest},
    {"LoadGame", LuaLoadGame},
    {"IsGameLoading", LuaIsGameLoading},
    {"ChangeWorld", LuaChangeWorld},
    {"IsChangingWorld", LuaIsChangingWorld},
    {"IsChangingRealm", LuaIsChangingRealm},
    {"IsSettingNewTerrain", LuaIsSettingNewTerrain},
    {"OpenAndMountSaveFile", LuaOpenAndMountSaveFile},
    {"UnmountSaveFile", LuaUnmountSaveFile},
    {"GetRealmFilesName", LuaGetRealmFilesName},
    {"ListWorlds", LuaListWorlds},
    {"ListRealms", LuaListRealms},
    {"SetOverrideTimeStep", LuaSetOverrideTimeStep},
    {nullptr, nullptr},
};

const luaL_Reg s_aFlowGame[] = {
    {"GetTimeFactor", LuaGetTimeFactor},
    {"GetAnimTimeFactor", LuaGetAnimTimeFactor},
    {"GameSpeedUp", LuaGameSpeedUp},
    {"GameSpeedDown", LuaGameSpeedDown},
    {"ToggleHighSpeed", LuaToggleHighSpeed},
    {"ToggleSpeed", LuaToggleSpeed},
    {nullptr, nullptr},
};

} // namespace

void RegisterGameFlowLua(lua_State* L)
{
    RegisterLuaFunctions(L, nullptr, s_aFlowGlobals);
    RegisterLuaFunctions(L, "game", s_aFlowGame);
}

} // namespace ZOK
