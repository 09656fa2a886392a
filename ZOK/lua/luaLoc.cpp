/*
 * Gives scripts their translation functions and gives the base library a way to call back into Lua
 * for a translation. A script call records its Lua state for the current thread, takes its
 * arguments and passes the text to the ZUB translation code. When that code asks the installed
 * hook, ScriptTranslate runs the scripts' TranslateText on the recorded state, or on g_L if none
 * is recorded. Registration installs the hook before it adds the script functions.
 */
#include "ZOK/lua/luaLoc.h"

#include <string>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZOK/lua/luaWatchdog.h"
#include "ZUB/core/loc.h"

namespace ZOK {

namespace {

// The state of the script function that is translating, so that the
// translator runs on the calling thread of Lua; other callers use g_L.
thread_local lua_State* s_pCallingState = nullptr;

// Scopes nest: each saves the state it replaces, so a translation started from inside
// TranslateText restores the outer caller's state when it ends. Copying is disabled because a
// second destructor would restore the pointer twice.
class CallingState {
public:
    explicit CallingState(lua_State* L) : m_pPrevious(s_pCallingState) { s_pCallingState = L; }
    ~CallingState() { s_pCallingState = m_pPrevious; }
    CallingState(const CallingState&) = delete;
    CallingState& operator=(const CallingState&) = delete;

private:
    lua_State* m_pPrevious;
};

// TranslateText(text) in a protected call; the text travels as a Lua string
// value and is never compiled, whatever it contains.
bool ScriptTranslate(const char* szText, std::string& out)
{
    lua_State* L = s_pCallingState ? s_pCallingState : g_L;
    if (!L)
        return false;
    Platform::CSLock lock(g_LuaLock);
    if (!lua_checkstack(L, 4))
        return false;
    // With nTop 3, the handler sits in slot 4, the function in 5 and the text in 6. Without a
    // handler the nil is popped and nHandler stays 0, which lua_pcall takes as no handler.
    const int nTop = lua_gettop(L);
    PushErrorHandler(L, "__pcall_error_handler");
    int nHandler = 0;
    if (lua_isnil(L, -1))
        lua_pop(L, 1);
    else
        nHandler = nTop + 1;
    lua_getglobal(L, "TranslateText");
    lua_pushstring(L, szText);
    ZOK::ScriptCallWatch watch(L, "TranslateText");
    // The type test is exact, so a numeric result counts as a failure, as does a raised error.
    bool bOk = lua_pcall(L, 1, 1, nHandler) == 0 && lua_type(L, -1) == LUA_TSTRING;
    if (bOk) {
        size_t nLength = 0;
        const char* sz = lua_tolstring(L, -1, &nLength);
        // Copied before the stack is reset, since Lua may collect the string once it is off the
        // stack.
        out.assign(sz, nLength);
    }
    lua_settop(L, nTop);
    return bOk;
}

std::string TranslateCStr(const char* szText)
{
    // Stays empty when there is no translation table.
    std::string out;
    if (ZUB::g_pTranslationTable)
        ZUB::g_pTranslationTable->TranslateCStr(out, szText);
    return out;
}

int LuaTranslate(lua_State* L)
{
    CallingState calling(L);
    const char* szText = nullptr;
    const LuaArgs args = GetArgs(L, szText);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushString(L, "");
    }
    const std::string out = TranslateCStr(szText);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int LuaTranslatef(lua_State* L)
{
    CallingState calling(L);
    const int nArgs = lua_gettop(L);
    if (nArgs <= 0) {
        LuaReportError(L, "iArgs > 0");
        return PushString(L, "");
    }
    if (lua_type(L, 1) != LUA_TSTRING) {
        LuaReportError(L, "lua_type(L, 1) == LUA_TSTRING");
        return PushString(L, "");
    }
    std::vector<std::string> params;
    for (int i = 2; i <= nArgs; ++i) {
        // lua_isstring also accepts numbers, so arguments "a" and 7 become the parameters "a" and
        // "7"; a nil, boolean or table abandons the whole call with an empty string.
        if (!lua_isstring(L, i)) {
            LuaReportError(L, "lua_isstring(L, i) || lua_isnumber(L, i)");
            return PushString(L, "");
        }
        size_t nLength = 0;
        const char* sz = lua_tolstring(L, i, &nLength);
        params.emplace_back(sz, nLength);
    }
    const std::string out = ZUB::TranslateFormatted(lua_tostring(L, 1), ZUB::g_pTranslationTable, params);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int LuaTranslateTuple(lua_State* L)
{
    CallingState calling(L);
    const char* szText = nullptr;
    const LuaArgs args = GetArgs(L, szText);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushString(L, "");
    }
    const std::string out = ZUB::TranslateTupleText(szText);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int LuaUseAltLanguage(lua_State* L)
{
    bool bValue = false;
    const LuaArgs args = GetArgs(L, bValue);
    if (args.error) {
        LuaReportError(L, args.error);
        return PushBool(L, false);
    }
    // Success returns nothing to the script; only bad arguments return false.
    ZUB::SetAltLanguage(bValue);
    return 0;
}

const luaL_Reg s_aLocFunctions[] = {
    {"Translate", LuaTranslate},
    {"Translatef", LuaTranslatef},
    {"TranslateTuple", LuaTranslateTuple},
    {"UseAltLanguage", LuaUseAltLanguage},
    {nullptr, nullptr},
};

} // namespace

void InstallScriptTranslator()
{
    ZUB::SetTranslateTextHook(ScriptTranslate);
}

void RegisterLocLua(lua_State* L)
{
    InstallScriptTranslator();
    RegisterLuaFunctions(L, nullptr, s_aLocFunctions);
}

} // namespace ZOK
