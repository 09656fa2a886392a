#include "ZOK/lua/luaWatchdog.h"

#include "ZOK/lua/luaPatternBudget.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

namespace ZOK {

namespace {

// Instructions between two looks at the clock.
constexpr int kHookCount = 10000;
// Pattern-matcher steps counted for each millisecond a watch has left: far
// below what the matcher does in a millisecond, so that the walk and the
// call that follows it end well within the limit.
constexpr int64_t kPatternStepsPerMs = 20000;
// Likewise the bytes string.rep, string.gsub, string.format and
// table.concat may build, the elements table.sort may order (counted as
// comparisons) and the bytes of source loadstring and load may compile, for
// each millisecond left.
constexpr int64_t kRepBytesPerMs = 100000;
constexpr int64_t kSortStepsPerMs = 20000;
constexpr int64_t kSourceBytesPerMs = 10000;

uint32_t s_nLimitMs = kDefaultScriptTimeLimitMs;
int s_nDepth = 0;
const char* s_szCallback = "";
std::chrono::steady_clock::time_point s_Start;
// The state the outermost watch runs on.
lua_State* s_pWatched = nullptr;
// The running watch has stopped its call: every instruction raises.
bool s_bExpired = false;

// A hook that was on a thread when the watchdog's hook took its place, or
// that was set while the watch ran; put back when the outermost watch ends.
struct HeldHook {
    lua_State* m_pThread;
    lua_Hook m_pHook;
    int m_nMask;
    int m_nCount;
    bool m_bRunsScripts;
    int m_nRef; // keeps a coroutine alive while its hook is held
};
std::vector<HeldHook> s_Held;
// Hooks known to run no script code.
std::vector<lua_Hook> s_QuietHooks;

void WatchHook(lua_State* L, lua_Debug* ar);

HeldHook* FindHeld(lua_State* L)
{
    for (HeldHook& held : s_Held)
        if (held.m_pThread == L)
            return &held;
    return nullptr;
}

bool Watching() { return s_nDepth > 0 && s_nLimitMs != 0; }

// The watchdog's hook runs on L for the running watch.
bool WatchedThread(lua_State* L) { return Watching() && lua_gethook(L) == WatchHook; }

// Puts the watchdog's hook on L, with the events a held quiet hook asks for.
void InstallWatchHook(lua_State* L, int nCount)
{
    const HeldHook* pHeld = FindHeld(L);
    const int nMask = (pHeld && pHeld->m_pHook && !pHeld->m_bRunsScripts) ? pHeld->m_nMask & ~LUA_MASKCOUNT : 0;
    lua_sethook(L, WatchHook, nMask | LUA_MASKCOUNT, nCount);
}

// Keeps L's present hook aside and puts the watchdog's in its place.
void HoldHookOf(lua_State* L, bool bAnchor)
{
    lua_Hook pHook = lua_gethook(L);
    if (pHook && pHook != WatchHook && !FindHeld(L)) {
        int nRef = LUA_NOREF;
        if (bAnchor) {
            lua_pushthread(L);
            nRef = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        const bool bQuiet = std::find(s_QuietHooks.begin(), s_QuietHooks.end(), pHook) != s_QuietHooks.end();
        s_Held.push_back({L, pHook, lua_gethookmask(L), lua_gethookcount(L), !bQuiet, nRef});
    }
    InstallWatchHook(L, s_bExpired ? 1 : kHookCount);
}

int RaiseWatchdogError(lua_State* L)
{
    // From now on every instruction raises the error: a loop that catches
    // it with pcall, or resumes a stopped coroutine, is ended at its first
    // instruction outside.
    s_bExpired = true;
    InstallWatchHook(L, 1);
    if (s_pWatched && s_pWatched != L && lua_gethook(s_pWatched) == WatchHook)
        InstallWatchHook(s_pWatched, 1);
    return luaL_error(L, "the script watchdog stopped %s: it ran longer than %d ms", s_szCallback,
                      static_cast<int>(s_nLimitMs));
}

int64_t RemainingMs()
{
    const auto elapsed = std::chrono::steady_clock::now() - s_Start;
    return static_cast<int64_t>(s_nLimitMs) -
           std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// What a watched call may still spend at nPerMs for each millisecond it has
// left; -1 when no watch runs.
int64_t WorkBudget(int64_t nPerMs)
{
    if (!Watching())
        return -1;
    return std::max<int64_t>(0, RemainingMs()) * nPerMs;
}

int HookEventMask(int nEvent)
{
    switch (nEvent) {
    case LUA_HOOKCALL: return LUA_MASKCALL;
    case LUA_HOOKRET:
    case LUA_HOOKTAILRET: return LUA_MASKRET;
    case LUA_HOOKLINE: return LUA_MASKLINE;
    default: return LUA_MASKCOUNT;
    }
}

void WatchHook(lua_State* L, lua_Debug* ar)
{
    if (ar->event != LUA_HOOKCOUNT) {
        // A quiet hook kept beside the watchdog's gets its events.
        const HeldHook* pHeld = FindHeld(L);
        if (pHeld && pHeld->m_pHook && !pHeld->m_bRunsScripts && (pHeld->m_nMask & HookEventMask(ar->event)))
            pHeld->m_pHook(L, ar);
        return;
    }
    if (!Watching())
        return;
    if (s_bExpired || RemainingMs() <= 0)
        RaiseWatchdogError(L);
}

// A coroutine resumed during a watch runs under the watch's hook when it
// has no hook of its own.
void WatchCoroutine(lua_State* co)
{
    if (Watching() && co)
        HoldHookOf(co, true);
}

// Calls upvalue 1 with the arguments; its results.
int CallFirstUpvalue(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// A function or table that a library call uses many times within one C
// call: load's reader, sort's comparator, foreach's function, gsub's
// replacement. A C function there runs no instruction the hook counts, and
// a script function that hands back large strings fills the heap between
// two looks of the hook, so each use first looks at the clock, and the
// bytes handed back are counted against the call's budget.
enum class CallbackUse {
    kCall,     // calls the function with the arguments
    kIndex,    // indexes the table with the first argument, as gsub does
    kLessThan, // compares the two arguments as sort does without a comparator
};
struct CallbackTally {
    CallbackUse m_Use;
    int64_t m_nBytesPerMs; // 0: the results are not counted
    int64_t m_nBytes;
};

// Upvalue 1 is the function or table, upvalue 2 the tally.
int WatchedCallback(lua_State* L)
{
    auto* pTally = static_cast<CallbackTally*>(lua_touserdata(L, lua_upvalueindex(2)));
    if (Watching() && (s_bExpired || RemainingMs() <= 0))
        return RaiseWatchdogError(L);
    switch (pTally->m_Use) {
    case CallbackUse::kLessThan: {
        const bool bLess = lua_lessthan(L, 1, 2) != 0;
        lua_settop(L, 0);
        lua_pushboolean(L, bLess);
        break;
    }
    case CallbackUse::kIndex:
        lua_settop(L, 1);
        lua_gettable(L, lua_upvalueindex(1));
        break;
    case CallbackUse::kCall:
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        break;
    }
    // The library takes the first result; a number counts as its longest text.
    if (pTally->m_nBytesPerMs > 0 && lua_gettop(L) > 0) {
        if (lua_type(L, 1) == LUA_TSTRING)
            pTally->m_nBytes += static_cast<int64_t>(lua_objlen(L, 1));
        else if (lua_type(L, 1) == LUA_TNUMBER)
            pTally->m_nBytes += 12;
        if (Watching() && pTally->m_nBytes > WorkBudget(pTally->m_nBytesPerMs))
            return RaiseWatchdogError(L);
    }
    return lua_gettop(L);
}

// Puts a watched stand-in (WatchedCallback) for the value at nIndex in its
// place.
void WatchCallbackAt(lua_State* L, int nIndex, CallbackUse use, int64_t nBytesPerMs)
{
    lua_pushvalue(L, nIndex);
    new (lua_newuserdata(L, sizeof(CallbackTally))) CallbackTally{use, nBytesPerMs, 0};
    lua_pushcclosure(L, WatchedCallback, 2);
    lua_replace(L, nIndex);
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

// ---- The guards around the libraries ----------------------------------

// A message handler (upvalue 1) called unless the watchdog has stopped the
// call: then the watchdog's error goes on as it is.
int GuardedHandler(lua_State* L)
{
    if (s_bExpired) {
        lua_settop(L, 1);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

void GuardMessageHandlerAt(lua_State* L, int nIndex)
{
    lua_pushvalue(L, nIndex);
    lua_pushcclosure(L, GuardedHandler, 1);
    lua_replace(L, nIndex);
}

// xpcall(f, handler): upvalue 1 is the library's.
int GuardedXpcall(lua_State* L)
{
    if (lua_isfunction(L, 2))
        GuardMessageHandlerAt(L, 2);
    return CallFirstUpvalue(L);
}

bool IsFinaliserKey(lua_State* L, int nIndex)
{
    return lua_type(L, nIndex) == LUA_TSTRING && std::strcmp(lua_tostring(L, nIndex), "__gc") == 0;
}

int RefuseFinaliser(lua_State* L)
{
    // Lua runs a finaliser with the hooks off, wherever the collector
    // happens to step: no watch could end one that does not return.
    return luaL_error(L, "scripts cannot give a value a finaliser (__gc)");
}

// The guard's __newindex: a metatable from newproxy takes any key but __gc.
int GuardedMetatableNewIndex(lua_State* L)
{
    if (IsFinaliserKey(L, 2))
        return RefuseFinaliser(L);
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// The value at nIndex has the guard (upvalue 2) as its metatable.
bool HasGuardMetatable(lua_State* L, int nIndex)
{
    if (!lua_istable(L, nIndex) || !lua_getmetatable(L, nIndex))
        return false;
    const bool bGuarded = lua_rawequal(L, -1, lua_upvalueindex(2)) != 0;
    lua_pop(L, 1);
    return bGuarded;
}

// newproxy(...): upvalue 1 is the library's, 2 the guard. A proxy's new
// metatable gets the guard, so no __gc can be put in it.
int GuardedNewproxy(lua_State* L)
{
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    if (lua_getmetatable(L, -1)) {
        if (!lua_getmetatable(L, -1)) {
            lua_pushvalue(L, lua_upvalueindex(2));
            lua_setmetatable(L, -2);
        } else {
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    return 1;
}

// rawset(t, k, v): upvalue 1 is the library's, 2 the guard.
int GuardedRawset(lua_State* L)
{
    if (IsFinaliserKey(L, 2) && HasGuardMetatable(L, 1))
        return RefuseFinaliser(L);
    return CallFirstUpvalue(L);
}

// debug.setmetatable(v, mt): upvalue 1 is the library's, 2 the guard. A
// userdata keeps the metatable the engine gave it, and a guarded metatable
// keeps its guard.
int GuardedDebugSetmetatable(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TUSERDATA || lua_type(L, 1) == LUA_TLIGHTUSERDATA)
        return luaL_error(L, "debug.setmetatable: a userdata keeps its metatable");
    if (HasGuardMetatable(L, 1))
        return luaL_error(L, "debug.setmetatable: cannot change a protected metatable");
    return CallFirstUpvalue(L);
}

int RefuseRegistryWrite(lua_State* L)
{
    return luaL_error(L, "the registry and the engine's metatables are read-only to scripts");
}

// Replaces the value on top of the stack (a table, or an __index function)
// by a read-only view that reads through it: writes are refused and
// getmetatable of the view answers false.
void ReplaceTopByReadOnlyView(lua_State* L)
{
    const int nTop = lua_gettop(L);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushvalue(L, nTop);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RefuseRegistryWrite);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_replace(L, nTop);
}

// The registry's key of the read-only views handed out for userdata
// metatables with a finaliser (weak keys: the metatables), so that two
// reads of one metatable give one value to compare.
char s_ViewsKey;

void PushCachedReadOnlyView(lua_State* L, int nMeta)
{
    lua_pushlightuserdata(L, &s_ViewsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushlightuserdata(L, &s_ViewsKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    const int nViews = lua_gettop(L);
    lua_pushvalue(L, nMeta);
    lua_rawget(L, nViews);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        PushReadOnlyView(L, nMeta);
        lua_pushvalue(L, nMeta);
        lua_pushvalue(L, -2);
        lua_rawset(L, nViews);
    }
    lua_remove(L, nViews);
}

// What a script is given as the metatable of the userdata at 1 (upvalue 2:
// the guard). Lua 5.1 looks for a userdata's finaliser when the collector
// reaches it, so a __gc put into its metatable at any time would run, with
// the hooks off: the metatable's own __metatable answer when it has one; a
// read-only view when it holds a finaliser (an assignment to a key the
// table has bypasses __newindex); otherwise the metatable itself with the
// guard put on it, so that it takes any key but __gc (the scripts compare
// such metatables, "game.NonPersistable").
int PushUserdataMetatable(lua_State* L)
{
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    const int nMeta = lua_gettop(L);
    lua_pushliteral(L, "__metatable");
    lua_rawget(L, nMeta);
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 1);
    lua_pushliteral(L, "__gc");
    lua_rawget(L, nMeta);
    const bool bFinaliser = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (bFinaliser) {
        PushCachedReadOnlyView(L, nMeta);
        return 1;
    }
    if (lua_getmetatable(L, nMeta)) {
        lua_pop(L, 1);
    } else {
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_setmetatable(L, nMeta);
    }
    lua_settop(L, nMeta);
    return 1;
}

// getmetatable(v): upvalue 1 is the library's, 2 the guard. A userdata's
// metatable as PushUserdataMetatable gives it; anything else as the
// library answers.
int GuardedGetmetatable(lua_State* L)
{
    lua_settop(L, 1);
    if (lua_type(L, 1) == LUA_TUSERDATA)
        return PushUserdataMetatable(L);
    return CallFirstUpvalue(L);
}

// debug.getmetatable(v): upvalue 1 is the library's, 2 the guard. A
// guarded metatable's own is answered as getmetatable answers it (false),
// and a userdata's metatable as getmetatable gives it.
int GuardedDebugGetmetatable(lua_State* L)
{
    lua_settop(L, 1);
    if (HasGuardMetatable(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (lua_type(L, 1) == LUA_TUSERDATA)
        return PushUserdataMetatable(L);
    return CallFirstUpvalue(L);
}

// debug.getupvalue and debug.setupvalue (upvalue 1): a C function's
// upvalues are the engine's (the library functions these guards wrap) and
// read as none.
int GuardedUpvalueAccess(lua_State* L)
{
    if (lua_iscfunction(L, 1))
        return 0;
    return CallFirstUpvalue(L);
}

// The __index of debug.getregistry's view (upvalue 1: the registry). Every
// table in it is handed out as a read-only view: the engine's metatables
// are kept there, and a finaliser put into one, even one without a __gc
// of its own yet, would run with the hooks off.
int RegistryViewIndex(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_istable(L, -1))
        PushReadOnlyView(L, -1);
    return 1;
}

// debug.getregistry(): a view of the registry that reads through and
// refuses writes: the engine's metatables it holds are made into new
// values of the engine's types.
int GuardedGetregistry(lua_State* L)
{
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_pushcclosure(L, RegistryViewIndex, 1);
    ReplaceTopByReadOnlyView(L);
    return 1;
}

// debug.sethook([thread,] f, mask, count): upvalue 1 is the library's.
// While a watch runs on the thread its hook stays: a hook function, which
// Lua would run with the hooks off, is refused, and clearing the hook
// clears only the one kept beside the watchdog's.
int GuardedSethook(lua_State* L)
{
    const int nArg = lua_isthread(L, 1) ? 1 : 0;
    lua_State* L1 = nArg ? lua_tothread(L, 1) : L;
    if (!WatchedThread(L1))
        return CallFirstUpvalue(L);
    if (!lua_isnoneornil(L, nArg + 1))
        return luaL_error(L, "debug.sethook: no hook function can run while the script watchdog watches %s",
                          s_szCallback);
    SetThreadHook(L1, nullptr, 0, 0, false);
    return 0;
}

// debug.gethook([thread]): upvalue 1 is the library's. The watchdog's hook
// is not the scripts' and reads as none.
int GuardedGethook(lua_State* L)
{
    lua_State* L1 = lua_isthread(L, 1) ? lua_tothread(L, 1) : L;
    if (!WatchedThread(L1))
        return CallFirstUpvalue(L);
    lua_pushnil(L);
    lua_pushliteral(L, "");
    lua_pushinteger(L, 0);
    return 3;
}

// The library's start position for find and match, 0-based and clipped.
size_t FindStart(lua_State* L, size_t nSubject)
{
    lua_Integer nPos = luaL_optinteger(L, 3, 1);
    if (nPos < 0)
        nPos += static_cast<lua_Integer>(nSubject) + 1;
    if (nPos < 1)
        return 0;
    return std::min(static_cast<size_t>(nPos - 1), nSubject);
}

// What string.gsub(s, pattern, repl) will build with nMatches
// replacements does not fit the bytes the watch has left. A replacement
// string adds its bytes for each match and each capture it names (%0 to
// %9) at most the match, and matches do not overlap, so each '%' may add
// the subject once more. A function or table is put behind a watched
// stand-in that counts what it hands back.
bool GsubBuildsTooMuch(lua_State* L, size_t nSubject, int64_t nMatches)
{
    const int nType = lua_type(L, 3);
    if (nType == LUA_TFUNCTION || nType == LUA_TTABLE) {
        WatchCallbackAt(L, 3, nType == LUA_TTABLE ? CallbackUse::kIndex : CallbackUse::kCall, kRepBytesPerMs);
        return false;
    }
    if (nType != LUA_TSTRING && nType != LUA_TNUMBER)
        return false; // the library refuses it
    size_t nRepl = 0;
    const char* szRepl = lua_tolstring(L, 3, &nRepl);
    const int64_t nPercent = std::count(szRepl, szRepl + nRepl, '%');
    const int64_t nBytes =
        nMatches * static_cast<int64_t>(nRepl) + (nPercent + 1) * static_cast<int64_t>(nSubject);
    return nBytes > WorkBudget(kRepBytesPerMs);
}

// string.find, string.match and string.gsub: upvalue 1 is the library's.
int GuardedPatternCall(lua_State* L, PatternWalk walk, bool bFind)
{
    const int64_t nBudget = WorkBudget(kPatternStepsPerMs);
    if (nBudget >= 0) {
        size_t nSubject = 0;
        size_t nPattern = 0;
        const char* s = luaL_checklstring(L, 1, &nSubject);
        const char* p = luaL_checklstring(L, 2, &nPattern);
        int64_t nSteps = 0;
        if (walk == PatternWalk::kGsub) {
            const int64_t nMax = luaL_optinteger(L, 4, static_cast<lua_Integer>(nSubject) + 1);
            int64_t nMatches = 0;
            nSteps = CountPatternSteps(walk, s, nSubject, p, nPattern, 0, nMax, nBudget, &nMatches);
            if (nSteps != kPatternOverBudget && GsubBuildsTooMuch(L, nSubject, nMatches))
                return RaiseWatchdogError(L);
        } else {
            const size_t nInit = FindStart(L, nSubject);
            const bool bPlain = bFind && (lua_toboolean(L, 4) || std::strpbrk(p, "^$*+?.([%-") == nullptr);
            nSteps = bPlain ? CountPlainFindSteps(nSubject, nPattern, nInit)
                            : CountPatternSteps(walk, s, nSubject, p, nPattern, nInit, 0, nBudget);
        }
        if (nSteps == kPatternOverBudget || nSteps > nBudget)
            return RaiseWatchdogError(L);
    }
    return CallFirstUpvalue(L);
}

int GuardedFind(lua_State* L) { return GuardedPatternCall(L, PatternWalk::kFindOrMatch, true); }

int GuardedMatch(lua_State* L) { return GuardedPatternCall(L, PatternWalk::kFindOrMatch, false); }

int GuardedGsub(lua_State* L) { return GuardedPatternCall(L, PatternWalk::kGsub, false); }

// string.rep(s, n): upvalue 1 is the library's. It adds the string n
// times, also an empty one.
int GuardedRep(lua_State* L)
{
    const int64_t nBudget = WorkBudget(kRepBytesPerMs);
    if (nBudget >= 0) {
        size_t nLength = 0;
        luaL_checklstring(L, 1, &nLength);
        const lua_Integer n = luaL_checkinteger(L, 2);
        if (n > 0 && static_cast<uint64_t>(n) * std::max<size_t>(nLength, 1) > static_cast<uint64_t>(nBudget))
            return RaiseWatchdogError(L);
    }
    return CallFirstUpvalue(L);
}

// table.sort(t [, comp]): upvalue 1 is the library's. A comparator that is
// a script function is reached by the hook; without one, or with a C
// function, the whole sort is C. A sort of n elements takes about
// n log n comparisons, but its pivots can be led into n * n: where that
// could pass the budget each comparison looks at the clock.
int GuardedSort(lua_State* L)
{
    const int64_t nBudget = WorkBudget(kSortStepsPerMs);
    const bool bNoComparator = lua_isnoneornil(L, 2);
    if (nBudget >= 0 && lua_istable(L, 1) && (bNoComparator || lua_iscfunction(L, 2))) {
        const uint64_t n = lua_objlen(L, 1);
        const uint64_t nSteps = n * static_cast<uint64_t>(std::bit_width(n) + 1);
        if (nSteps > static_cast<uint64_t>(nBudget))
            return RaiseWatchdogError(L);
        if (n * n > static_cast<uint64_t>(nBudget)) {
            lua_settop(L, 2);
            WatchCallbackAt(L, 2, bNoComparator ? CallbackUse::kLessThan : CallbackUse::kCall, 0);
        }
    }
    return CallFirstUpvalue(L);
}

// table.foreach(t, f), table.foreachi(t, f) and the engine's
// table.foreachv(t, f): upvalue 1 is the library's. A C function given
// as f is called for every element without an instruction between.
int GuardedForeach(lua_State* L)
{
    if (Watching() && lua_iscfunction(L, 2))
        WatchCallbackAt(L, 2, CallbackUse::kCall, 0);
    return CallFirstUpvalue(L);
}

// loadstring(s [, name]): upvalue 1 is the library's. The compiler runs
// without hooks.
int GuardedLoadstring(lua_State* L)
{
    const int64_t nBudget = WorkBudget(kSourceBytesPerMs);
    if (nBudget >= 0 && lua_type(L, 1) == LUA_TSTRING && static_cast<int64_t>(lua_objlen(L, 1)) > nBudget)
        return RaiseWatchdogError(L);
    return CallFirstUpvalue(L);
}

// load(reader [, name]): upvalue 1 is the library's. The compiler calls the
// reader for piece after piece until it hands back nothing; the reader runs
// behind a watched stand-in, so the pieces together are held to the bytes
// loadstring may compile and a reader that never ends is stopped at the
// limit.
int GuardedLoad(lua_State* L)
{
    if (Watching() && lua_isfunction(L, 1))
        WatchCallbackAt(L, 1, CallbackUse::kCall, kSourceBytesPerMs);
    return CallFirstUpvalue(L);
}

// table.concat(t [, sep [, i [, j]]]): upvalue 1 is the library's. The
// elements may all be the same long string: the bytes of the result are
// added up before the library builds it.
int GuardedConcat(lua_State* L)
{
    const int64_t nBudget = WorkBudget(kRepBytesPerMs);
    if (nBudget >= 0 && lua_istable(L, 1)) {
        size_t nSeparator = 0;
        luaL_optlstring(L, 2, "", &nSeparator);
        const int64_t nFirst = luaL_optinteger(L, 3, 1);
        const int64_t nLast = lua_isnoneornil(L, 4) ? static_cast<int64_t>(lua_objlen(L, 1)) : luaL_checkinteger(L, 4);
        int64_t nBytes = 0;
        for (int64_t i = nFirst; i <= nLast && nBytes <= nBudget; ++i) {
            lua_rawgeti(L, 1, static_cast<int>(i));
            const int nType = lua_type(L, -1);
            nBytes += nType == LUA_TSTRING ? static_cast<int64_t>(lua_objlen(L, -1)) : 12;
            lua_pop(L, 1);
            if (nType != LUA_TSTRING && nType != LUA_TNUMBER)
                break; // the library refuses the element
            if (i < nLast)
                nBytes += static_cast<int64_t>(nSeparator);
        }
        if (nBytes > nBudget)
            return RaiseWatchdogError(L);
    }
    return CallFirstUpvalue(L);
}

// string.format(fmt, ...): upvalue 1 is the library's. Each argument adds
// at most twice its text (%q escapes) and a field of 99 characters.
int GuardedFormat(lua_State* L)
{
    const int64_t nBudget = WorkBudget(kRepBytesPerMs);
    if (nBudget >= 0) {
        int64_t nBytes = 0;
        for (int i = 1; i <= lua_gettop(L); ++i)
            nBytes += (lua_type(L, i) == LUA_TSTRING ? 2 * static_cast<int64_t>(lua_objlen(L, i)) : 0) + 100;
        if (nBytes > nBudget)
            return RaiseWatchdogError(L);
    }
    return CallFirstUpvalue(L);
}

// The iterator string.gmatch returns: upvalue 1 is the library's, whose
// upvalues are the subject, the pattern and the position of the next try.
int GuardedGmatchStep(lua_State* L)
{
    const int64_t nBudget = WorkBudget(kPatternStepsPerMs);
    if (nBudget >= 0) {
        lua_settop(L, 0);
        lua_pushvalue(L, lua_upvalueindex(1));
        const bool bState = lua_getupvalue(L, 1, 1) && lua_getupvalue(L, 1, 2) && lua_getupvalue(L, 1, 3);
        if (bState && lua_isstring(L, 2) && lua_isstring(L, 3)) {
            size_t nSubject = 0;
            size_t nPattern = 0;
            const char* s = lua_tolstring(L, 2, &nSubject);
            const char* p = lua_tolstring(L, 3, &nPattern);
            const lua_Integer nPos = lua_tointeger(L, 4);
            if (nPos >= 0 && static_cast<size_t>(nPos) <= nSubject &&
                CountPatternSteps(PatternWalk::kGmatchStep, s, nSubject, p, nPattern, static_cast<size_t>(nPos), 0,
                                  nBudget) == kPatternOverBudget)
                return RaiseWatchdogError(L);
        }
        lua_settop(L, 0);
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// string.gmatch(s, p): upvalue 1 is the library's; its iterator is watched.
int GuardedGmatch(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    lua_pushcclosure(L, GuardedGmatchStep, 1);
    return 1;
}

} // namespace

void PushReadOnlyView(lua_State* L, int nIndex)
{
    lua_pushvalue(L, nIndex);
    ReplaceTopByReadOnlyView(L);
}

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

int64_t ScriptTimeLeftMs() { return Watching() ? std::max<int64_t>(0, RemainingMs()) : -1; }

void WatchThread(lua_State* co) { WatchCoroutine(co); }

void SetThreadHook(lua_State* L, lua_Hook hook, int nMask, int nCount, bool bRunsScripts)
{
    if (hook && !bRunsScripts && std::find(s_QuietHooks.begin(), s_QuietHooks.end(), hook) == s_QuietHooks.end())
        s_QuietHooks.push_back(hook);
    if (!WatchedThread(L)) {
        lua_sethook(L, hook, nMask, nCount);
        return;
    }
    HeldHook* pHeld = FindHeld(L);
    if (!pHeld) {
        int nRef = LUA_NOREF;
        if (L != s_pWatched) {
            lua_pushthread(L);
            nRef = luaL_ref(L, LUA_REGISTRYINDEX);
        }
        s_Held.push_back({L, nullptr, 0, 0, false, nRef});
        pHeld = &s_Held.back();
    }
    pHeld->m_pHook = nMask ? hook : nullptr;
    pHeld->m_nMask = pHeld->m_pHook ? nMask : 0;
    pHeld->m_nCount = pHeld->m_pHook ? nCount : 0;
    pHeld->m_bRunsScripts = bRunsScripts;
    InstallWatchHook(L, s_bExpired ? 1 : kHookCount);
}

ScriptCallWatch::ScriptCallWatch(lua_State* L, const char* szCallback)
    : m_L(L), m_bOutermost(s_nDepth++ == 0), m_bHooked(false)
{
    if (!m_bOutermost || !L)
        return;
    s_szCallback = szCallback ? szCallback : "a script call";
    s_pWatched = L;
    s_bExpired = false;
    s_Start = std::chrono::steady_clock::now();
    // A hook already on the state (the profiler's, the debugger's) is kept
    // aside for the watch.
    if (s_nLimitMs != 0) {
        HoldHookOf(L, false);
        m_bHooked = true;
    }
}

ScriptCallWatch::~ScriptCallWatch()
{
    --s_nDepth;
    if (!m_bOutermost)
        return;
    s_bExpired = false;
    if (m_bHooked && lua_gethook(m_L) == WatchHook && !FindHeld(m_L))
        lua_sethook(m_L, nullptr, 0, 0);
    std::vector<HeldHook> held;
    held.swap(s_Held);
    for (const HeldHook& h : held) {
        if (lua_gethook(h.m_pThread) == WatchHook)
            lua_sethook(h.m_pThread, h.m_pHook, h.m_nMask, h.m_nCount);
        if (h.m_nRef != LUA_NOREF && m_L)
            luaL_unref(m_L, LUA_REGISTRYINDEX, h.m_nRef);
    }
}

void GuardMessageHandler(lua_State* L, int nIndex)
{
    GuardMessageHandlerAt(L, nIndex < 0 ? lua_gettop(L) + nIndex + 1 : nIndex);
}

int OpenWatchdogGuards(lua_State* L)
{
    // The metatable put on every metatable newproxy makes.
    lua_newtable(L);
    const int nGuard = lua_gettop(L);
    lua_pushcfunction(L, GuardedMetatableNewIndex);
    lua_setfield(L, nGuard, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, nGuard, "__metatable");

    struct Wrap {
        const char* m_szTable; // nullptr: a global
        const char* m_szName;
        lua_CFunction m_pfn;
        bool m_bWithGuard; // the guard metatable is upvalue 2
    };
    const Wrap aWraps[] = {
        {nullptr, "xpcall", GuardedXpcall, false},
        {nullptr, "newproxy", GuardedNewproxy, true},
        {nullptr, "rawset", GuardedRawset, true},
        {nullptr, "getmetatable", GuardedGetmetatable, true},
        {nullptr, "loadstring", GuardedLoadstring, false},
        {nullptr, "load", GuardedLoad, false},
        {"table", "sort", GuardedSort, false},
        {"table", "foreach", GuardedForeach, false},
        {"table", "foreachi", GuardedForeach, false},
        {"table", "foreachv", GuardedForeach, false},
        {"table", "concat", GuardedConcat, false},
        {"string", "format", GuardedFormat, false},
        {"string", "rep", GuardedRep, false},
        {"debug", "sethook", GuardedSethook, false},
        {"debug", "gethook", GuardedGethook, false},
        {"debug", "setmetatable", GuardedDebugSetmetatable, true},
        {"debug", "getregistry", GuardedGetregistry, false},
        {"debug", "getmetatable", GuardedDebugGetmetatable, true},
        {"debug", "getupvalue", GuardedUpvalueAccess, false},
        {"debug", "setupvalue", GuardedUpvalueAccess, false},
        {"string", "find", GuardedFind, false},
        {"string", "match", GuardedMatch, false},
        {"string", "gmatch", GuardedGmatch, false},
        {"string", "gfind", GuardedGmatch, false},
        {"string", "gsub", GuardedGsub, false},
    };
    for (const Wrap& w : aWraps) {
        if (w.m_szTable) {
            lua_getglobal(L, w.m_szTable);
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                continue;
            }
        } else {
            lua_pushvalue(L, LUA_GLOBALSINDEX);
        }
        lua_getfield(L, -1, w.m_szName);
        if (!lua_iscfunction(L, -1)) {
            lua_pop(L, 2);
            continue;
        }
        if (w.m_bWithGuard)
            lua_pushvalue(L, nGuard);
        lua_pushcclosure(L, w.m_pfn, w.m_bWithGuard ? 2 : 1);
        lua_setfield(L, -2, w.m_szName);
        lua_pop(L, 1);
    }
    lua_settop(L, nGuard - 1);
    return 0;
}
} // namespace ZOK
