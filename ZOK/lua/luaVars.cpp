// Configuration variables and evaluation helpers; see luaVars.h.
#include "ZOK/lua/luaVars.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "Platform/ptSync.h"
#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crDebug.h"

namespace ZOK {

// Starts at 0, so mouse moves are held back until a script calls
// SetVar("terminal.ReceiveMouseMove", 1).
LuaInt g_ReceiveMouseMove("terminal.ReceiveMouseMove", 0);

namespace {

using VarMap = std::map<std::string, LuaVar*>;

// Created by the first variable during static initialisation, so these two
// pointers must be constant-initialised (no constructor to run late).
VarMap* s_pVars = nullptr;
Platform::CriticalSection* s_pVarsLock = nullptr;

// The lock pointer stands for both objects: they are created together and cleared together.
// FindLuaVar calls this too, so a lookup made before any variable exists searches an empty map
// instead of a null pointer.
void EnsureRegistry()
{
    if (!s_pVarsLock) {
        s_pVarsLock = new Platform::CriticalSection;
        s_pVars = new VarMap;
    }
}

// Argument 1 as the name of a known variable, or null.
LuaVar* VarArgument(lua_State* L)
{
    // The type test keeps a null pointer from FindLuaVar, since lua_tostring gives null for nil or
    // a table. It also refuses numbers, which lua_tostring would turn into text.
    return lua_type(L, 1) == LUA_TSTRING ? FindLuaVar(lua_tostring(L, 1)) : nullptr;
}

// Returns a table of the variables whose names start with the prefix, keyed by the rest of the
// name: "terminal." gives the key "ReceiveMouseMove". An empty prefix lists every variable under
// its full name.
int EnumVars(lua_State* L)
{
    const char* szPrefix = nullptr;
    LuaArgs args = GetArgs(L, szPrefix);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    const size_t nPrefix = std::strlen(szPrefix);
    lua_newtable(L);
    if (s_pVars) {
        for (const auto& [name, pVar] : *s_pVars) {
            if (name.compare(0, nPrefix, szPrefix, nPrefix) != 0)
                continue;
            lua_pushstring(L, name.c_str() + nPrefix);
            pVar->Push(L);
            lua_rawset(L, -3);
        }
    }
    return 1;
}

int GetVar(lua_State* L)
{
    const char* szName = nullptr;
    LuaArgs args = GetArgs(L, szName);
    if (args.error) {
        LuaReportError(L, args.error);
        return 0;
    }
    LuaVar* pVar = FindLuaVar(szName);
    if (!pVar) {
        LuaReportError(L, "GetVar(VarID): Invalid VarID");
        return 0;
    }
    pVar->Push(L);
    // The type name lets a script tell a float, whose value is pushed as text, from a str.
    lua_pushstring(L, pVar->GetTypeName());
    return 2;
}

int SetVar(lua_State* L)
{
    if (lua_gettop(L) != 2) {
        LuaReportError(L, "SetVar(VarID, Value): Invalid number of arguments (2 expected)");
        return 0;
    }
    LuaVar* pVar = VarArgument(L);
    if (!pVar) {
        LuaReportError(L, "SetVar(VarID, Value): Invalid VarID");
        return 0;
    }
    // Any change callback runs inside this call, before the script gets its answer. Setting the
    // value the variable already has also answers true.
    if (!pVar->Set(L, 2)) {
        char szMessage[1024];
        std::snprintf(szMessage, sizeof szMessage, "SetVar(VarID, Value): Invalid Value for VarID %s", pVar->m_szName);
        LuaReportError(L, szMessage);
        return 0;
    }
    lua_pushboolean(L, 1);
    return 1;
}

int Touch(lua_State* L)
{
    if (lua_gettop(L) != 1) {
        LuaReportError(L, "Touch(VarID): Invalid number of arguments (1 expected)");
        return 0;
    }
    LuaVar* pVar = VarArgument(L);
    if (!pVar) {
        LuaReportError(L, "Touch(VarID): Invalid VarID");
        return 0;
    }
    pVar->Touch();
    lua_pushboolean(L, 1);
    return 1;
}

const luaL_Reg s_aVarFunctions[] = {
    {"EnumVars", EnumVars},
    {"Touch", Touch},
    {"GetVar", GetVar},
    {"SetVar", SetVar},
    {nullptr, nullptr},
};

// Runs the formatted chunk under the game lock with one result on top and
// calls convert(L) on success; the stack is restored afterwards.
template <typename Convert>
void Evaluate(const char* szFormat, va_list args, Convert convert)
{
    // The chunk is compiled as it stands, so it needs its own "return": "return 2+3" yields 5,
    // while "2+3" does not compile.
    char szChunk[1024];
    std::vsnprintf(szChunk, sizeof szChunk, szFormat, args);
    lua_State* L = g_L;
    if (!L)
        return;
    Platform::CSLock lock(g_LuaLock);
    const int nTop = lua_gettop(L);
    int rc = luaL_loadbuffer(L, szChunk, std::strlen(szChunk), szChunk);
    if (rc == 0)
        rc = lua_pcall(L, 0, 1, 0);
    // A failed load and a failed call both leave one error message on top, so one branch serves
    // both. A chunk that returns nothing succeeds with nil, which the converters refuse.
    if (rc != 0) {
        const char* szError = lua_tostring(L, -1);
        ZUB_LOG_INFO(ZUB::g_dcDebug, "LuaEval %s", szError ? szError : "");
    } else {
        convert(L);
    }
    lua_settop(L, nTop);
}

} // namespace

// The variable is filed before the derived constructor has set its value field, so it must not be
// used through the registry until construction is complete.
LuaVar::LuaVar(const char* szName, LuaVarCallback pfnCallback) : m_szName(szName), m_pfnCallback(pfnCallback)
{
    EnsureRegistry();
    Platform::CSLock lock(*s_pVarsLock);
    (*s_pVars)[szName] = this;
}

LuaVar::~LuaVar()
{
    if (!s_pVarsLock)
        return;
    Platform::CSLock lock(*s_pVarsLock);
    auto it = s_pVars->find(m_szName);
    // When two variables share a name, the entry belongs to the later one; the test keeps the
    // earlier one's destructor from removing it.
    if (it != s_pVars->end() && it->second == this)
        s_pVars->erase(it);
}

void LuaVar::Changed()
{
    // The setters store the new value before calling this, so the callback already reads the new
    // value and a raised flag.
    m_bChanged = true;
    if (m_pfnCallback)
        m_pfnCallback(this);
}

void LuaVar::Touch() { Changed(); }

// Writes out only on success, which lets LuaEvalInt pass its default in as out. "12abc" gives 12
// and "abc" fails.
bool LuaValueToInt(lua_State* L, int nIndex, int& out)
{
    switch (lua_type(L, nIndex)) {
    case LUA_TNUMBER:
        out = static_cast<int>(lua_tointeger(L, nIndex));
        return true;
    case LUA_TBOOLEAN:
        out = lua_toboolean(L, nIndex) ? 1 : 0;
        return true;
    case LUA_TSTRING: {
        const char* sz = lua_tostring(L, nIndex);
        const bool bHex = sz[0] == '0' && (sz[1] == 'x' || sz[1] == 'X');
        int nValue = 0;
        if (bHex) {
            // Read as unsigned so that all 32 bits are accepted: "0x1F" gives 31 and "0xFFFFFFFF"
            // becomes -1.
            unsigned int nHex = 0;
            if (std::sscanf(sz, "%x", &nHex) != 1)
                return false;
            nValue = static_cast<int>(nHex);
        } else if (std::sscanf(sz, "%d", &nValue) != 1) {
            return false;
        }
        out = nValue;
        return true;
    }
    default:
        return false;
    }
}

bool LuaValueToFloat(lua_State* L, int nIndex, float& out)
{
    switch (lua_type(L, nIndex)) {
    case LUA_TNUMBER:
        out = static_cast<float>(lua_tointeger(L, nIndex));
        return true;
    case LUA_TSTRING:
        return std::sscanf(lua_tostring(L, nIndex), "%f", &out) == 1;
    default:
        return false;
    }
}

bool LuaInt::Set(lua_State* L, int nIndex)
{
    int nValue = 0;
    if (!LuaValueToInt(L, nIndex, nValue))
        return false;
    // An equal value does not reach the callback; Touch is the way to run it without a change.
    if (nValue != m_nValue) {
        m_nValue = nValue;
        Changed();
    }
    return true;
}

void LuaInt::Push(lua_State* L) { lua_pushinteger(L, m_nValue); }

bool LuaFloat::Set(lua_State* L, int nIndex)
{
    float fValue = 0;
    if (!LuaValueToFloat(L, nIndex, fValue))
        return false;
    if (fValue != m_fValue || std::isnan(fValue)) {
        m_fValue = fValue;
        Changed();
    }
    return true;
}

void LuaFloat::Push(lua_State* L)
{
    // The longest finite float takes 46 characters here: a sign, 39 digits, the point and 5
    // decimals.
    char szText[64];
    std::snprintf(szText, sizeof szText, "%.5f", static_cast<double>(m_fValue));
    lua_pushstring(L, szText);
}

bool LuaStr::Set(lua_State* L, int nIndex)
{
    // A number is refused although Lua could convert it: SetVar with 5 fails, with "5" it
    // succeeds.
    if (lua_type(L, nIndex) != LUA_TSTRING)
        return false;
    size_t n = 0;
    const char* sz = lua_tolstring(L, nIndex, &n);
    if (m_sValue.size() != n || m_sValue.compare(0, n, sz, n) != 0) {
        m_sValue.assign(sz, n);
        Changed();
    }
    return true;
}

void LuaStr::Push(lua_State* L) { lua_pushlstring(L, m_sValue.data(), m_sValue.size()); }

LuaVar* FindLuaVar(const char* szName)
{
    EnsureRegistry();
    Platform::CSLock lock(*s_pVarsLock);
    auto it = s_pVars->find(szName);
    // The lock covers the search only, so the variable must outlive the caller's use of the
    // pointer.
    return it == s_pVars->end() ? nullptr : it->second;
}

// Frees the map but not the variables it points to. The null pointers make destructors that run
// later return early.
void DeleteLuaVarRegistry()
{
    delete s_pVars;
    delete s_pVarsLock;
    s_pVars = nullptr;
    s_pVarsLock = nullptr;
}

void RegisterLuaVarsLua(lua_State* L) { RegisterLuaFunctions(L, nullptr, s_aVarFunctions); }

int LuaEvalInt(int nDefault, const char* szFormat, ...)
{
    int nResult = nDefault;
    va_list args;
    va_start(args, szFormat);
    // The result starts as the default and is changed only by a successful conversion: with
    // default 7, "return true" gives 1 and "return nil" gives 7.
    Evaluate(szFormat, args, [&](lua_State* L) { LuaValueToInt(L, -1, nResult); });
    va_end(args);
    return nResult;
}

float LuaEvalFloat(float fDefault, const char* szFormat, ...)
{
    float fResult = fDefault;
    va_list args;
    va_start(args, szFormat);
    Evaluate(szFormat, args, [&](lua_State* L) { LuaValueToFloat(L, -1, fResult); });
    va_end(args);
    return fResult;
}

std::string LuaEvalString(const char* szDefault, const char* szFormat, ...)
{
    std::string result = szDefault ? szDefault : "";
    va_list args;
    va_start(args, szFormat);
    Evaluate(szFormat, args, [&](lua_State* L) {
        // A number result does not count as text and gives the default. The copy ends at the first
        // zero byte.
        if (lua_type(L, -1) == LUA_TSTRING)
            result = lua_tostring(L, -1);
    });
    va_end(args);
    return result;
}

} // namespace ZOK
