#include "ZOK/lua/luaWatchdog.h"

#include <chrono>

namespace ZOK {

namespace {

// Instructions between two looks at the clock.
constexpr int kHookCount = 10000;

uint32_t s_nLimitMs = kDefaultScriptTimeLimitMs;
int s_nDepth = 0;
const char* s_szCallback = "";
std::chrono::steady_clock::time_point s_Start;

void WatchHook(lua_State* L, lua_Debug*)
{
    if (s_nDepth == 0 || s_nLimitMs == 0)
        return;
    const auto elapsed = std::chrono::steady_clock::now() - s_Start;
    if (elapsed >= std::chrono::milliseconds(s_nLimitMs)) {
        // From now on every instruction raises the error: a loop that
        // catches it with pcall is ended at its first instruction outside.
        lua_sethook(L, WatchHook, LUA_MASKCOUNT, 1);
        luaL_error(L, "the script watchdog stopped %s: it ran longer than %d ms", s_szCallback,
                   static_cast<int>(s_nLimitMs));
    }
}

} // namespace

void SetScriptTimeLimit(uint32_t nMilliseconds) { s_nLimitMs = nMilliseconds; }

uint32_t GetScriptTimeLimit() { return s_nLimitMs; }

ScriptCallWatch::ScriptCallWatch(lua_State* L, const char* szCallback)
    : m_L(L), m_bOutermost(s_nDepth++ == 0), m_bHooked(false)
{
    if (!m_bOutermost || !L)
        return;
    s_szCallback = szCallback ? szCallback : "a script call";
    s_Start = std::chrono::steady_clock::now();
    // The debugger's and the profiler's hooks are left alone.
    if (s_nLimitMs != 0 && !lua_gethook(L)) {
        lua_sethook(L, WatchHook, LUA_MASKCOUNT, kHookCount);
        m_bHooked = true;
    }
}

ScriptCallWatch::~ScriptCallWatch()
{
    --s_nDepth;
    if (m_bHooked && lua_gethook(m_L) == WatchHook)
        lua_sethook(m_L, nullptr, 0, 0);
}

} // namespace ZOK
