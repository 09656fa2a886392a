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
// The state the outermost watch runs on.
lua_State* s_pWatched = nullptr;

void WatchHook(lua_State* L, lua_Debug*)
{
    if (s_nDepth == 0 || s_nLimitMs == 0)
        return;
    const auto elapsed = std::chrono::steady_clock::now() - s_Start;
    if (elapsed >= std::chrono::milliseconds(s_nLimitMs)) {
        // From now on every instruction raises the error: a loop that
        // catches it with pcall, or resumes a stopped coroutine, is ended
        // at its first instruction outside.
        lua_sethook(L, WatchHook, LUA_MASKCOUNT, 1);
        if (s_pWatched && s_pWatched != L && lua_gethook(s_pWatched) == WatchHook)
            lua_sethook(s_pWatched, WatchHook, LUA_MASKCOUNT, 1);
        luaL_error(L, "the script watchdog stopped %s: it ran longer than %d ms", s_szCallback,
                   static_cast<int>(s_nLimitMs));
    }
}

// A coroutine resumed during a watch runs under the watch's hook when it
// has no hook of its own.
void WatchCoroutine(lua_State* co)
{
    if (s_nDepth > 0 && s_nLimitMs != 0 && co && !lua_gethook(co))
        lua_sethook(co, WatchHook, LUA_MASKCOUNT, kHookCount);
}

// Calls upvalue 1 with the arguments; its results.
int CallFirstUpvalue(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// coroutine.resume(co, ...): upvalue 1 is the library's.
int WatchedResume(lua_State* L)
{
    WatchCoroutine(lua_tothread(L, 1));
    return CallFirstUpvalue(L);
}

// The function coroutine.wrap returns: upvalue 1 is the library's, upvalue
// 2 its coroutine. An error keeps the position of the Lua caller in front,
// as the library's function puts it.
int WatchedWrapCall(lua_State* L)
{
    WatchCoroutine(lua_tothread(L, lua_upvalueindex(2)));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0) != 0) {
        if (lua_isstring(L, -1)) {
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return lua_gettop(L);
}

// coroutine.wrap(f): upvalue 1 is the library's.
int WatchedWrap(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    // The library's function keeps its coroutine as its one upvalue.
    if (!lua_getupvalue(L, -1, 1))
        return 1;
    if (!lua_isthread(L, -1)) {
        lua_pop(L, 1);
        return 1;
    }
    lua_pushcclosure(L, WatchedWrapCall, 2);
    return 1;
}

} // namespace

int OpenWatchedCoroutines(lua_State* L)
{
    lua_getglobal(L, "coroutine");
    if (lua_istable(L, -1)) {
        for (const luaL_Reg& r : {luaL_Reg{"resume", WatchedResume}, luaL_Reg{"wrap", WatchedWrap}}) {
            lua_getfield(L, -1, r.name);
            if (!lua_iscfunction(L, -1)) {
                lua_pop(L, 1);
                continue;
            }
            lua_pushcclosure(L, r.func, 1);
            lua_setfield(L, -2, r.name);
        }
    }
    lua_pop(L, 1);
    return 0;
}

void SetScriptTimeLimit(uint32_t nMilliseconds) { s_nLimitMs = nMilliseconds; }

uint32_t GetScriptTimeLimit() { return s_nLimitMs; }

ScriptCallWatch::ScriptCallWatch(lua_State* L, const char* szCallback)
    : m_L(L), m_bOutermost(s_nDepth++ == 0), m_bHooked(false)
{
    if (!m_bOutermost || !L)
        return;
    s_szCallback = szCallback ? szCallback : "a script call";
    s_pWatched = L;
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
