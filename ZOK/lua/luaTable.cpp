// Script table readers; see luaTable.h.
#include "ZOK/lua/luaTable.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ZOK/lua/luaBase.h"
#include "ZUB/core/crIni.h"

namespace ZOK {

// Walks Lua tables held on the stack of the shared state g_L and hands their entries out as C++
// values. Open leaves the table, the current key and its value on top of that stack; Next moves to
// the next entry of an accepted type, and GetKey and the Read methods look at the top two slots.
// The stack is therefore the enumerator's position: whatever a caller pushes must be popped before
// the next step, and nested enumerators must be released innermost first. A null ErrorCategory
// means success.
const char* const g_szLuaTableReaderError = "Lua Table Reader Error";

namespace {

ZUB::ErrorCategory Fail()
{
    return ZUB::SetError(g_szLuaTableReaderError, "%s -> no other information available", g_szLuaTableReaderError);
}

bool ReadsAsInt(const char* sz, int& nOut) { return std::sscanf(sz, "%d", &nOut) == 1; }

template <class T>
ZUB::ErrorCategory OpenEnum(ZUB::RCPtr<T>& pOut, const char* szPath)
{
    // Reset is reached only after Open has put the stack back itself, so the destructor has
    // nothing left to undo.
    pOut = new T;
    ZUB::ErrorCategory err = pOut->Open(szPath);
    if (err)
        pOut.Reset();
    return err;
}

template <class T>
ZUB::ErrorCategory OpenEnumV(ZUB::RCPtr<T>& pOut, const char* szFormat, va_list args)
{
    char szPath[256];
    std::vsnprintf(szPath, sizeof szPath, szFormat, args);
    return OpenEnum(pOut, szPath);
}

} // namespace

// Cutting the stack to its height before Open drops the path's tables, key and value in one step,
// wherever the walk stopped. A negative saved top marks a failed or never opened enumerator.
CBaseTableEnum::~CBaseTableEnum()
{
    if (m_nSavedTop >= 0 && g_L)
        lua_settop(g_L, m_nSavedTop);
}

// Resolves a dotted path with raw lookups, so no metamethods run. "userconfig.Options" fetches the
// global "userconfig", then its field "Options"; in "list.3" the second part becomes the integer
// key 3. The first part is a string key even if numeric. A null path takes the table already on
// top.
ZUB::ErrorCategory CBaseTableEnum::Open(const char* szPath)
{
    lua_State* L = g_L;
    m_nSavedTop = lua_gettop(L);
    bool bOk = true;
    if (szPath) {
        std::string path = szPath;
        size_t nStart = 0;
        bool bFirst = true;
        while (bOk) {
            size_t nDot = path.find('.', nStart);
            std::string part = path.substr(nStart, nDot == std::string::npos ? std::string::npos : nDot - nStart);
            if (part.size() > 255)
                part.resize(255);
            int nKey = 0;
            const bool bIntKey = !bFirst && ReadsAsInt(part.c_str(), nKey);
            if (bFirst) {
                lua_pushstring(L, part.c_str());
                lua_rawget(L, LUA_GLOBALSINDEX);
            } else if (bIntKey) {
                lua_rawgeti(L, -1, nKey);
            } else {
                lua_pushstring(L, part.c_str());
                lua_rawget(L, -2);
            }
            bOk = lua_istable(L, -1);
            bFirst = false;
            if (nDot == std::string::npos)
                break;
            nStart = nDot + 1;
        }
    } else {
        bOk = lua_istable(L, -1);
    }
    if (!bOk) {
        lua_settop(L, m_nSavedTop);
        m_nSavedTop = -1;
        return Fail();
    }
    m_nTableIndex = lua_gettop(L);
    // Nil is the key that makes lua_next start from the beginning. The flag stays false so that
    // Advance does not pop this nil as if it were a value. An empty table still opens
    // successfully, just without an entry.
    lua_pushnil(L);
    m_bHasEntry = false;
    Next();
    return nullptr;
}

bool CBaseTableEnum::Matches(int) const { return true; }

bool CTableEnum::Matches(int nType) const { return nType == LUA_TTABLE; }

bool CValueEnum::Matches(int nType) const { return nType == LUA_TNUMBER || nType == LUA_TSTRING; }

// Popping the value leaves the key, which lua_next replaces by the next pair. At the end it pushes
// nothing and the key is gone, so no further call may follow a false result.
bool CBaseTableEnum::Advance()
{
    lua_State* L = g_L;
    if (m_bHasEntry)
        lua_pop(L, 1);
    m_bHasEntry = lua_next(L, m_nTableIndex) != 0;
    return m_bHasEntry;
}

bool CBaseTableEnum::Next()
{
    while (Advance()) {
        if (Matches(lua_type(g_L, -1)))
            return true;
    }
    return false;
}

std::string CBaseTableEnum::GetKey()
{
    lua_State* L = g_L;
    if (!m_bHasEntry)
        return std::string();
    // lua_tostring turns a number into a string in place, which would confuse lua_next; converting
    // a copy keeps the real key intact.
    lua_pushvalue(L, -2);
    const char* sz = lua_tostring(L, -1);
    std::string key = sz ? sz : "";
    lua_pop(L, 1);
    return key;
}

ZUB::ErrorCategory CBaseTableEnum::ReadInt(int& nOut) { return ReadInt(nOut, lua_gettop(g_L)); }

// Text is accepted too: "0x1F" gives 31, "12" gives 12, while "abc" gives 0 and an error. The
// stack is cut to nTop on success and failure alike.
ZUB::ErrorCategory CBaseTableEnum::ReadInt(int& nOut, int nTop)
{
    lua_State* L = g_L;
    ZUB::ErrorCategory err = nullptr;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        nOut = static_cast<int>(lua_tointeger(L, -1));
    } else if (lua_type(L, -1) == LUA_TSTRING) {
        const char* sz = lua_tostring(L, -1);
        unsigned int nHex = 0;
        if ((sz[0] == '0' && (sz[1] == 'x' || sz[1] == 'X')) && std::sscanf(sz, "%x", &nHex) == 1)
            nOut = static_cast<int>(nHex);
        else if (!ReadsAsInt(sz, nOut)) {
            nOut = 0;
            err = Fail();
        }
    } else {
        nOut = 0;
        err = Fail();
    }
    lua_settop(L, nTop);
    return err;
}

