// The game session's calls into the scripts; the callers hold the game lock.
// Each runs under the script watchdog: the game clock's callbacks drive the
// objects' timed work (their threads, commands and messages), and a call
// that does not return would stop the game.
#include "ZOK/app/appConsole.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZOK/lua/luaVars.h"
#include "ZOK/world/geSession.h"
#include "ZOK/world/geSurfaceCache.h"

namespace ZOK {

namespace {

// Caps the real time one advance consumes, so a long stall is worked off in
// steps.
LuaInt s_MaxGameTimeDelta("const.MaxGameTimeDelta", 1000);

// The setter handed to "game.Advance": commits the game time (0 for a
// non-number).
int LuaSetGameTime(lua_State* L)
{
    if (g_pGameSession)
        g_pGameSession->SetGameTime(lua_isnumber(L, 1) ? static_cast<int>(lua_tointeger(L, 1)) : 0);
    return 0;
}

// Pops the error message of a failed protected call as text.
std::string PopError(lua_State* L)
{
    const char* szText = lua_tostring(L, -1);
    std::string text = szText ? szText : "(error object is not a string)";
    lua_pop(L, 1);
    return text;
}

} // namespace

int GetMaxGameTimeDelta() { return s_MaxGameTimeDelta.m_nValue; }

void CallGameAdvance(GameSession*, int nProposedGameTime)
{
    lua_State* L = g_L;
    if (!L)
        return;
    const int nTop = lua_gettop(L);
    PushGlobalFunction(L, "game", "Advance");
    if (lua_isfunction(L, -1)) {
        lua_pushinteger(L, nProposedGameTime);
        lua_pushcfunction(L, LuaSetGameTime);
        ScriptCallWatch watch(L, "game.Advance");
        if (lua_pcall(L, 2, 0, 0) != 0)
            ConsoleLogError(PopError(L).c_str());
    }
    lua_settop(L, nTop);
}

void CallGlobalAdvance(int nLuaClock)
{
    lua_State* L = g_L;
    if (!L)
        return;
    const int nTop = lua_gettop(L);
    PushGlobalFunction(L, nullptr, "Advance");
    if (lua_isfunction(L, -1)) {
        lua_pushinteger(L, nLuaClock);
        ScriptCallWatch watch(L, "Advance");
        if (lua_pcall(L, 1, 0, 0) != 0)
            ConsoleLogInfo(PopError(L).c_str());
    }
    lua_settop(L, nTop);
}

int CallNow()
{
    lua_State* L = g_L;
    if (!L)
        return 0;
    const int nTop = lua_gettop(L);
    int nValue = 0;
    PushGlobalFunction(L, nullptr, "now");
    ScriptCallWatch watch(L, "now");
    if (lua_pcall(L, 0, 1, 0) == 0 && lua_isnumber(L, -1))
        nValue = static_cast<int>(lua_tointeger(L, -1));
    lua_settop(L, nTop);
    return nValue;
}

void RunMissionScript(const char* szPath)
{
    if (!g_L)
        return;
    const int nTop = lua_gettop(g_L);
    ScriptCallWatch watch(g_L, szPath);
    RunLuaFile(szPath, "game", true);
    lua_settop(g_L, nTop);
}

void RunMissionAutorun()
{
    SetWorldSurfacesUseCache(false);
    RunMissionScript("data/ZOK/mission_autorun.lua");
    SetWorldSurfacesUseCache(true);
}

void RunMissionAutodone() { RunMissionScript("data/ZOK/mission_autodone.lua"); }

} // namespace ZOK
