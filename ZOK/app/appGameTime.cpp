// Game time, pause and performance timers for the scripts (table "game").
//
// The clocks belong to the game session; these functions forward to it,
// keep the reference count of nested pauses and own three tables of 3000
// performance entries (maximum, minimum, total in performance-counter
// ticks) that scripts fill from one marker. The functions run under the game
// lock, on whichever thread runs scripts.
#include "ZOK/app/appGameTime.h"

#include <cstdint>

#include "Platform/ptSystem.h"
#include "ZOK/lua/luaBase.h"
#include "ZOK/world/geRealm.h"
#include "ZOK/world/geSession.h"

namespace ZOK {

namespace {

constexpr int kPerfEntries = 3000;
constexpr int64_t kPerfMinStart = 0xFFFFFFFFFFLL; // 2^40 - 1

int s_nPauseRef = 0;
int64_t s_nPerfMarker = 0;
int64_t s_nPerfFrequency = 1;
int64_t s_aPerfMax[kPerfEntries];
int64_t s_aPerfMin[kPerfEntries];
int64_t s_aPerfTotal[kPerfEntries];

int64_t Counter() { return static_cast<int64_t>(Platform::GetPerformanceCounter()); }

// Ticks to milliseconds, cut to the scripts' 32-bit number.
int ToMs(int64_t nTicks) { return static_cast<int>(static_cast<int32_t>(nTicks * 1000 / s_nPerfFrequency)); }

// The Lua API's integer conversion: numbers and numeric strings, else 0.
int ArgInt(lua_State* L, int nIndex) { return static_cast<int>(lua_tointeger(L, nIndex)); }

void ResetTables()
{
    for (int i = 0; i < kPerfEntries; ++i) {
        s_aPerfMax[i] = 0;
        s_aPerfMin[i] = kPerfMinStart;
        s_aPerfTotal[i] = 0;
    }
}

// Functions other than Pause and IsShuttingDown expect the session; before
// it exists they do nothing and queries answer as for a fresh session.
int LuaPause(lua_State*)
{
    if (g_pGameSession)
        g_pGameSession->SetPaused(true);
    return 0;
}

int LuaResume(lua_State*)
{
    if (g_pGameSession)
        g_pGameSession->SetPaused(false);
    return 0;
}

int LuaPauseLocal(lua_State*)
{
    if (g_pGameSession)
        g_pGameSession->SetPausedLocal(true);
    return 0;
}

int LuaResumeLocal(lua_State*)
{
    if (g_pGameSession)
        g_pGameSession->SetPausedLocal(false);
    return 0;
}

int LuaPauseAnim(lua_State*)
{
    if (g_pGameSession)
        g_pGameSession->SetAnimPaused(true);
    return 0;
}

int LuaResumeAnim(lua_State*)
{
    if (g_pGameSession)
        g_pGameSession->SetAnimPaused(false);
    return 0;
}

int LuaPauseRef(lua_State*)
{
    if (++s_nPauseRef > 0 && g_pGameSession)
        g_pGameSession->SetPaused(true);
    return 0;
}

int LuaResumeRef(lua_State*)
{
    if (--s_nPauseRef <= 0 && g_pGameSession)
        g_pGameSession->SetPaused(false);
    return 0;
}

int LuaIsPaused(lua_State* L) { return PushBool(L, g_pGameSession && g_pGameSession->IsPaused()); }

int LuaGetRealTime(lua_State* L)
{
    return PushNumber(L, g_pGameSession ? static_cast<int>(g_pGameSession->GetRealTime()) : 0);
}

int LuaIsShuttingDown(lua_State* L)
{
    return PushBool(L, g_pGameSession && g_pGameSession->GetRealm() && g_pGameSession->GetRealm()->IsTearingDown());
}

int LuaSetPerformanceTimeMarker(lua_State*)
{
    s_nPerfMarker = Counter();
    return 0;
}

int LuaPerformanceTimeAdd(lua_State* L)
{
    const int nFirst = ArgInt(L, 1);
    const int nSecond = lua_gettop(L) < 2 ? kPerfEntries : ArgInt(L, 2);
    const int64_t nDelta = Counter() - s_nPerfMarker;
    for (int nIndex : {nFirst, nSecond}) {
        if (static_cast<unsigned>(nIndex) >= static_cast<unsigned>(kPerfEntries))
            continue;
        if (nDelta < s_aPerfMin[nIndex])
            s_aPerfMin[nIndex] = nDelta;
        if (nDelta > s_aPerfMax[nIndex])
            s_aPerfMax[nIndex] = nDelta;
        s_aPerfTotal[nIndex] += nDelta;
    }
    return 0;
}

// An index outside the tables reads as an entry never added to.
int LuaGetPerformanceTime(lua_State* L)
{
    const int nIndex = ArgInt(L, 1);
    const bool bIn = static_cast<unsigned>(nIndex) < static_cast<unsigned>(kPerfEntries);
    return PushNumber(L, ToMs(bIn ? s_aPerfTotal[nIndex] : 0));
}

int LuaGetPerformanceTimesMinMax(lua_State* L)
{
    const int nIndex = ArgInt(L, 1);
    const bool bIn = static_cast<unsigned>(nIndex) < static_cast<unsigned>(kPerfEntries);
    PushNumber(L, ToMs(bIn ? s_aPerfMin[nIndex] : kPerfMinStart));
    PushNumber(L, ToMs(bIn ? s_aPerfMax[nIndex] : 0));
    return 2;
}

int LuaResetPerformanceTimes(lua_State*)
{
    ResetTables();
    return 0;
}

const luaL_Reg s_aGameTimeFunctions[] = {
    {"Pause", LuaPause},
    {"Resume", LuaResume},
    {"PauseLocal", LuaPauseLocal},
    {"ResumeLocal", LuaResumeLocal},
    {"PauseAnim", LuaPauseAnim},
    {"ResumeAnim", LuaResumeAnim},
    {"PauseRef", LuaPauseRef},
    {"ResumeRef", LuaResumeRef},
    {"IsPaused", LuaIsPaused},
    {"GetRealTime", LuaGetRealTime},
    {"IsShuttingDown", LuaIsShuttingDown},
    {"SetPerformanceTimeMarker", LuaSetPerformanceTimeMarker},
    {"PerformanceTimeAdd", LuaPerformanceTimeAdd},
    {"GetPerformanceTime", LuaGetPerformanceTime},
    {"GetPerformanceTimesMinMax", LuaGetPerformanceTimesMinMax},
    {"ResetPerformanceTimes", LuaResetPerformanceTimes},
    {nullptr, nullptr},
};

} // namespace

void RegisterGameTimeLua(lua_State* L)
{
    RegisterLuaFunctions(L, "game", s_aGameTimeFunctions);
    s_nPerfFrequency = static_cast<int64_t>(Platform::GetPerformanceFrequency());
    if (s_nPerfFrequency <= 0)
        s_nPerfFrequency = 1;
    ResetTables();
}

} // namespace ZOK