ZUB::ErrorCategory CBaseTableEnum::ReadString(std::string& out) { return ReadString(out, lua_gettop(g_L)); }

// A value that is neither string nor number yields an empty string, not an error.
ZUB::ErrorCategory CBaseTableEnum::ReadString(std::string& out, int nTop)
{
    lua_State* L = g_L;
    const int nType = lua_type(L, -1);
    out.clear();
    if (nType == LUA_TSTRING || nType == LUA_TNUMBER) {
        lua_pushvalue(L, -1);
        out = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    lua_settop(L, nTop);
    return nullptr;
}

ZUB::ErrorCategory OpenTableEnum(ZUB::RCPtr<CTableEnum>& pOut, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    ZUB::ErrorCategory err = OpenEnumV(pOut, szFormat, args);
    va_end(args);
    return err;
}

ZUB::ErrorCategory OpenValueEnum(ZUB::RCPtr<CValueEnum>& pOut, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    ZUB::ErrorCategory err = OpenEnumV(pOut, szFormat, args);
    va_end(args);
    return err;
}

// The saved height includes the caller's table, so releasing the enumerator leaves that table in
// place.
ZUB::ErrorCategory OpenValueEnumOnTop(ZUB::RCPtr<CValueEnum>& pOut) { return OpenEnum(pOut, nullptr); }

// An entry width = 800 in section Video arrives as SetString("Video", "width", "800"); booleans
// and deeper tables are skipped.
ZUB::ErrorCategory ReadUserConfigOptions(ZUB::IIni* pIni)
{
    ZUB::RCPtr<CTableEnum> pSections;
    if (ZUB::ErrorCategory err = OpenTableEnum(pSections, "userconfig.Options"))
        return err;
    for (; pSections->IsValid(); pSections->Next()) {
        const std::string section = pSections->GetKey();
        // The section's enumerator sits above the outer one and is released
        // before the outer one moves on.
        ZUB::RCPtr<CValueEnum> pKeys;
        if (ZUB::ErrorCategory err = OpenValueEnumOnTop(pKeys))
            return err;
        for (; pKeys->IsValid(); pKeys->Next()) {
            std::string value;
            pKeys->ReadString(value);
            pIni->SetString(section.c_str(), pKeys->GetKey().c_str(), value.c_str());
        }
    }
    return nullptr;
}

} // namespace ZOK
